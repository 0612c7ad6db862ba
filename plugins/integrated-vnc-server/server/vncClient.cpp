#include "vncClient.h"
#include "MouseSimulator.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncClientDesktop.h"
#include "LockOrder.h"
#include "vncClientThread.h"
#include "vncClientUpdateThread.h"
#include "vncServer.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t read16(const unsigned char* bytes)
{
	return uint16_t((bytes[0] << 8) | bytes[1]);
}

const char* peerText(const char* name)
{
	return name && name[0] ? name : "<unknown>";
}

} // namespace

void vncClient::ClientUpdateTracker::add_changed(const rfb::Region2D& region)
{
	rfb::SimpleUpdateTracker::add_changed(region);
	m_client->TriggerUpdateThread();
}

void vncClient::ClientUpdateTracker::add_cached(const rfb::Region2D& region)
{
	rfb::SimpleUpdateTracker::add_cached(region);
	m_client->TriggerUpdateThread();
}

void vncClient::ClientUpdateTracker::add_copied(const rfb::Region2D& dest, const rfb::Point& delta)
{
	rfb::SimpleUpdateTracker::add_copied(dest, delta);
	m_client->TriggerUpdateThread();
}

vncClient::vncClient() :
	m_updateTracker(this)
{
	std::memcpy(m_receivedVersion, NoVersion, std::strlen(NoVersion) + 1);
	vnclog.Print(9, VNCLOG_IN("vncClient::vncClient()", "vncClient() executing...\n"));
}

vncClient::~vncClient()
{
	m_running = false;
	// the removal has stopped it already; a client deleted without one (its Init failed) stops it here
	StopUpdateThread();
	vnclog.Print(9, VNCLOG_IN("virtual vncClient::~vncClient()", "~vncClient() executing...\n"));
	if (m_socket) {
		vnclog.Print(9, VNCLOG_IN("virtual vncClient::~vncClient()", "deleting socket\n"));
		delete m_socket;
		m_socket = nullptr;
	}
	SetCursorSimulationOff(true);
}

BOOL vncClient::Init(vncServer* server, VSocket* socket, BOOL preAuthenticated, BOOL shared, vncClientId id)
{
	m_server = server;
	m_socket = socket;
	// GetPeerName's text lives until the socket's next address query: both copies are taken now
	m_peerName = peerText(socket->GetPeerName());
	m_peerNameSecond = m_peerName;
	m_id = id;
	// the update thread, started once the viewer is admitted, runs while this holds
	m_running = true;

	m_thread = new vncClientThread;
	if (m_thread->Init(this, server, socket, preAuthenticated, shared) == FALSE) {
		// never started: the thread object is still ours
		delete m_thread;
		m_thread = nullptr;
		return FALSE;
	}
	return TRUE;
}

void vncClient::Kill(bool keepObject)
{
	vnclog.Print(5, VNCLOG_IN("virtual void vncClient::Kill(bool)", "client Kill() called"));
	if (keepObject) {
		m_keepObject = true;
	}
	if (m_socket) {
		m_socket->Close();
	}
}

BOOL vncClient::SetDesktop(vncClientDesktop* desktop)
{
	m_desktop = desktop;
	if (desktop == nullptr) {
		return FALSE;
	}
	return m_encodemgr.AttachBuffer(desktop->Buffer()) && m_encodemgr.CheckBuffer() ? TRUE : FALSE;
}

omni_mutex* vncClient::GetUpdateLock()
{
	return m_desktop ? &m_desktop->UpdateLock() : nullptr;
}

void vncClient::DisableProtocol()
{
	auto* lock = GetUpdateLock();
	// a thread that holds the update lock already takes it no deeper: the wait for the update thread's
	// park gives it back once, and only a lock held once is then free
	if (lock == nullptr || LockOrder::updateLockHeld()) {
		DisableProtocol_no_mutex();
		return;
	}
	omni_mutex_lock locker(*lock);
	const LockOrder::UpdateLockHeld held;
	DisableProtocol_no_mutex();
}

void vncClient::EnableProtocol()
{
	auto* lock = GetUpdateLock();
	if (lock == nullptr || LockOrder::updateLockHeld()) {
		enableProtocol("virtual void vncClient::EnableProtocol()");
		return;
	}
	omni_mutex_lock locker(*lock);
	const LockOrder::UpdateLockHeld held;
	enableProtocol("virtual void vncClient::EnableProtocol()");
}

void vncClient::DisableProtocol_no_mutex()
{
	// the update thread, once it exists, is parked here before the count leaves 0
	if (m_disabledCount++ == 0 && m_updateThread != nullptr && m_updateThread->EnableUpdates(FALSE) == false) {
		// an update may still be under way: the change the caller is about to make must not meet it
		vnclog.Print(3, VNCLOG_IN("virtual void vncClient::DisableProtocol_no_mutex()",
								  "the update thread did not stop in time: closing the connection\n"));
		Kill(false);
	}
}

void vncClient::EnableProtocol_no_mutex()
{
	enableProtocol("virtual void vncClient::EnableProtocol_no_mutex()");
}

void vncClient::enableProtocol(const char* signature)
{
	if (m_disabledCount > 0) {
		if (--m_disabledCount == 0 && m_updateThread != nullptr) {
			m_updateThread->EnableUpdates(TRUE);
		}
		return;
	}
	vnclog.Print(5, "%s: protocol enabled too many times!\n", signature);
	if (m_socket) {
		m_socket->Close();
	}
}

void vncClient::UpdateLocalFormat(bool lock)
{
	lock ? DisableProtocol() : DisableProtocol_no_mutex();
	vnclog.Print(5, VNCLOG_IN("virtual void vncClient::UpdateLocalFormat(bool)", "updating local pixel format\n"));
	if (m_encodemgr.GetEncoder() && m_encodemgr.CheckBuffer()) {
		m_encodemgr.RefreshScreenFormat();
	}
	lock ? EnableProtocol() : EnableProtocol_no_mutex();
}

void vncClient::UpdatePalette(bool lock)
{
	if (lock) {
		// waits for an update in progress
		if (auto* updateLock = GetUpdateLock()) {
			updateLock->lock();
			updateLock->unlock();
		}
	}
	m_formatChanged = true;
}

BOOL vncClient::SetNewSWSize(long width, long height, BOOL desktopResized)
{
	if (m_useNewSWSize == false) {
		return FALSE;
	}
	DisableProtocol_no_mutex();
	vnclog.Print(5, VNCLOG_IN("virtual BOOL vncClient::SetNewSWSize(long int, long int, BOOL)",
							  "updating local pixel format and buffer size\n"));
	if (m_encodemgr.GetEncoder() && m_encodemgr.CheckBuffer()) {
		m_encodemgr.RefreshScreenFormat();
	}
	m_formatChanged = true;
	if (desktopResized) {
		m_encodemgr.SetEncoding(0, true);
	}
	m_newSizePending = true;
	m_newWidth = width;
	m_newHeight = height;
	EnableProtocol_no_mutex();
	return TRUE;
}

void vncClient::SetPointerControl(bool hasControl)
{
	m_pointerControl = hasControl;
	SetCursorSimulationOff(hasControl);
}

void vncClient::SetCursorSimulationOff(bool off)
{
	std::lock_guard<std::mutex> locker(m_simulatorLock);
	if (m_simulator) {
		m_simulator->Stop();
		m_simulator.reset();
	}
	if (off == false) {
		m_simulator = std::make_unique<MouseSimulator>();
		m_simulator->Start(GetModuleHandleA(nullptr));
		m_simulatedX = 0;
		m_simulatedY = 0;
	}
}

bool vncClient::RepaintSimulatedCursor(int x, int y)
{
	std::lock_guard<std::mutex> locker(m_simulatorLock);
	if (m_simulator == nullptr) {
		return false;
	}
	m_simulator->Repaint(x, y);
	m_simulatedX = x;
	m_simulatedY = y;
	return true;
}

int vncClient::SimulatedCursor(int& x, int& y)
{
	std::lock_guard<std::mutex> locker(m_simulatorLock);
	x = m_simulatedX;
	y = m_simulatedY;
	return m_simulator ? m_simulator->slot() : -1;
}

void vncClient::SetMonitorOffset(int x, int y)
{
	m_monitorOffsetX = x;
	m_monitorOffsetY = y;
	m_encodemgr.SetMonitorOffset(x, y);
}

void vncClient::SetDesktopOrigin(int x, int y, bool singleMonitor)
{
	m_originX = x;
	m_originY = y;
	m_singleMonitor = singleMonitor;
}

void vncClient::SetCacheEnabled(bool enabled)
{
	m_cacheEnabled = enabled;
	m_encodemgr.EnableCache(enabled);
	if (m_desktop) {
		m_desktop->EnableCache(enabled);
	}
}

BOOL vncClient::HandleUpdateRequest(const unsigned char* message)
{
	auto* desktop = m_desktop;
	if (desktop == nullptr) {
		return FALSE;
	}
	const bool incremental = message[1] != 0;
	const int64_t x = read16(message + 2);
	const int64_t y = read16(message + 4);
	const int64_t w = read16(message + 6);
	const int64_t h = read16(message + 8);

	m_screenRect = desktop->GetScaledRect();
	const int64_t scale = std::max<unsigned>(m_scale, 1);
	const int64_t viewLeft = (int64_t(m_screenRect.left) + m_monitorOffsetX) * scale;
	const int64_t viewTop = (int64_t(m_screenRect.top) + m_monitorOffsetY) * scale;
	const int64_t viewRight = viewLeft + int64_t(m_screenRect.width()) * scale;
	const int64_t viewBottom = viewTop + int64_t(m_screenRect.height()) * scale;
	const rfb::Rect view{int32_t(viewLeft), int32_t(viewTop), int32_t(viewRight), int32_t(viewBottom)};

	rfb::Rect wanted = view;
	if (incremental == false || m_firstRequest) {
		if (incremental == false && m_useExtDesktopSize && m_extDesktopSizeAllowed) {
			m_newSizePending = true;
		}
		if (view.is_empty()) {
			return FALSE;
		}
		m_updateTracker.add_changed(rfb::Region2D(view));
		desktop->RequestFullScreenUpdate();
		if (incremental == false) {
			// after the request: a capture pass that logs taking a request later serves this one
			vnclog.Print(9, VNCLOG_IN("BOOL vncClient::HandleUpdateRequest(const unsigned char*)",
				"full screen update requested for %lld,%lld %lldx%lld\n"), static_cast<long long>(x),
				static_cast<long long>(y), static_cast<long long>(w), static_cast<long long>(h));
		}
		if (incremental) {
			m_firstRequest = false;
		}
	} else {
		const int64_t left = (x + m_monitorOffsetX) * scale;
		const int64_t top = (y + m_monitorOffsetY) * scale;
		wanted = rfb::Rect(int32_t(std::max(left, viewLeft)), int32_t(std::max(top, viewTop)),
						   int32_t(std::min(left + w * scale, viewRight)), int32_t(std::min(top + h * scale, viewBottom)));
		if (wanted.is_empty()) {
			return FALSE;
		}
	}
	m_incrRgn.assign_union(rfb::Region2D(wanted));
	desktop->WakeCaptureLoop();
	TriggerUpdateThread();
	return TRUE;
}

void vncClient::ClearUpdateTracker()
{
	m_updateTracker.clear();
}

void vncClient::WakeCaptureLoop()
{
	if (auto* desktop = m_desktop) {
		desktop->WakeCaptureLoop();
	}
}

void vncClient::UpdateCursorPos()
{
	auto* desktop = m_desktop;
	auto* lock = GetUpdateLock();
	if (desktop == nullptr || lock == nullptr) {
		return;
	}
	rfb::Rect shown = desktop->GetShownScreenRect();
	const int dx = m_originX + m_monitorOffsetX;
	const int dy = m_originY + m_monitorOffsetY;
	shown = rfb::Rect(shown.left + dx, shown.top + dy, shown.right + dx, shown.bottom + dy);
	POINT cursor;
	if (GetCursorPos(&cursor) == FALSE || cursor.x < shown.left || cursor.x >= shown.right ||
		cursor.y < shown.top || cursor.y >= shown.bottom) {
		return;
	}
	if (m_cursorMoved == false && m_cursorShapeInUse == false) {
		omni_mutex_lock locker(*lock);
		m_cursorMoved = true;
	}
	if (m_pointerPosition && m_cursorPosPending == false) {
		if (GetCursorPos(&cursor) == FALSE) {
			return;
		}
		const int x = cursor.x - m_originX - m_monitorOffsetX;
		const int y = cursor.y - m_originY - m_monitorOffsetY;
		if (x != m_cursorX || y != m_cursorY) {
			omni_mutex_lock locker(*lock);
			m_cursorPosPending = true;
			m_cursorX = x;
			m_cursorY = y;
			TriggerUpdateThread();
		}
	}
}

void vncClient::SetReceivedVersion(const char (*version)[VersionSize + 1])
{
	if (version == nullptr) {
		std::memcpy(m_receivedVersion, NoVersion, std::strlen(NoVersion) + 1);
		return;
	}
	std::memcpy(m_receivedVersion, *version, VersionSize);
	m_receivedVersion[VersionSize] = 0;
}

void vncClient::SetConnectionDetails(const char* name, const char* host, int port, BOOL final)
{
	m_connectName = name ? name : "";
	m_connectHost = host ? host : "";
	m_connectPort = port;
	m_connectFinal = final;
}
