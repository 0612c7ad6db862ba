// The desktop object's construction and teardown, and the small services other threads call.
#include "vncDesktop.h"

#include "ServerSettings.h"
#include "VNCLog.h"

namespace {

constexpr const char* EventNames[vncDesktop::EventCount] = { "timer", "screenupdate", "mouseupdate", "user1", "user2",
	"quit", "placeholder1", "placeholder2" };

constexpr DWORD KeepAwakeState = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED;
constexpr char ScreenSaverClass[] = "WindowsScreenSaverClass";
constexpr int ClassNameRoom = 256;

BOOL CALLBACK closeScreenSaverWindow(HWND window, LPARAM)
{
	char name[ClassNameRoom];
	if (GetClassNameA(window, name, sizeof(name)) > 0 && strcmp(name, ScreenSaverClass) == 0) {
		PostMessageA(window, WM_CLOSE, 0, 0);
	}
	return TRUE;
}

} // namespace

vncDesktop::vncDesktop()
{
	for (int i = 0; i < EventCount; ++i) {
		m_events[i] = CreateEventA(nullptr, TRUE, FALSE, EventNames[i]);
	}
	m_placeholderEvent1 = m_events[EventEngineScreen];
	m_placeholderEvent2 = m_events[EventEngineCursor];
	m_user32Module = LoadLibraryA("USER32");
	if (m_user32Module != nullptr) {
		m_blockInputFn =
			reinterpret_cast<BOOL(WINAPI*)(BOOL)>(reinterpret_cast<void*>(GetProcAddress(m_user32Module, "BlockInput")));
	}
	m_defaultCursor = LoadCursor(nullptr, IDC_ARROW);
	m_currentCursor = m_defaultCursor;
}

vncDesktop::~vncDesktop()
{
	m_blockLocalInput = 0;
	SetThreadExecutionState(ES_CONTINUOUS);
	if (m_memBitmap != nullptr) {
		DeleteObject(m_memBitmap);
	}
	if (m_memDC != nullptr) {
		DeleteDC(m_memDC);
	}
	if (m_rootDC != nullptr) {
		ReleaseDC(nullptr, m_rootDC);
	}
	for (auto& event : m_events) {
		// the engine events are not ours once an engine supplied them
		if (event != nullptr && event != m_placeholderEvent1 && event != m_placeholderEvent2) {
			CloseHandle(event);
		}
	}
	if (m_placeholderEvent1 != nullptr) {
		CloseHandle(m_placeholderEvent1);
	}
	if (m_placeholderEvent2 != nullptr) {
		CloseHandle(m_placeholderEvent2);
	}
	if (m_user32Module != nullptr) {
		FreeLibrary(m_user32Module);
	}
}

bool vncDesktop::EngineRunning() const
{
	return m_engine != nullptr && m_engineChangeBuffer != nullptr;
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
