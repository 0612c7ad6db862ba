#include "vncHookWindow.h"

#include "CaptureEngineDecisions.h"
#include "KeyboardHelper.h"
#include "LibraryFunction.h"
#include "ProgramDirectory.h"
#include "ScreenCapture.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "WinVNCAppMain.h"
#include "vncDesktop.h"
#include "vncServer.h"

#include <algorithm>

UINT drawRectMessage = 0;
UINT copyRectMessage = 0;
UINT mouseMessage = 0;

namespace {

using namespace vncHookWindow;

constexpr char InitSignature[] = "BOOL vncDesktop::InitWindow()";
constexpr char ProcSignature[] = "LRESULT DesktopWndProc(HWND, UINT, WPARAM, LPARAM)";
constexpr DWORD MessageFilterAdd = 1;

// the class is registered by the first hook window and kept for the life of the process
ATOM windowClassAtom = 0;

// the messages exist before any desktop
struct HookMessageRegistration
{
	HookMessageRegistration() { RegisterHookMessages(); }
} hookMessageRegistration;

HMODULE loadHookLibrary(const char* name)
{
	const std::string path = CaptureEngineDecisions::libraryPath(programDirectory, name);
	return path.empty() ? nullptr : LoadLibraryA(path.c_str());
}

template <typename T>
T entryOf(HMODULE library, const char* name)
{
	return library == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// the signed 16-bit halves of a message parameter
int32_t lowHalf(WPARAM value)
{
	return int16_t(uint16_t(value & 0xFFFF));
}

int32_t highHalf(WPARAM value)
{
	return int16_t(uint16_t((value >> 16) & 0xFFFF));
}

} // namespace

void RegisterHookMessages()
{
	drawRectMessage = RegisterWindowMessageA(DrawRectName);
	copyRectMessage = RegisterWindowMessageA(CopyRectName);
	mouseMessage = RegisterWindowMessageA(MouseName);
}

DWORD WINAPI HookWindowThread(LPVOID argument)
{
	auto* desktop = static_cast<vncDesktop*>(argument);
	desktop->InitWindow();
	if (serverSettings().EnableWin8Helper != 0) {
		StopKeyboardHelper();
	}
	return 0;
}

BOOL vncDesktop::InitWindow()
{
	HDESK input = OpenInputDesktop(0, FALSE, InputDesktopAccess);
	if (input == nullptr) {
		vnclog.Print(5, "%s: InitWindow:OpenInputdesktop Error \n", InitSignature);
	}
	HDESK previous = GetThreadDesktop(GetCurrentThreadId());
	if (!SetThreadDesktop(input)) {
		vnclog.Print(5, "%s: InitWindow:SelectHDESK:!SetThreadDesktop \n", InitSignature);
	}
	const auto giveBackDesktop = [&] {
		SetThreadDesktop(previous);
		if (input != nullptr) {
			CloseDesktop(input);
		}
	};

	// Processes of lower integrity may post the hook messages and nothing else: WM_QUIT and 0x8008 would
	// end this thread, and with it every hook report, for the life of the desktop.
	LibraryFunction changeFilter("user32.dll", "ChangeWindowMessageFilter");
	if (const auto filter = reinterpret_cast<BOOL(WINAPI*)(UINT, DWORD)>(changeFilter.function())) {
		for (UINT message : { drawRectMessage, copyRectMessage, mouseMessage }) {
			filter(message, MessageFilterAdd);
		}
	}

	const HINSTANCE instance = GetModuleHandleA(nullptr);
	if (windowClassAtom == 0) {
		WNDCLASSEXA windowClass {};
		windowClass.cbSize = sizeof(windowClass);
		windowClass.lpfnWndProc = DesktopWndProc;
		windowClass.hInstance = instance;
		windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
		windowClass.lpszClassName = WindowClass;
		windowClassAtom = RegisterClassExA(&windowClass);
		if (windowClassAtom == 0) {
			vnclog.Print(5, "%s: failed to register window class\n", InitSignature);
			SetEvent(m_restartEvent);
			giveBackDesktop();
			return FALSE;
		}
	}
	// a top-level window, never shown: broadcasts such as WM_DISPLAYCHANGE reach only those
	HWND window = CreateWindowExA(0, WindowClass, WindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400,
		200, nullptr, nullptr, instance, nullptr);
	if (window == nullptr) {
		vnclog.Print(5, "%s: failed to create hook window\n", InitSignature);
		SetEvent(m_restartEvent);
		giveBackDesktop();
		return FALSE;
	}
	m_hwnd = window;
	SetTimer(window, HelperTimer, HelperTimerMs, nullptr);
	SetWindowUserPointer(window, this);
	m_nextClipboardViewer = SetClipboardViewer(window);

	vnclog.Print(5, "%s: OOOOOOOOOOOO load hookdll's\n", InitSignature);
	m_hookEntries = HookEntries();
	m_vnchooksModule = loadHookLibrary(MessageHooksLibrary);
	m_schookModule = loadHookLibrary(RingHooksLibrary);
	m_hookEntries.setHooks = entryOf<HookEntries::SetHooksFn>(m_vnchooksModule, "SetHooks");
	m_hookEntries.unSetHooks = entryOf<HookEntries::UnSetHooksFn>(m_vnchooksModule, "UnSetHooks");
	m_hookEntries.messageKeyboardFilter = entryOf<HookEntries::FilterFn>(m_vnchooksModule, "SetKeyboardFilterHook");
	m_hookEntries.messageMouseFilter = entryOf<HookEntries::FilterFn>(m_vnchooksModule, "SetMouseFilterHook");
	m_hookEntries.setHook = entryOf<HookEntries::WindowFn>(m_schookModule, "SetHook");
	m_hookEntries.unSetHook = entryOf<HookEntries::WindowFn>(m_schookModule, "UnSetHook");
	m_hookEntries.ringKeyboardFilter = entryOf<HookEntries::FilterFn>(m_schookModule, "SetKeyboardFilterHook");
	m_hookEntries.ringMouseFilter = entryOf<HookEntries::FilterFn>(m_schookModule, "SetMouseFilterHook");

	vnclog.Print(5, "%s: OOOOOOOOOOOO start dispatch\n", InitSignature);
	SetEvent(m_restartEvent);

	MSG message;
	for (;;) {
		if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
			WaitMessage();
			continue;
		}
		if (message.message == WM_QUIT || serverStopRequested != 0) {
			DestroyWindow(window);
			SetEvent(m_events[EventQuit]);
			break;
		}
		if (message.message == EndThreadMessage) {
			DestroyWindow(window);
			break;
		}
		if (message.message == drawRectMessage) {
			addHookRect(message.wParam, message.lParam);
			continue;
		}
		if (message.message == mouseMessage) {
			if (m_windowThreadReady) {
				SetCursor(reinterpret_cast<HCURSOR>(message.wParam));
				SetEvent(m_events[EventMouseUpdate]);
			}
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageA(&message);
	}

	// a helper check that timer 1001 started finishes first
	while (!keyboardHelperExchangeIdle()) {
		Sleep(HelperIdlePollMs);
	}
	KillTimer(window, HelperTimer);
	if (m_vnchooksModule != nullptr) {
		FreeLibrary(m_vnchooksModule);
		m_vnchooksModule = nullptr;
	}
	if (m_schookModule != nullptr) {
		FreeLibrary(m_schookModule);
		m_schookModule = nullptr;
	}
	m_hookEntries = HookEntries();
	giveBackDesktop();
	m_hwnd = nullptr;
	return TRUE;
}

void vncDesktop::addHookRect(WPARAM wParam, LPARAM lParam)
{
	if (!m_windowThreadReady) {
		return;
	}
	const rfb::Rect screen = m_screenRect;
	const rfb::Point origin = m_captureOrigin;
	const int64_t left = std::max<int64_t>(int64_t(lowHalf(wParam)) - origin.x, screen.left);
	const int64_t top = std::max<int64_t>(int64_t(highHalf(wParam)) - origin.y, screen.top);
	const int64_t right = std::min<int64_t>(int64_t(lowHalf(WPARAM(lParam))) - origin.x, screen.right);
	const int64_t bottom = std::min<int64_t>(int64_t(highHalf(WPARAM(lParam))) - origin.y, screen.bottom);
	if (left >= right || top >= bottom) {
		return;
	}
	while (m_hookRegionBusy) {
		Sleep(RegionBusyPollMs);
	}
	{
		// the desktop thread takes the region under the same lock: no rectangle added meanwhile is lost
		omni_mutex_lock locker(m_hookRegionLock);
		m_hookRegion.assign_union(rfb::Region2D(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)));
	}
	SetEvent(m_events[EventScreenUpdate]);
}

void vncDesktop::takeHookRegion(rfb::Region2D& into)
{
	m_hookRegionBusy = 1;
	{
		omni_mutex_lock locker(m_hookRegionLock);
		into.assign_union(m_hookRegion);
		m_hookRegion.clear();
	}
	m_hookRegionBusy = 0;
}

BOOL vncDesktop::inputFilterFlag() const
{
	return m_blockLocalInput || serverSettings().LocalInputsDisabled != 0 ? TRUE : FALSE;
}

void vncDesktop::installHooks()
{
	if (!m_windowThreadReady) {
		return;
	}
	KillTimer(m_hwnd, InstallTimer);
	const BOOL filter = inputFilterFlag();
	if (m_hookEntries.setHook != nullptr) {
		m_hookEntries.setHook(m_hwnd);
		vnclog.Print(5, "%s: set SC hooks OK\n", ProcSignature);
		m_hooksSet = 1;
		applyInputFilters(filter);
	} else if (m_hookEntries.setHooks != nullptr) {
		if (m_hookEntries.setHooks(GetCurrentThreadId(), drawRectMessage, copyRectMessage, mouseMessage, 0)) {
			vnclog.Print(5, "%s: set hooks OK\n", ProcSignature);
			m_hooksSet = 1;
			applyInputFilters(filter);
		} else {
			vnclog.Print(5, "%s: failed to set system hooks\n", ProcSignature);
			serverSettings().PollFullScreen = 1;
			m_hooksSet = 0;
		}
	}
}

void vncDesktop::applyInputFilters(BOOL filter)
{
	HookEntries::FilterFn keyboard = nullptr;
	HookEntries::FilterFn mouse = nullptr;
	if (m_hookEntries.setHook != nullptr) {
		keyboard = m_hookEntries.ringKeyboardFilter;
		mouse = m_hookEntries.ringMouseFilter;
	} else if (m_hookEntries.setHooks != nullptr) {
		keyboard = m_hookEntries.messageKeyboardFilter;
		mouse = m_hookEntries.messageMouseFilter;
	}
	if (keyboard != nullptr) {
		keyboard(filter);
	}
	if (mouse != nullptr) {
		mouse(filter);
	}
}

void vncDesktop::removeHooks()
{
	if (m_hookEntries.unSetHook != nullptr) {
		m_hookEntries.unSetHook(m_hwnd);
		vnclog.Print(5, "%s: unset SC hooks OK\n", ProcSignature);
	} else if (m_hookEntries.unSetHooks != nullptr) {
		if (m_hookEntries.unSetHooks(GetCurrentThreadId())) {
			vnclog.Print(5, "%s: Unsethooks OK\n", ProcSignature);
		} else {
			vnclog.Print(5, "%s: Unsethooks Failed\n", ProcSignature);
		}
	}
}

void vncDesktop::hookControl(WPARAM code)
{
	if (code == InstallHooks) {
		if (!m_hooksSet) {
			SetTimer(m_hwnd, InstallTimer, vncDesktopTimings::current().hookInstallMs, nullptr);
		}
	} else if (code == ApplyInputFilters) {
		if (m_hooksSet) {
			applyInputFilters(inputFilterFlag());
		}
	} else if (m_hooksSet) {
		m_hooksSet = 0;
		removeHooks();
	}
}

void vncDesktop::displayChangeSeen()
{
	vnclog.Print(5, "%s: WM_DISPLAYCHANGE\n", ProcSignature);
	// no lock: a mode change that the desktop thread makes under its engine lock sends this message
	ScreenCapture* engine = m_engine;
	if (engine != nullptr && engine->ignoreNextDisplayChange) {
		engine->ignoreNextDisplayChange = 0;
		vnclog.Print(5, "%s: Resolution switch by driver activation removed\n", ProcSignature);
	} else if (engine != nullptr) {
		m_displayChanged = 1;
		m_driverInUse = 1;
		engine->ignoreNextDisplayChange = 1;
		vnclog.Print(5, "%s: Resolution switch detected, driver active\n", ProcSignature);
	} else {
		m_displayChanged = 1;
		m_driverInUse = 0;
		vnclog.Print(5, "%s: Resolution switch detected, driver NOT active\n", ProcSignature);
	}
}

LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	auto* desktop = reinterpret_cast<vncDesktop*>(GetWindowLongPtrA(window, GWLP_USERDATA));
	if (desktop == nullptr) {
		if (message == WM_CREATE) {
			vnclog.Print(5, "%s: wmcreate  \n", ProcSignature);
		}
		return DefWindowProcA(window, message, wParam, lParam);
	}
	switch (message) {
	case WM_CREATE:
		vnclog.Print(5, "%s: wmcreate  \n", ProcSignature);
		return 0;
	case WM_DESTROY:
		KillTimer(window, InstallTimer);
		if (desktop->m_nextClipboardViewer != nullptr) {
			ChangeClipboardChain(window, desktop->m_nextClipboardViewer);
		}
		desktop->m_nextClipboardViewer = nullptr;
		if (desktop->m_hooksSet) {
			desktop->removeHooks();
			desktop->m_hooksSet = 0;
		}
		vnclog.Print(5, "%s: WM_DESTROY\n", ProcSignature);
		PostQuitMessage(0);
		return 0;
	case WM_CLOSE:
		if (desktop->m_nextClipboardViewer != nullptr) {
			ChangeClipboardChain(window, desktop->m_nextClipboardViewer);
		}
		desktop->m_nextClipboardViewer = nullptr;
		DestroyWindow(window);
		return 0;
	case WM_QUERYENDSESSION:
		return DefWindowProcA(window, message, wParam, lParam);
	case WM_SYSCOLORCHANGE:
	case WM_PALETTECHANGED:
		if (!desktop->m_displayChanged) {
			desktop->SetPalette();
			if (desktop->m_server != nullptr) {
				desktop->m_server->UpdatePalette(false);
			}
		}
		return 0;
	case WM_POWER:
	case WM_POWERBROADCAST:
		if (wParam == SC_MONITORPOWER) {
			vnclog.Print(9, "%s: Monitor222 %i\n", ProcSignature, int(lParam));
		}
		vnclog.Print(9, "%s: Power3 %i %i\n", ProcSignature, int(wParam), int(lParam));
		return DefWindowProcA(window, message, wParam, lParam);
	case WM_SYSCOMMAND:
		if (wParam == SC_MONITORPOWER) {
			vnclog.Print(9, "%s: Monitor22 %i\n", ProcSignature, int(lParam));
		}
		vnclog.Print(9, "%s: Monitor3 %i %i\n", ProcSignature, int(wParam), int(lParam));
		return DefWindowProcA(window, message, wParam, lParam);
	case WM_COPYDATA: {
		// One request per message whatever its length: the records carry nothing the server reads, and
		// a request for each would let one large message keep this thread busy without end.
		const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
		if (data != nullptr && data->dwData == FullScreenRequestData && data->cbData >= FullScreenRequestRecord) {
			desktop->RequestFullScreenUpdate();
		}
		return 0;
	}
	case WM_DPICHANGED:
		desktop->m_dpiChanged = 1;
		desktop->displayChangeSeen();
		return 0;
	case WM_DISPLAYCHANGE:
		desktop->displayChangeSeen();
		return 0;
	case WM_DRAWCLIPBOARD:
		if (desktop->m_nextClipboardViewer != nullptr) {
			return SendNotifyMessageA(desktop->m_nextClipboardViewer, message, wParam, lParam);
		}
		return 0;
	case WM_CHANGECBCHAIN:
		if (reinterpret_cast<HWND>(wParam) == desktop->m_nextClipboardViewer) {
			desktop->m_nextClipboardViewer = reinterpret_cast<HWND>(lParam);
		} else if (desktop->m_nextClipboardViewer != nullptr) {
			SendNotifyMessageA(desktop->m_nextClipboardViewer, message, wParam, lParam);
		}
		return 0;
	case WM_TIMER:
		if (wParam == InstallTimer) {
			desktop->installHooks();
		} else if (wParam == HelperTimer) {
			if (serverSettings().EnableWin8Helper != 0) {
				CheckKeyboardHelper();
			}
		} else if (wParam == CursorTimer) {
			desktop->m_buffer.SetCursorUpdatePending();
			KillTimer(window, CursorTimer);
		}
		return 0;
	case User1Message:
		if (desktop->m_windowThreadReady) {
			SetEvent(desktop->m_events[vncDesktop::EventUser1]);
		}
		return 0;
	case HookControlMessage:
		desktop->hookControl(wParam);
		return 1;
	case CursorUpdateMessage:
		SetTimer(window, CursorTimer, vncDesktopTimings::current().cursorUpdateMs, nullptr);
		return 0;
	case DriverDisplayChangeMessage: {
		desktop->m_displayChanged = 1;
		desktop->m_driverInUse = 1;
		if (ScreenCapture* engine = desktop->m_engine) {
			engine->ignoreNextDisplayChange = 1;
		}
		return 0;
	}
	case User1OtherMessage:
		SetEvent(desktop->m_events[vncDesktop::EventUser1]);
		return 0;
	case TimerMessage:
		SetEvent(desktop->m_events[vncDesktop::EventTimer]);
		return 0;
	default:
		return DefWindowProcA(window, message, wParam, lParam);
	}
}
