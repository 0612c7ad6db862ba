// The desktop's start-up on its thread (input desktop, engine or hooks, bitmap and format, hook window),
// its shut-down, and the hook-window thread's start and stop.
#include "DeskDupEngine.h"
#include "OsVersionInfo.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "KeyboardHelper.h"
#include "VideoDriver.h"
#include "desktopSelector.h"
#include "vncDesktop.h"
#include "vncDesktopThread.h"
#include "vncHookWindow.h"
#include "vncServer.h"

namespace {

constexpr char StartupSignature[] = "DWORD vncDesktop::Startup()";
constexpr char VideoDriverSignature[] = "BOOL vncDesktop::InitVideoDriver()";
constexpr char ShutdownSignature[] = "BOOL vncDesktop::Shutdown()";
constexpr char WindowThreadSignature[] = "void vncDesktop::StartInitWindowthread()";
constexpr char StopWindowSignature[] = "void vncDesktop::StopInitWindowthread()";
constexpr char DefaultDesktopName[] = "Default";
constexpr DWORD DesktopNameRoom = 256;

} // namespace

bool vncDesktop::threadDesktopName(std::string& name)
{
	char text[DesktopNameRoom] {};
	DWORD needed = 0;
	HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
	if (desktop == nullptr || !GetUserObjectInformationA(desktop, UOI_NAME, text, sizeof(text), &needed)) {
		return false;
	}
	name = text;
	return true;
}

DWORD vncDesktop::Init(vncServer* server)
{
	m_server = server;
	m_defaultCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
	m_currentCursor = m_defaultCursor;
	m_previousCursor = nullptr;
	m_thread = new vncDesktopThread();
	return m_thread->Init(this, server);
}

bool vncDesktop::InitDesktop()
{
	const unsigned state = InputDesktopSelected();
	if (state == 1 || state == 2) {
		return true;
	}
	vnclog.Print(9, "BOOL vncDesktop::InitDesktop(): InitDesktop...\n");
	return desktopSelector::SelectDesktop(nullptr, &m_inputDesktop);
}

DWORD vncDesktop::Startup()
{
	if (!InitDesktop()) {
		vnclog.Print(9, "%s: InitDesktop Failed\n", StartupSignature);
		return ResultNoInputDesktop;
	}
	SelectBlitMode();
	vnclog.Print(9, "%s: InitVideoDriver Called\n", StartupSignature);
	if (m_server != nullptr && m_server->RestorePending()) {
		m_server->RestoreCaptureSettings();
	}
	m_notDefaultDesktop = 0;
	if (serverSettings().EnableDriver == 0) {
		vnclog.Print(9, "%s: Driver option disabled \n", StartupSignature);
	} else {
		vnclog.Print(9, "%s: Driver option enabled \n", StartupSignature);
		std::string name;
		if (threadDesktopName(name)) {
			if (name == DefaultDesktopName && InputDesktopSelected() != 2) {
				InitVideoDriver();
				m_notDefaultDesktop = 0;
			} else {
				vnclog.Print(9, "%s: no default desktop: %s\n", StartupSignature, name.c_str());
				m_notDefaultDesktop = 1;
			}
		}
	}
	if (m_engine != nullptr && !m_engine->running()) {
		m_driverSwitchWanted = 1;
		m_hookSwitchWanted = 1;
	}
	DWORD result = InitBitmap();
	if (result != ResultOk) {
		vnclog.Print(9, "%s: InitBitmap Failed\n", StartupSignature);
		return result;
	}
	ThunkBitmapInfo();
	if (EngineRunning()) {
		vnclog.Print(9, "%s: Removing real Dib buffer and replace by driver communication buffer\n", StartupSignature);
		if (m_memBitmap != nullptr) {
			DeleteObject(m_memBitmap);
			m_memBitmap = nullptr;
		}
		m_dibBits = m_engine->framebuffer();
		m_engineChangeBuffer = m_engine->changeBuffer();
		m_buffer.SetEngineMode(true);
		InvalidateRect(nullptr, nullptr, TRUE);
	} else {
		if (m_engine != nullptr) {
			m_driverSwitchWanted = 1;
			m_hookSwitchWanted = 1;
		}
		if (EnableOptimisedBlits() != ResultOk) {
			vnclog.Print(9, "%s: EnableOptimisedBlits Failed\n", StartupSignature);
			m_buffer.SetEngineMode(false);
			return ResultNoCaptureBitmap;
		}
		m_buffer.SetEngineMode(false);
	}
	if (SetPixFormat() != ResultOk) {
		vnclog.Print(9, "%s: SetPixFormat Failed\n", StartupSignature);
		return ResultPlanarDisplay;
	}
	if (!SetPixShifts()) {
		vnclog.Print(9, "%s: SetPixShift Failed\n", StartupSignature);
		return ResultUnsupportedFormat;
	}
	if (!SetPalette()) {
		vnclog.Print(9, "%s: SetPalette Failed\n", StartupSignature);
		return ResultPaletteFailed;
	}
	StartInitWindowthread();
	if (!m_buffer.SetDesktop(this)) {
		return ResultBufferFailed;
	}
	return ResultOk;
}

bool vncDesktop::InitVideoDriver()
{
	omni_mutex_lock locker(m_videoDriverLock);
	if (m_engine != nullptr) {
		vnclog.Print(5, "%s: Closing pending driver version\n", VideoDriverSignature);
		delete m_engine;
		m_engine = nullptr;
		m_engineChangeBuffer = nullptr;
	}
	// the duplication engine is allowed exactly from Windows 8 on
	if (osVersionInfo()->isWin8OrLater()) {
		vnclog.Print(5, "%s: Try DDEngine\n", VideoDriverSignature);
		m_engine = new DeskDupEngine();
	} else {
		vnclog.Print(5, "%s: Try Mirror Driver\n", VideoDriverSignature);
		m_engine = new VideoDriver();
	}
	EnumerateMonitors();
	const bool allMonitors = m_server != nullptr && m_server->AnyClientWantsAllMonitors();
	const vncMonitor* area = m_monitorCount == 1 ? &m_monitors[0] : m_monitorCount > 1 ? &m_monitors[AllMonitors] : nullptr;
	if (area != nullptr) {
		m_engine->videoDriver_start(area->x, area->y, area->width, area->height, allMonitors, serverSettings().MaxFPS);
	}
	vnclog.Print(5, "%s: Start Mirror Driver\n", VideoDriverSignature);
	if (m_engine->running()) {
		m_engineChangeBuffer = m_engine->changeBuffer();
		m_driverInUse = 1;
		m_hookModeOn = 0;
		vnclog.Print(5, "%s: Driver Used\n", VideoDriverSignature);
		vnclog.Print(5, "%s: Shared memory mapped\n", VideoDriverSignature);
		InvalidateRect(nullptr, nullptr, TRUE);
		if (m_engine->screenEvent() != nullptr) {
			m_events[EventEngineScreen] = m_engine->screenEvent();
		}
		if (m_engine->cursorEvent() != nullptr) {
			m_events[EventEngineCursor] = m_engine->cursorEvent();
		}
		return true;
	}
	vnclog.Print(5, "%s: Start Mirror Driver/DDengine Failed\n", VideoDriverSignature);
	vnclog.Print(5, "%s: Using non driver mode\n", VideoDriverSignature);
	delete m_engine;
	m_engine = nullptr;
	m_engineChangeBuffer = nullptr;
	m_driverInUse = 0;
	m_hookModeOn = 1;
	if (m_server != nullptr) {
		m_server->SaveCaptureSettings(serverSettings().EnableDriver, serverSettings().EnableHook);
		m_server->SetDriverEnabled(0);
		m_server->SetHookEnabled(1);
	}
	serverSettings().PollFullScreen = 1;
	serverSettings().TurboMode = 1;
	return false;
}

bool vncDesktop::Shutdown()
{
	ShutdownInitWindowthread();
	releaseRootDC(ShutdownSignature);
	if (m_memDC != nullptr) {
		if (!DeleteDC(m_memDC)) {
			vnclog.Print(5, "%s: failed to DeleteDC hmemdc\n", ShutdownSignature);
		}
		m_memDC = nullptr;
	}
	if (m_memBitmap != nullptr) {
		if (!DeleteObject(m_memBitmap)) {
			vnclog.Print(5, "%s: failed to DeleteObject\n", ShutdownSignature);
		}
		m_memBitmap = nullptr;
	}
	m_dibBits = nullptr;
	m_currentCursor = nullptr;
	m_previousCursor = nullptr;
	m_defaultCursor = nullptr;
	{
		omni_mutex_lock locker(m_videoDriverLock);
		if (m_engine != nullptr) {
			delete m_engine;
			m_engine = nullptr;
		}
		m_engineChangeBuffer = nullptr;
	}
	if (m_homeDesktop != nullptr) {
		desktopSelector::SelectHDESK(m_homeDesktop);
	}
	if (m_inputDesktop != nullptr) {
		if (!CloseDesktop(m_inputDesktop)) {
			vnclog.Print(5, "%s: failed to close desktop\n", ShutdownSignature);
		}
		m_inputDesktop = nullptr;
	}
	freeGrids();
	m_foregroundRect = rfb::Rect();
	m_events[EventEngineScreen] = m_placeholderEvent1;
	m_events[EventEngineCursor] = m_placeholderEvent2;
	return true;
}

void vncDesktop::StartInitWindowthread()
{
	m_windowThreadReady = 0;
	std::string name;
	if (!threadDesktopName(name) || name != DefaultDesktopName) {
		return;
	}
	if (m_windowThread != nullptr) {
		m_windowThreadReady = 1;
		return;
	}
	ResetEvent(m_restartEvent);
	if (serverSettings().EnableWin8Helper != 0) {
		StartKeyboardHelper();
	}
	m_windowThread = CreateThread(nullptr, 0, HookWindowThread, this, 0, &m_windowThreadId);
	if (m_windowThread == nullptr) {
		SetEvent(m_restartEvent);
		return;
	}
	if (WaitForSingleObject(m_restartEvent, vncDesktopTimings::current().windowThreadStartMs) == WAIT_TIMEOUT) {
		vnclog.Print(9, "%s: ERROR: initwindowthread failed to start \n", WindowThreadSignature);
		TerminateThread(m_windowThread, 0);
		CloseHandle(m_windowThread);
		m_hwnd = nullptr;
		m_windowThread = nullptr;
		m_windowThreadReady = 0;
		return;
	}
	m_windowThreadReady = 1;
}

void vncDesktop::StopInitWindowthread()
{
	m_windowThreadReady = 1;
	if (m_windowThread == nullptr) {
		vnclog.Print(9, "%s: initwindowthread already closed \n", StopWindowSignature);
		return;
	}
	PostThreadMessageA(m_windowThreadId, WM_QUIT, 0, 0);
	if (WaitForSingleObject(m_windowThread, vncDesktopTimings::current().windowThreadStopMs) == WAIT_TIMEOUT) {
		vnclog.Print(5, "%s: ~vncDesktop::ERROR:  messageloop blocked \n", StopWindowSignature);
		TerminateThread(m_windowThread, 0);
		CloseHandle(m_windowThread);
		m_hwnd = nullptr;
		m_windowThread = nullptr;
		return;
	}
	vnclog.Print(5, "%s: ~vncDesktop:: iniwindowthread proper closed \n", StopWindowSignature);
	CloseHandle(m_windowThread);
	m_windowThread = nullptr;
}

void vncDesktop::ShutdownInitWindowthread()
{
	m_windowThreadReady = 0;
	setKeyboardHelperExchangeIdle();
	vnclog.Print(9, "void vncDesktop::ShutdownInitWindowthread(): ShutdownInitWindowthread \n");
}
