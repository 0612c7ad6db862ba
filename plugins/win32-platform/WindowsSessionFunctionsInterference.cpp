// The watch for interfering windows: top-level windows made see-through with a colour key, which could
// cover the session with something the console does not show.
#include <QDebug>

#include <string>

#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "SmartHandle.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsSessionFunctions.h"

namespace {

constexpr LONG InterferingStyleMask = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST;

BOOL CALLBACK inspectWindow(HWND window, LPARAM sessionFunctions)
{
	return reinterpret_cast<WindowsSessionFunctions*>(sessionFunctions)->inspectDesktopWindow(window);
}

}



WindowsSessionFunctions::WindowsSessionFunctions()
{
	// only talvo-server watches; its workers, the console and the service never do
	auto* core = TalvoCore::instance();
	if (core != nullptr && TalvoCore::component() == TalvoCore::Component::Server)
	{
		QObject::connect(core, &TalvoCore::initialized, core, [this]() { startInterferingWindowCheck(); });
	}
}



void WindowsSessionFunctions::startInterferingWindowCheck()
{
	const Win32PlatformConfiguration configuration(&TalvoCore::config());
	m_interferingWindowHandling = configuration.interferingWindowsHandling();

	// a second start only restarts the one timer: each window is checked once per interval
	if (m_interferingWindowHandling != InterferingWindowHandling::None && m_interferingWindowTimer.isActive() == false)
	{
		QObject::connect(&m_interferingWindowTimer, &QTimer::timeout, &m_interferingWindowTimer,
						 [this]() { checkInterferingWindows(); });
		m_interferingWindowTimer.start(InterferingWindowCheckInterval);
	}
}



void WindowsSessionFunctions::checkInterferingWindows()
{
	EnumWindows(inspectWindow, reinterpret_cast<LPARAM>(this));
}



WINBOOL WindowsSessionFunctions::inspectDesktopWindow(HWND window)
{
	const auto style = GetWindowLongW(window, GWL_EXSTYLE);
	if ((style & InterferingStyleMask) == 0)
	{
		return TRUE;
	}

	COLORREF colorKey = 0;
	BYTE alpha = 0;
	DWORD flags = 0;
	if (GetLayeredWindowAttributes(window, &colorKey, &alpha, &flags) == FALSE || (flags & LWA_COLORKEY) == 0)
	{
		return TRUE;
	}

	const auto titleLength = GetWindowTextLengthW(window);
	std::wstring title(size_t(titleLength) + 1, L'\0');
	GetWindowTextW(window, title.data(), titleLength + 1);

	const auto debugLine = [&](const char* text) {
		if (TalvoCore::isDebugging())
		{
			qDebug() << text << window << QString::fromWCharArray(title.c_str()) << flags << colorKey << alpha;
		}
	};

	switch (m_interferingWindowHandling)
	{
	case InterferingWindowHandling::FixWindowAttributes:
		debugLine("fixing attributes of interfering window");
		SetLayeredWindowAttributes(window, 0, 255, LWA_COLORKEY | LWA_ALPHA);
		SetWindowLongW(window, GWL_EXSTYLE, style & ~InterferingStyleMask);
		// the system keeps the topmost state out of the style's reach
		SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
		RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
		ShowWindow(window, SW_HIDE);
		break;

	case InterferingWindowHandling::TerminateProcess:
	{
		debugLine("terminating process of interfering window");
		DWORD processId = 0;
		if (GetWindowThreadProcessId(window, &processId) == 0)
		{
			break;
		}
		// a window of talvo-server itself: ending it, or quitting its message loop, would end the server
		if (processId == GetCurrentProcessId())
		{
			break;
		}
		const SmartHandle process(m_openProcess ? m_openProcess(PROCESS_TERMINATE, processId)
												: OpenProcess(PROCESS_TERMINATE, FALSE, processId));
		if (process)
		{
			::TerminateProcess(process.get(), 0);
		}
		else
		{
			PostMessageW(window, WM_QUIT, 0, 0);
		}
		break;
	}

	case InterferingWindowHandling::CloseSession:
		debugLine("closing session due to interfering window");
		if (m_logOff)
		{
			m_logOff();
		}
		else
		{
			TalvoCore::platform().users().logOffUser();
		}
		break;

	case InterferingWindowHandling::None:
		break;
	}

	return TRUE;
}
