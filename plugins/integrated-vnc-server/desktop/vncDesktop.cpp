// The desktop object's construction and teardown, and the small services other threads call.
#include "vncDesktop.h"

#include "OsVersionInfo.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "vncDesktopThread.h"

std::atomic<uint8_t> desktopAlive{0};

namespace {

constexpr DWORD KeepAwakeState = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
constexpr char ScreenSaverClass[] = "WindowsScreenSaverClass";
constexpr int ClassNameRoom = 256;
constexpr int ThreadEndPolls = 51;

BOOL CALLBACK closeScreenSaverWindow(HWND window, LPARAM)
{
	char name[ClassNameRoom];
	if (GetClassNameA(window, name, sizeof(name)) > 0 && strcmp(name, ScreenSaverClass) == 0) {
		PostMessageA(window, WM_CLOSE, 0, 0);
	}
	return TRUE;
}

} // namespace

vncDesktopTimings& vncDesktopTimings::current()
{
	static vncDesktopTimings timings;
	return timings;
}

vncDesktop::vncDesktop()
{
	const OsVersionInfo* version = osVersionInfo();
	m_samplerDirect = version->isVista || version->isWin7 || version->isWin8 || version->isWin10OrLater;
	if (layeredCaptureWanted) {
		m_samplerDirect = false;
	}
	m_allMonitorsShown = 1;
	desktopAlive = 1;
	m_user32Module = LoadLibraryExA("USER32", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (m_user32Module != nullptr) {
		m_blockInputFn =
			reinterpret_cast<BOOL(WINAPI*)(BOOL)>(reinterpret_cast<void*>(GetProcAddress(m_user32Module, "BlockInput")));
	}
	// unnamed: every signaller is in this process, and by name any process of the session could set
	// "quit" and drop every viewer
	for (auto& event : m_events) {
		event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	}
	m_placeholderEvent1 = m_events[EventEngineScreen];
	m_placeholderEvent2 = m_events[EventEngineCursor];
	m_restartEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
	m_defaultCursor = LoadCursor(nullptr, IDC_ARROW);
	m_currentCursor = m_defaultCursor;
}

vncDesktop::~vncDesktop()
{
	static constexpr char Signature[] = "virtual vncDesktop::~vncDesktop()";
	const vncDesktopTimings& timings = vncDesktopTimings::current();
	vnclog.Print(9, "%s: ~vncDesktop \n", Signature);
	if (m_thread != nullptr) {
		StopInitWindowthread();
		bool running = true;
		for (int round = 0; round < ThreadEndPolls && running; ++round) {
			running = desktopThreadRunning != 0;
			if (!running) {
				break;
			}
			if (m_hwnd == nullptr) {
				SetEvent(m_events[EventQuit]);
			}
			Sleep(timings.threadEndPollMs);
		}
		if (desktopThreadRunning != 0) {
			vnclog.Print(9, "%s: Desktop thread running, force close \n", Signature);
			SetEvent(m_events[EventQuit]);
		}
		// quit also reaches a loop that is still waiting
		SetEvent(m_events[EventQuit]);
		// omnithread deletes the thread object when the join returns
		m_thread->join(nullptr);
		m_thread = nullptr;
	}
	if (m_server != nullptr) {
		m_blockLocalInput = 0;
		SetThreadExecutionState(ES_CONTINUOUS);
	}
	Shutdown();
	vnclog.Print(9, "%s: ~vncDesktop Shutdown()\n", Signature);
	m_knownWindows.clear();
	freeGrids();
	vnclog.Print(9, "%s: ~vncDesktop m_lGridsList.clear\n", Signature);
	if (m_user32Module != nullptr) {
		FreeLibrary(m_user32Module);
		m_user32Module = nullptr;
	}
	desktopAlive = 0;
	for (int i = 0; i < EventEngineScreen; ++i) {
		CloseHandle(m_events[i]);
	}
	// events 6 and 7 are the placeholders again or belong to the engine
	CloseHandle(m_restartEvent);
	CloseHandle(m_placeholderEvent1);
	CloseHandle(m_placeholderEvent2);
	if (m_windowThread != nullptr) {
		vnclog.Print(5, "%s: ~vncDesktop:: second request to close InitWindowthread\n", Signature);
		StopInitWindowthread();
	}
	// the threads that used the desktop have ended; the pause lets their last GDI calls finish
	if (m_server != nullptr) {
		Sleep(timings.finalPauseMs);
	}
	releaseRootDC(Signature);
}

bool vncDesktop::EngineRunning()
{
	if (m_engine == nullptr) {
		return false;
	}
	if (m_engineChangeBuffer != nullptr) {
		return true;
	}
	m_driverSwitchWanted = 1;
	m_hookSwitchWanted = 1;
	return false;
}

void vncDesktop::reportFailure(const char* text)
{
	vnclog.Print(8, "%s\n", text);
}

void vncDesktop::RequestFullScreenUpdate()
{
	SetEvent(m_events[EventUser2]);
}

void vncDesktop::WakeCaptureLoop()
{
	// an engine wakes the loop through its own events
	if (m_engine == nullptr) {
		SetEvent(m_events[EventTimer]);
	}
}

uint32_t vncDesktop::ScreenBufferSize()
{
	return rfb::framebufferRowBytes(m_screenInfo.framebufferWidth, m_screenInfo.format.bitsPerPixel) *
		   uint32_t(m_screenInfo.framebufferHeight);
}

void vncDesktop::GetDisplayInfo(vncScreenInfo& info)
{
	info = m_screenInfo;
}

rfb::Rect vncDesktop::GetScreenRect()
{
	return rfb::Rect(0, 0, m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
}

void vncDesktop::RedrawAllWindows()
{
	InvalidateRect(nullptr, nullptr, TRUE);
	// the windows repaint in their own threads: give them that moment before the full update
	Sleep(100);
}

void vncDesktop::SetCursor(HCURSOR cursor)
{
	if (cursor != nullptr) {
		m_previousCursor = m_currentCursor;
		m_currentCursor = cursor;
	} else {
		m_currentCursor = m_defaultCursor;
	}
}

void vncDesktop::PostHookControl(uint32_t code)
{
	PostMessageA(m_hwnd, HookControlMessage, WPARAM(code), 0);
}

void vncDesktop::ScheduleCursorUpdate()
{
	PostMessageA(m_hwnd, CursorUpdateMessage, 0, 0);
}

void vncDesktop::SetKeepDisplayOn(bool keepOn)
{
	if (keepOn && serverSettings().noscreensaver != 0) {
		SetThreadExecutionState(KeepAwakeState);
	} else {
		SetThreadExecutionState(ES_CONTINUOUS);
	}
}

void vncDesktop::UpdateLocalInputLock(bool recordOnly)
{
	if (recordOnly) {
		return;
	}
	BOOL wanted = m_blockLocalInput ? TRUE : (serverSettings().LocalInputsDisabled != 0 ? TRUE : FALSE);
	if (m_blockInputFn != nullptr) {
		m_blockInputFn(wanted);
		const DWORD error = GetLastError();
		if (wanted != m_lastBlockInput && error == ERROR_ACCESS_DENIED) {
			if (m_hooksSet) {
				PostMessageA(m_hwnd, HookControlMessage, 2, 0);
			} else {
				wanted = FALSE;
			}
		}
	}
	m_lastBlockInput = wanted;
}

void vncDesktop::KillScreenSaver()
{
	static constexpr char Signature[] = "void vncDesktop::KillScreenSaver()";
	OSVERSIONINFOA version {};
	version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	if (!GetVersionExA(&version)) {
#pragma GCC diagnostic pop
		return;
	}
	vnclog.Print(9, "%s: KillScreenSaver...\n", Signature);
	if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
		HWND saver = FindWindowA(ScreenSaverClass, nullptr);
		if (saver != nullptr) {
			PostMessageA(saver, WM_CLOSE, 0, 0);
		}
	} else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
		HDESK desktop = OpenDesktopA("Screen-saver", 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS);
		if (desktop != nullptr) {
			vnclog.Print(9, "%s: Killing ScreenSaver\n", Signature);
			EnumDesktopWindows(desktop, closeScreenSaverWindow, 0);
			CloseDesktop(desktop);
			SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
		}
	}
}
