#include "vncDesktopThread.h"

#include "InjectKeysym.h"
#include "LockOrder.h"
#include "OsVersionInfo.h"
#include "ScreenCapture.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "WinVNCAppMain.h"
#include "desktopSelector.h"
#include "vncDesktop.h"
#include "vncHookWindow.h"
#include "vncServer.h"

std::atomic<uint8_t> desktopThreadRunning{0};
std::atomic<uint8_t> layeredCaptureWanted{0};
std::atomic<uint8_t> hookWatcherStop{0};

namespace {

constexpr char LoopSignature[] = "virtual void* vncDesktopThread::run_undetached(void*)";
constexpr uint8_t ControlKey = 0x11;
constexpr char BlackScreenClass[] = "blackscreen";
constexpr char ConsoleClasses[][20] = { "tty", "ConsoleWindowClass" };
constexpr int ClassNameRoom = 20;
constexpr int CompareStepEngineMoved = 1;
constexpr int CompareStepEngineMovedTurbo = 2;
constexpr int CompareStepEngine = 2;
constexpr int CompareStepEngineTurbo = 4;
constexpr int CompareStepPolling = 4;
constexpr int CompareStepPollingTurbo = 8;
constexpr int CopyMargin = 4;
constexpr DWORD MessageFilterAdd = 1;
const char* const HookMessages[] = { vncHookWindow::DrawRectName, vncHookWindow::CopyRectName, vncHookWindow::MouseName };

rfb::Rect intersect(const rfb::Rect& a, const rfb::Rect& b)
{
	rfb::Rect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
	return r.is_empty() ? rfb::Rect() : r;
}

void waitAndClose(HANDLE& thread)
{
	if (thread != nullptr) {
		WaitForSingleObject(thread, vncDesktopThread::WatcherEndBoundMs);
		CloseHandle(thread);
		thread = nullptr;
	}
}

} // namespace

vncDesktopThread::vncDesktopThread() :
	omni_thread(nullptr, PRIORITY_NORMAL),
	m_meter(std::make_unique<CpuUsageMeter>())
{
	m_cursorInfoModule = LoadLibraryExA("user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (m_cursorInfoModule != nullptr) {
		m_getCursorInfo = reinterpret_cast<BOOL(WINAPI*)(PCURSORINFO)>(
			reinterpret_cast<void*>(GetProcAddress(m_cursorInfoModule, "GetCursorInfo")));
	}
	desktopThreadRunning = 1;
	// processes of lower integrity may post the hook messages (the filter exists from Vista on)
	using MessageFilter = BOOL(WINAPI*)(UINT, DWORD);
	const auto changeFilter = m_cursorInfoModule == nullptr ? nullptr
		: reinterpret_cast<MessageFilter>(reinterpret_cast<void*>(GetProcAddress(m_cursorInfoModule, "ChangeWindowMessageFilter")));
	for (const char* name : HookMessages) {
		if (changeFilter != nullptr) {
			changeFilter(RegisterWindowMessageA(name), MessageFilterAdd);
		}
	}
}

vncDesktopThread::~vncDesktopThread()
{
	if (m_cursorInfoModule != nullptr) {
		FreeLibrary(m_cursorInfoModule);
	}
	desktopThreadRunning = 0;
}

DWORD vncDesktopThread::Init(vncDesktop* desktop, vncServer* server)
{
	m_desktop = desktop;
	m_server = server;
	m_returnSet = false;
	m_returnSignal = std::make_unique<omni_condition>(&m_returnLock);
	start_undetached();
	DWORD result;
	{
		omni_mutex_lock locker(m_returnLock);
		while (!m_returnSet) {
			m_returnSignal->wait();
		}
		result = m_returnValue;
	}
	if (result != 0) {
		desktopThreadRunning = 0;
	}
	return result;
}

void vncDesktopThread::ReturnVal(DWORD value)
{
	omni_mutex_lock locker(m_returnLock);
	m_returnValue = value;
	m_returnSet = true;
	m_returnSignal->signal();
}

DWORD WINAPI vncDesktopThread::CursorWatcher(LPVOID argument)
{
	auto* self = static_cast<vncDesktopThread*>(argument);
	while (self->m_looping) {
		POINT position;
		if (GetCursorPos(&position) && (position.x != self->m_lastCursorX || position.y != self->m_lastCursorY)) {
			SetEvent(self->m_desktop->m_events[vncDesktop::EventTimer]);
		}
		Sleep(CursorWatchMs);
	}
	return 0;
}

DWORD WINAPI vncDesktopThread::HookRingWatcher(LPVOID argument)
{
	auto* self = static_cast<vncDesktopThread*>(argument);
	while (!hookWatcherStop) {
		if (uint32_t(vncChangeRings::hookCounter(self->m_ipc.View())) != lastHookCounter) {
			self->m_desktop->WakeCaptureLoop();
			Sleep(HookRingWakeMs);
		}
		Sleep(HookRingWatchMs);
	}
	return 0;
}

bool vncDesktopThread::ReadEngineChanges(rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker)
{
	vncDesktop* desktop = m_desktop;
	omni_mutex_lock locker(desktop->m_videoDriverLock);
	ScreenCapture* engine = desktop->m_engine;
	if (engine == nullptr || engine->changeBuffer() == nullptr) {
		return false;
	}
	// the engines map no change buffer shorter than this
	m_engineView = vncChangeRings::RingView { static_cast<const uint8_t*>(engine->changeBuffer()), ScreenCapture::ChangeBufferSize };
	uint32_t last = engine->lastCounter;
	const bool processed = vncChangeRings::ReadEngineRing(m_engineView, last, desktop->m_bitmapRect[2],
		desktop->m_bitmapRect[3],
		[&] {
			m_windowMoved = desktop->CheckForegroundWindowMove(tracker);
			return m_windowMoved;
		},
		[&](uint32_t index) { ProcessEngineChange(index, pendingRegion, tracker); }, pendingRegion);
	if (processed && desktop->m_engine != nullptr) {
		desktop->m_engine->lastCounter = last;
	}
	m_engineView = {};
	return processed;
}

void vncDesktopThread::ProcessEngineChange(uint32_t index, rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker)
{
	vncChangeRings::ProcessEngineRecord(vncChangeRings::engineRecord(m_engineView, index), m_desktop->m_bitmapRect[2],
		m_desktop->m_bitmapRect[3], m_windowMoved, pendingRegion, tracker);
}

DWORD WINAPI vncDesktopThread::EngineWatcher(LPVOID argument)
{
	auto* self = static_cast<vncDesktopThread*>(argument);
	while (self->m_looping) {
		vncDesktop* desktop = self->m_desktop;
		if (desktop->m_engine != nullptr && desktop->m_engineChangeBuffer != nullptr) {
			const auto counter = *static_cast<volatile uint32_t*>(desktop->m_engineChangeBuffer);
			if (counter != desktop->m_engine->lastCounter) {
				SetEvent(desktop->m_events[vncDesktop::EventTimer]);
			}
		}
		Sleep(EngineWatchMs);
	}
	return 0;
}

void vncDesktopThread::refreshCursor()
{
	if (m_getCursorInfo == nullptr) {
		return;
	}
	CURSORINFO info {};
	info.cbSize = sizeof(info);
	if (m_getCursorInfo(&info)) {
		m_desktop->m_currentCursor = info.hCursor;
	}
}

rfb::Region2D vncDesktopThread::shownCursorRect()
{
	const int32_t* area = m_desktop->m_bitmapRect;
	// the cursor rectangle is in framebuffer coordinates, which start at 0, 0 whatever the captured origin
	return rfb::Region2D(intersect(m_desktop->m_cursorRect, rfb::Rect(0, 0, area[2], area[3])));
}

void* vncDesktopThread::run_undetached(void*)
{
	vncDesktop* desktop = m_desktop;
	const OsVersionInfo* version = osVersionInfo();
	m_blitBeforeGrab = true;
	const int capture = serverSettings().autocapt;
	layeredCaptureWanted =
		capture == 2 || (capture == 1 && !(version->isVista || version->isWin7 || version->isWin8 || version->isWin10OrLater));
	desktop->m_homeDesktop = GetThreadDesktop(GetCurrentThreadId());

	desktop->KillScreenSaver();
	InjectVirtualKey(ControlKey, 0, 0, 0);
	InjectVirtualKey(ControlKey, 0, KEYEVENTF_KEYUP, 0);
	Sleep(vncDesktopTimings::current().settleBeforeStartupMs);

	const DWORD result = desktop->Startup();
	if (result != 0) {
		desktopSelector::SelectHDESK(desktop->m_homeDesktop);
		if (desktop->m_inputDesktop != nullptr) {
			CloseDesktop(desktop->m_inputDesktop);
			desktop->m_inputDesktop = nullptr;
		}
		ReturnVal(result);
		return nullptr;
	}
	ReturnVal(0);
	desktop->ApplyConfiguredHookMechanism();
	m_firstPassDone = false;

	rfb::SimpleUpdateTracker localTracker(false);
	localTracker.copy_enabled = true;
	rfb::ClippedUpdateTracker clippedTracker(localTracker, rfb::Region2D(desktop->m_screenRect));
	rfb::Region2D pendingRegion(desktop->m_screenRect);
	HANDLE hookListThread = nullptr;
	HANDLE cursorWatcher = nullptr;
	HANDLE engineWatcher = nullptr;
	uint32_t pollCount = 0;

	m_server->SetDesktopOrigin(desktop->m_captureOrigin.x, desktop->m_captureOrigin.y, desktop->m_monitorCount == 1);
	POINT position {};
	if (GetCursorPos(&position)) {
		m_lastCursorX = position.x;
		m_lastCursorY = position.y;
	}
	const bool engineMode = desktop->EngineRunning() && desktop->m_driverInUse;
	if (engineMode) {
		m_server->SetMonitorOffset(desktop->m_monitorOffset.x, desktop->m_monitorOffset.y);
		desktop->m_buffer.SetCompareStep(CompareStepEngineTurbo);
	}
	desktop->m_displayChanged = 0;
	desktop->m_driverSwitchWanted = 0;
	desktop->m_hookSwitchWanted = 1;
	desktop->m_hooksSet = 0;

	for (int round = 1; round <= ViewerWaitRounds && !m_server->AllClientsProtocolReady(); ++round) {
		Sleep(ViewerWaitMs);
		if (round < ViewerWaitRounds) {
			vnclog.Print(5, "%s: Wait for viewer init \n", LoopSignature);
		}
	}
	m_viewerCursorShapes = m_server->ViewerCursorShapes();
	if (desktop->m_engine != nullptr) {
		m_viewerCursorShapes ? desktop->m_engine->hideCursor() : desktop->m_engine->showCursor();
	}
	if (m_viewerCursorShapes) {
		m_server->TriggerUpdate();
	}

	InvalidateRect(nullptr, nullptr, TRUE);
	m_pacing.CaptureStarted(GetTickCount());
	hookWatcherStop = 0;
	m_looping = 1;
	SetEvent(desktop->m_restartEvent);
	DWORD ultra2Tick = GetTickCount();
	pendingRegion.assign_union(rfb::Region2D(desktop->m_screenRect));
	if (!osVersionInfo()->isWin8OrLater()) {
		desktop->m_buffer.GrabRegion(pendingRegion, desktop->EngineRunning() && desktop->m_driverInUse, true);
	}
	desktop->SetKeepDisplayOn(true);

	if (engineMode && osVersionInfo()->isWin8OrLater()) {
		// a missing event would make every wait fail: the placeholder stays in its slot
		if (desktop->m_engine->screenEvent() != nullptr) {
			desktop->m_events[vncDesktop::EventEngineScreen] = desktop->m_engine->screenEvent();
		}
		if (desktop->m_engine->cursorEvent() != nullptr) {
			desktop->m_events[vncDesktop::EventEngineCursor] = desktop->m_engine->cursorEvent();
		}
		if (m_viewerCursorShapes) {
			cursorWatcher = CreateThread(nullptr, 0, CursorWatcher, this, 0, nullptr);
		}
		m_waitTimeout = EngineWaitTimeoutMs;
		m_paceEveryPass = true;
	} else if (engineMode) {
		engineWatcher = CreateThread(nullptr, 0, EngineWatcher, this, 0, nullptr);
		cursorWatcher = CreateThread(nullptr, 0, CursorWatcher, this, 0, nullptr);
		m_waitTimeout = EngineWaitTimeoutMs;
		m_paceEveryPass = true;
	} else {
		cursorWatcher = CreateThread(nullptr, 0, CursorWatcher, this, 0, nullptr);
		m_waitTimeout = HookWaitTimeoutMs;
		m_paceEveryPass = false;
	}

	while (m_looping && serverStopRequested == 0) {
		const DWORD waited = WaitForMultipleObjects(vncDesktop::EventCount, desktop->m_events, FALSE, m_waitTimeout);
		if (WaitForSingleObject(desktop->m_restartEvent, vncDesktopTimings::current().restartWaitMs) == WAIT_TIMEOUT) {
			m_looping = 0;
		}
		bool capture = false;
		switch (waited) {
		case WAIT_OBJECT_0 + vncDesktop::EventTimer:
		case WAIT_TIMEOUT:
			ResetEvent(desktop->m_events[vncDesktop::EventTimer]);
			capture = true;
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventScreenUpdate:
			ResetEvent(desktop->m_events[vncDesktop::EventScreenUpdate]);
			desktop->takeHookRegion(pendingRegion);
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventMouseUpdate:
			ResetEvent(desktop->m_events[vncDesktop::EventMouseUpdate]);
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventUser1:
			refreshCursor();
			ResetEvent(desktop->m_events[vncDesktop::EventUser1]);
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventUser2:
			// before the event is reset: every request logged before this line is served by this pass
			vnclog.Print(9, "%s: full screen update taken\n", LoopSignature);
			desktop->m_hookRegionBusy = 1;
			pendingRegion.assign_union(rfb::Region2D(desktop->m_screenRect));
			ResetEvent(desktop->m_events[vncDesktop::EventUser2]);
			desktop->m_hookRegionBusy = 0;
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventQuit:
			m_looping = 0;
			ResetEvent(desktop->m_events[vncDesktop::EventQuit]);
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventEngineScreen:
			ResetEvent(desktop->m_events[vncDesktop::EventEngineScreen]);
			ResetEvent(desktop->m_events[vncDesktop::EventTimer]);
			capture = true;
			break;
		case WAIT_OBJECT_0 + vncDesktop::EventEngineCursor:
			ResetEvent(desktop->m_events[vncDesktop::EventEngineCursor]);
			refreshCursor();
			break;
		case WAIT_FAILED:
			m_looping = 0;
			break;
		default:
			break;
		}
		if (waited == WAIT_FAILED) {
			break;
		}
		if (capture) {
			capturePass(waited, pendingRegion, localTracker, clippedTracker, hookListThread, pollCount, ultra2Tick);
		}
	}
	endLoop(hookListThread, cursorWatcher, engineWatcher);
	return nullptr;
}

void vncDesktopThread::capturePass(DWORD result, rfb::Region2D& pendingRegion, rfb::SimpleUpdateTracker& localTracker,
	rfb::ClippedUpdateTracker& clippedTracker, HANDLE& hookListThread, uint32_t& pollCount, DWORD& ultra2Tick)
{
	vncDesktop* desktop = m_desktop;
	ServerSettings& settings = serverSettings();
	const int maxCpu = settings.MaxCpu2;
	m_pacing.Adjust(maxCpu, pollCount, *m_meter);
	const DWORD passTick = GetTickCount();
	if (result == WAIT_TIMEOUT || result == WAIT_OBJECT_0 + vncDesktop::EventEngineScreen || m_paceEveryPass) {
		const uint32_t delay = m_pacing.DelayBefore(passTick);
		if (delay > 0) {
			Sleep(delay);
		}
	}
	if (desktop->EngineRunning() && desktop->m_driverInUse) {
		ReadEngineChanges(pendingRegion, clippedTracker);
	}
	if (desktop->m_hookSwitchWanted && !desktop->m_driverSwitchWanted) {
		desktop->PostHookControl(desktop->m_hookModeOn);
		if (desktop->m_hookModeOn) {
			desktop->m_previousCursor = nullptr;
		}
		desktop->m_hookSwitchWanted = 0;
	}
	if (!handle_display_change(hookListThread, pendingRegion, localTracker, clippedTracker)) {
		m_looping = 0;
		return;
	}
	desktop->m_ultraInUse = m_server->AnyClientUsesUltra() ? 1 : 0;
	desktop->m_ultra2InUse = m_server->AnyClientUsesUltra2() ? 1 : 0;

	omni_mutex_lock outer(desktop->m_updateLock);
	const LockOrder::UpdateLockHeld outerHeld;
	if (!m_server->AnyClientWantsUpdate() && m_firstPassDone) {
		return;
	}
	m_pacing.CaptureStarted(passTick);
	POINT position {};
	const bool moved = GetCursorPos(&position) && (position.x != m_lastCursorX || position.y != m_lastCursorY);
	if (moved) {
		m_lastCursorX = position.x;
		m_lastCursorY = position.y;
		m_server->UpdateCursorPos();
		refreshCursor();
	}
	bool copied = false;
	if (!desktop->m_driverInUse) {
		copied = desktop->CheckForegroundWindowMove(clippedTracker);
		if (!copied) {
			PollWindows(hookListThread, pendingRegion, pollCount, moved);
		}
	} else if (desktop->m_windowThreadReady && !desktop->m_notDefaultDesktop) {
		const bool turbo = settings.TurboMode != 0;
		desktop->m_buffer.SetCompareStep(moved ? (turbo ? CompareStepEngineMovedTurbo : CompareStepEngineMoved)
		                                       : (turbo ? CompareStepEngineTurbo : CompareStepEngine));
	} else {
		PollWindows(hookListThread, pendingRegion, pollCount, moved);
	}
	if (moved && !desktop->m_driverInUse) {
		pendingRegion.assign_union(shownCursorRect());
	}

	omni_mutex_lock inner(desktop->m_updateLock);
	const LockOrder::UpdateLockHeld innerHeld;
	if (m_pacing.lastCpuUsage < maxCpu / 2 && !desktop->m_driverInUse && !copied) {
		copied = desktop->CheckForegroundWindowMove(clippedTracker);
	}
	const bool engineRuns = desktop->EngineRunning() && desktop->m_driverInUse;
	traceGrab(pendingRegion);
	desktop->m_buffer.GrabRegion(pendingRegion, engineRuns, m_blitBeforeGrab);
	m_blitBeforeGrab = true;

	const uint32_t wanted = m_server->ViewerCursorShapes();
	if (wanted != m_viewerCursorShapes) {
		m_viewerCursorShapes = wanted;
		if (desktop->m_engine != nullptr) {
			wanted ? desktop->m_engine->hideCursor() : desktop->m_engine->showCursor();
		}
	}
	const bool engineDrawsCursor = desktop->m_driverInUse && desktop->m_windowThreadReady;
	if (wanted) {
		if (desktop->m_currentCursor != desktop->m_previousCursor || desktop->m_buffer.TakeCursorUpdateFlag()) {
			desktop->m_previousCursor = desktop->m_currentCursor;
			desktop->m_buffer.SetCursorShapeChanged();
			if (!engineDrawsCursor) {
				desktop->m_buffer.GrabMouse();
			}
			m_server->UpdateCursorPos();
			pendingRegion.assign_union(shownCursorRect());
			m_server->TriggerUpdate();
		}
	} else if (!engineDrawsCursor) {
		desktop->m_buffer.GrabMouse();
		if (moved) {
			m_server->UpdateCursorPos();
			pendingRegion.assign_union(shownCursorRect());
		}
	}

	const rfb::Region2D copiedRegion = localTracker.get_copied_region();
	rfb::UpdateInfo info;
	if (!copiedRegion.is_empty()) {
		localTracker.get_update(info);
		for (const rfb::Rect& rect : info.copied) {
			desktop->m_buffer.CopyRect(rect, info.copy_delta);
		}
	}
	rfb::Region2D checkRegion = pendingRegion.subtract(copiedRegion);
	if (copiedRegion.is_empty() || m_pacing.lastCpuUsage >= maxCpu / 2) {
		pendingRegion = copiedRegion;
	} else {
		// the edges of a copy are compared again next time: the window's shadow and frame move with it
		for (const rfb::Rect& rect : info.copied) {
			rfb::Rect grown(rect.left - CopyMargin, rect.top - CopyMargin, rect.right + CopyMargin, rect.bottom + CopyMargin);
			if (desktop->m_engine != nullptr) {
				grown = intersect(grown, desktop->m_screenRect);
			}
			pendingRegion.assign_union(rfb::Region2D(grown));
			rfb::Rect source(grown.left - info.copy_delta.x, grown.top - info.copy_delta.y,
				grown.right - info.copy_delta.x, grown.bottom - info.copy_delta.y);
			pendingRegion.assign_union(rfb::Region2D(intersect(source, desktop->m_screenRect)));
		}
	}

	rfb::Region2D changed;
	rfb::Region2D cached;
	if (!checkRegion.is_empty()) {
		if (desktop->m_engine != nullptr) {
			desktop->m_engine->lockFramebuffer();
		}
		bool fullCheck = false;
		if (desktop->m_ultra2InUse && GetTickCount() - ultra2Tick >= Ultra2FullCheckMs) {
			fullCheck = true;
			checkRegion.assign_union(rfb::Region2D(desktop->m_screenRect));
			ultra2Tick = GetTickCount();
		}
		desktop->m_buffer.CheckRegion(changed, cached, checkRegion, fullCheck);
		if (desktop->m_engine != nullptr) {
			desktop->m_engine->unlockFramebuffer();
		}
	}
	m_server->MarkClientsScreenReady();
	if (!m_firstPassDone) {
		m_server->SetDesktopReady(1);
		m_firstPassDone = true;
		desktop->m_requestedMonitor = desktop->m_requestedMonitor == vncDesktop::AllMonitors ? 1 : vncDesktop::AllMonitors;
	}
	clippedTracker.add_changed(changed);
	clippedTracker.add_cached(cached);
	localTracker.flush_update(m_server->GetChangeTracker());
	localTracker.clear();
}

void vncDesktopThread::endLoop(HANDLE& hookListThread, HANDLE& cursorWatcher, HANDLE& engineWatcher)
{
	m_server->KillAuthClients();
	m_looping = 0;
	hookWatcherStop = 1;
	waitAndClose(hookListThread);
	waitAndClose(engineWatcher);
	waitAndClose(cursorWatcher);
	m_desktop->SetBlockLocalInput(false);
	m_desktop->ApplyLocalInputLock();
	m_desktop->SetKeepDisplayOn(false);
	ReleaseModifierKeys();
	HWND blackScreen = FindWindowA(BlackScreenClass, nullptr);
	if (blackScreen != nullptr) {
		SendMessageA(blackScreen, WM_CLOSE, 0, 0);
	}
	desktopThreadRunning = 0;
	m_desktop->Shutdown();
}

void vncDesktopThread::traceGrab(const rfb::Region2D& pendingRegion)
{
	const rfb::Region2D shown = pendingRegion.intersect(rfb::Region2D(m_desktop->m_screenRect));
	rfb::RectVector rects;
	if (!shown.get_rects(rects, true, true)) {
		return;
	}
	int64_t pixels = 0;
	for (const rfb::Rect& rect : rects) {
		pixels += rect.area();
	}
	m_grabbedPixels += uint64_t(pixels);
	const rfb::Rect bounds = shown.get_bounding_rect();
	vnclog.Print(0, "%s: grab %lld pixels in %d rects within %d,%d,%d,%d, %llu in all\n", LoopSignature,
		static_cast<long long>(pixels), int(rects.size()), bounds.left, bounds.top, bounds.right, bounds.bottom,
		static_cast<unsigned long long>(m_grabbedPixels));
}

void vncDesktopThread::PollWindows(HANDLE& hookListThread, rfb::Region2D& pendingRegion, uint32_t& pollCount, bool moved)
{
	vncDesktop* desktop = m_desktop;
	ServerSettings& settings = serverSettings();
	// the ring library reports what was drawn: polling only when it reported nothing
	if (desktop->m_hookModeOn && desktop->RingHooksLoaded() && m_ipc.GetSharedRecord() != nullptr &&
		desktop->m_windowThreadReady) {
		if (hookListThread == nullptr) {
			hookListThread = CreateThread(nullptr, 0, HookRingWatcher, this, 0, nullptr);
		}
		if (ReadHookRects(pendingRegion, m_ipc, desktop->m_captureOrigin, desktop->m_screenRect)) {
			return;
		}
	}
	const DWORD now = GetTickCount();
	desktop->m_buffer.SetCompareStep(settings.TurboMode ? CompareStepPollingTurbo : CompareStepPolling);
	const bool windowReady = desktop->m_windowThreadReady != 0;
	if (moved) {
		desktop->m_pollGrid.Backoff(true);
		m_lastMoveTick = now;
	} else if ((settings.PollFullScreen || !windowReady) && int32_t(now - m_lastMoveTick) > int32_t(MoveQuietMs)) {
		++pollCount;
		const rfb::Rect extent = desktop->ShownExtent();
		if (InputDesktopSelected() == 2) {
			m_blitBeforeGrab = false;
		} else if (desktop->DetectChangesByGrid(pendingRegion, extent, 0, true)) {
			// the pass grabbed into the capture bitmap already
			m_blitBeforeGrab = false;
		}
		if (pollCount > FullScreenPollEvery) {
			pendingRegion.assign_union(rfb::Region2D(desktop->m_screenRect));
			pollCount = 0;
		}
	}
	// asking takes the viewers' input flag: asked once per pass, for both windows
	int inputSeen = -1;
	const auto inputAllowsPolling = [&] {
		if (!settings.OnlyPollOnEvent) {
			return true;
		}
		if (inputSeen < 0) {
			inputSeen = m_server->AnyClientSentInput() ? 1 : 0;
		}
		return inputSeen == 1;
	};
	HWND foreground = nullptr;
	if (settings.PollForeground || !windowReady) {
		foreground = GetForegroundWindow();
		if (foreground != nullptr && inputAllowsPolling()) {
			PollWindow(pendingRegion, foreground);
		}
		if (!settings.PollUnderCursor && windowReady) {
			return;
		}
	} else if (!settings.PollUnderCursor) {
		return;
	}
	POINT position;
	if (GetCursorPos(&position)) {
		HWND under = WindowFromPoint(position);
		if (under != nullptr && under != foreground && under != GetDesktopWindow() && inputAllowsPolling()) {
			PollWindow(pendingRegion, under);
		}
	}
}

void vncDesktopThread::PollWindow(rfb::Region2D& pendingRegion, HWND window)
{
	ServerSettings& settings = serverSettings();
	if (settings.OnlyPollConsole) {
		char name[ClassNameRoom] {};
		if (GetClassNameA(window, name, sizeof(name)) != 0 && strcmp(name, ConsoleClasses[0]) != 0 &&
			strcmp(name, ConsoleClasses[1]) != 0) {
			return;
		}
	}
	RECT rect;
	if (!GetWindowRect(window, &rect)) {
		return;
	}
	const rfb::Point& origin = m_desktop->m_captureOrigin;
	const rfb::Rect moved(rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y);
	const rfb::Rect clipped = intersect(moved, m_desktop->m_screenRect);
	if (!clipped.is_empty()) {
		pendingRegion.assign_union(rfb::Region2D(clipped));
	}
}
