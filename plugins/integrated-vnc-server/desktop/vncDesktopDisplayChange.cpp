// The capture loop's check that the desktop still matches the screen, and the geometry of what is shown.
#include "LockOrder.h"
#include "ScreenCapture.h"
#include "VNCLog.h"
#include "desktopSelector.h"
#include "vncDesktop.h"
#include "vncDesktopThread.h"
#include "vncServer.h"

#include <cstring>

namespace {

constexpr char Signature[] = "bool vncDesktopThread::handle_display_change(void*&, rfb::Region2D&, "
							 "rfb::SimpleUpdateTracker&, rfb::ClippedUpdateTracker&)";
constexpr DWORD ViewerInitPauseMs = 30;
// the area a viewer sees while the input desktop cannot be reached in application mode
const rfb::Rect UnreachableNotice(0, 0, 300, 120);

// the input desktop's state at the previous check
unsigned lastInputDesktopState = 0;

} // namespace

bool vncDesktopThread::handle_display_change(HANDLE& hookListThread, rfb::Region2D& pendingRegion,
	rfb::SimpleUpdateTracker& localTracker, rfb::ClippedUpdateTracker& clippedTracker)
{
	vncDesktop* desktop = m_desktop;
	const unsigned state = InputDesktopSelected();
	bool returnedFromApplication = false;
	if (state == 2) {
		pendingRegion.assign_union(rfb::Region2D(UnreachableNotice));
	}
	if (state == 1 && lastInputDesktopState == 2) {
		desktop->m_displayChanged = 1;
		lastInputDesktopState = 1;
		returnedFromApplication = true;
	} else {
		lastInputDesktopState = state;
	}
	const bool notOnInput = InputDesktopSelected() == 0;
	if (!returnedFromApplication) {
		const bool act = desktop->m_displayChanged || notOnInput || desktop->m_driverSwitchWanted ||
						 (desktop->m_multiMonitorWanted != 0) != desktop->m_buffer.IsMultiMonitor() ||
						 desktop->m_requestedMonitor != desktop->m_currentMonitor;
		if (!act) {
			return true;
		}
	}
	if (!m_server->AllClientsProtocolReady()) {
		Sleep(ViewerInitPauseMs);
		vnclog.Print(5, "%s: Wait for viewer init \n", Signature);
	}
	if (desktop->m_displayChanged) {
		vnclog.Print(5, "%s: ++++Screensize changed \n", Signature);
	}
	if (desktop->m_driverSwitchWanted) {
		vnclog.Print(5, "%s: m_hookswitch \n", Signature);
	}
	if ((desktop->m_multiMonitorWanted != 0) != desktop->m_buffer.IsMultiMonitor()) {
		vnclog.Print(5, "%s: desktop switch %i %i \n", Signature, int(desktop->m_multiMonitorWanted),
			int(desktop->m_buffer.IsMultiMonitor()));
	}
	if (notOnInput) {
		vnclog.Print(5, "%s: ++++InputDesktopSelected \n", Signature);
	}
	if (m_viewerCursorShapes) {
		m_server->TriggerUpdate();
	}

	omni_mutex_lock locker(desktop->m_updateLock);
	const LockOrder::UpdateLockHeld held;
	m_server->ClearUpdateTracker();
	pendingRegion.clear();
	localTracker.clear();
	const uint16_t savedWidth = desktop->m_screenInfo.framebufferWidth;
	const uint16_t savedHeight = desktop->m_screenInfo.framebufferHeight;
	const rfbPixelFormat savedFormat = desktop->m_screenInfo.format;
	desktop->m_cursorRect = rfb::Rect();

	bool monitorChanged = false;
	if ((desktop->m_multiMonitorWanted != 0) != desktop->m_buffer.IsMultiMonitor()) {
		desktop->EnumerateMonitors();
		desktop->m_multiMonitorWanted = desktop->m_buffer.IsMultiMonitor() ? 1 : 0;
		const uint8_t allShown = desktop->m_multiMonitorWanted && desktop->m_monitorCount > 1 ? 1 : 0;
		monitorChanged = allShown != desktop->m_allMonitorsShown;
		desktop->m_allMonitorsShown = allShown;
		if (monitorChanged) {
			desktop->m_requestedMonitor = desktop->m_currentMonitor;
		}
	} else if (desktop->m_requestedMonitor != desktop->m_currentMonitor) {
		monitorChanged = desktop->m_requestedMonitor != vncDesktop::AllMonitors;
		desktop->m_requestedMonitor = desktop->m_currentMonitor;
	}

	if (desktop->m_displayChanged || InputDesktopSelected() == 0 || desktop->m_driverSwitchWanted ||
		(monitorChanged && desktop->m_engine == nullptr)) {
		vnclog.Print(5, "%s: m_desktop->Shutdown", Signature);
		if (!desktop->Shutdown()) {
			vnclog.Print(5, "%s: Shutdown KillAuthClients\n", Signature);
			m_server->KillAuthClients();
			return false;
		}
		const uint32_t driverWasInUse = desktop->m_driverInUse;
		Sleep(vncDesktopTimings::current().restartPauseMs);
		vnclog.Print(5, "%s: m_desktop->Startup", Signature);
		if (desktop->Startup() != 0) {
			vnclog.Print(5, "%s: Startup KillAuthClients\n", Signature);
			m_server->KillAuthClients();
			SetEvent(desktop->m_restartEvent);
			return false;
		}
		if (desktop->m_engine != nullptr) {
			m_viewerCursorShapes ? desktop->m_engine->hideCursor() : desktop->m_engine->showCursor();
		}
		m_server->SetDesktopOrigin(desktop->m_captureOrigin.x, desktop->m_captureOrigin.y, desktop->m_monitorCount == 1);
		if (driverWasInUse && desktop->m_engine == nullptr) {
			vnclog.Print(5, "%s: m_videodriver == NULL \n", Signature);
			desktop->SethookMechanism(0, 0);
		}
		hookWatcherStop = 1;
		vnclog.Print(5, "%s: threadHandle \n", Signature);
		if (hookListThread != nullptr) {
			WaitForSingleObject(hookListThread, INFINITE);
			CloseHandle(hookListThread);
			hookWatcherStop = 0;
			hookListThread = nullptr;
		}
		vnclog.Print(5, "%s: threadHandle2 \n", Signature);
		monitorChanged = false;
	}

	if (desktop->m_screenInfo.framebufferWidth != savedWidth || desktop->m_screenInfo.framebufferHeight != savedHeight) {
		desktop->m_dpiChanged = 1;
		vnclog.Print(9, "%s: SCR: new screen format %dx%dx%d\n", Signature, int(desktop->m_screenInfo.framebufferWidth),
			int(desktop->m_screenInfo.framebufferHeight), int(desktop->m_screenInfo.format.bitsPerPixel));
	}
	desktop->m_displayChanged = 0;
	desktop->m_driverSwitchWanted = 0;
	desktop->m_hookSwitchWanted = desktop->m_hookModeOn;

	int32_t width = 0;
	int32_t height = 0;
	bool monitorGeometry = false;
	if (desktop->m_dpiChanged) {
		vnclog.Print(5, "%s: Size changed\n", Signature);
		POINT position {};
		GetCursorPos(&position);
		const int32_t x = position.x - desktop->m_captureOrigin.x;
		const int32_t y = position.y - desktop->m_captureOrigin.y;
		desktop->m_cursorRect = rfb::Rect(x, y, x + GetSystemMetrics(SM_CXCURSOR), y + GetSystemMetrics(SM_CYCURSOR));
		m_server->SetMonitorOffset(desktop->m_monitorOffset.x, desktop->m_monitorOffset.y);
		clippedTracker.set_clip_region(rfb::Region2D(desktop->m_screenRect));
		desktop->m_buffer.ResetCache();
		monitorGeometry = true;
	} else if (monitorChanged) {
		monitorGeometry = true;
	}
	if (monitorGeometry) {
		if (desktop->m_engine == nullptr) {
			monitorChanged = true;
		} else {
			const vncMonitor& all = desktop->m_monitors[vncDesktop::AllMonitors];
			if (desktop->m_allMonitorsShown) {
				vnclog.Print(9, "%s: Request Monitor %d\n", Signature, desktop->m_currentMonitor);
				desktop->m_monitorOffset = rfb::Point(0, 0);
				m_server->SetMonitorOffset(0, 0);
				width = all.width;
				height = all.height;
				desktop->m_screenRect = rfb::Rect(0, 0, width, height);
				desktop->m_captureOrigin = rfb::Point(all.x, all.y);
				m_server->SetDesktopOrigin(all.x, all.y, desktop->m_monitorCount == 1);
			} else {
				const vncMonitor& m = desktop->m_monitors[desktop->m_currentMonitor];
				desktop->m_monitorOffset = rfb::Point(m.x - all.x, m.y - all.y);
				m_server->SetMonitorOffset(desktop->m_monitorOffset.x, desktop->m_monitorOffset.y);
				desktop->m_captureOrigin = rfb::Point(m.x, m.y);
				m_server->SetDesktopOrigin(m.x, m.y, desktop->m_monitorCount == 1);
				desktop->m_screenRect = rfb::Rect(desktop->m_monitorOffset.x, desktop->m_monitorOffset.y,
					desktop->m_monitorOffset.x + m.width, desktop->m_monitorOffset.y + m.height);
				width = m.width;
				height = m.height;
			}
			vnclog.Print(9, "%s: Monitor %d: width = %d height = %d\n", Signature, desktop->m_currentMonitor, width, height);
			const rfb::Rect& r = desktop->m_screenRect;
			vnclog.Print(5, "%s: ***********###############************ %i %i %i %i %i %i\n", Signature,
				desktop->m_monitorOffset.x, desktop->m_monitorOffset.y, r.left, r.top, r.right, r.bottom);
			pendingRegion.assign_union(rfb::Region2D(r));
			clippedTracker.set_clip_region(rfb::Region2D(r));
			desktop->m_buffer.ResetCache();
			desktop->m_buffer.ClearBack();
			monitorChanged = true;
		}
	}
	InvalidateRect(nullptr, nullptr, TRUE);
	pendingRegion.assign_union(rfb::Region2D(desktop->m_screenRect));
	// the viewers' queued changes were dropped above, while the comparison copy still holds them: the whole
	// screen must compare as changed, or a request that waited for them stays unanswered on a still screen
	desktop->m_buffer.ClearBack();
	if (std::memcmp(&desktop->m_screenInfo.format, &savedFormat, sizeof(savedFormat)) != 0) {
		vnclog.Print(5, "%s: Format changed\n", Signature);
		m_server->UpdatePalette(false);
		m_server->UpdateLocalFormat(true);
	}
	if (desktop->m_dpiChanged) {
		desktop->m_dpiChanged = 0;
		if (desktop->m_engine == nullptr) {
			const int index = desktop->m_currentMonitor == vncDesktop::AllMonitors ? vncDesktop::AllMonitors
			                                                                       : desktop->m_currentMonitor;
			const vncMonitor& m = desktop->m_monitors[index];
			width = m.width;
			height = m.height;
			desktop->m_captureOrigin = rfb::Point(m.x, m.y);
		}
		m_server->SetNewSWSize(width, height, false);
		m_server->SetDesktopOrigin(desktop->m_captureOrigin.x, desktop->m_captureOrigin.y, desktop->m_monitorCount == 1);
	} else if (monitorChanged && desktop->m_engine != nullptr) {
		m_server->SetNewSWSize(width, height, true);
	}
	return true;
}

rfb::Rect vncDesktop::ShownExtent()
{
	if (m_engine == nullptr) {
		m_monitorOffset = rfb::Point(0, 0);
		return rfb::Rect(0, 0, m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
	}
	if (m_allMonitorsShown) {
		if (m_monitorCount == 2) {
			return rfb::Rect(0, 0, m_screenRect.right, m_screenRect.bottom);
		}
		const vncMonitor& m = m_monitorCount == 3 ? m_monitors[AllMonitors] : m_monitors[0];
		return rfb::Rect(0, 0, m.width, m.height);
	}
	const vncMonitor& m = m_monitors[m_currentMonitor];
	return rfb::Rect(0, 0, m.width, m.height);
}
