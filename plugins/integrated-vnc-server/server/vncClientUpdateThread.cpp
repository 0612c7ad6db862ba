#include "vncClientUpdateThread.h"
#include "LockOrder.h"
#include "ServerSettings.h"
#include "TestTimeout.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncClient.h"
#include "vncClientDesktop.h"
#include "vncDesktopThread.h"

#include "SimpleUpdateTracker.h"

#include <QtGlobal>

#include <algorithm>

#define INIT_SIGNATURE "BOOL vncClientUpdateThread::Init(vncClient*)"
#define ENABLE_SIGNATURE "void vncClientUpdateThread::EnableUpdates(BOOL)"
#define RUN_SIGNATURE "virtual void* vncClientUpdateThread::run_undetached(void*)"

namespace {

constexpr int MaxCpuContinuous = 100;
constexpr uint8_t ResizeMessage = 4;
constexpr uint8_t PalmResizeMessage = 15;

void put16(uint8_t* bytes, int value)
{
	bytes[0] = uint8_t(value >> 8);
	bytes[1] = uint8_t(value);
}

bool meets(const rfb::Region2D& requested, const rfb::Region2D& region)
{
	return region.is_empty() == false && requested.intersect(region).is_empty() == false;
}

rfb::Rect clipped(const rfb::Rect& rect, const rfb::Rect& bounds)
{
	const rfb::Rect r(std::max(rect.left, bounds.left), std::max(rect.top, bounds.top),
					  std::min(rect.right, bounds.right), std::min(rect.bottom, bounds.bottom));
	return r.is_empty() ? rfb::Rect() : r;
}

} // namespace

vncClientUpdateThread::vncClientUpdateThread() :
	omni_thread(nullptr, PRIORITY_NORMAL)
{
}

vncClientUpdateThread::~vncClientUpdateThread() = default;

BOOL vncClientUpdateThread::Init(vncClient* client)
{
	vnclog.Print(9, VNCLOG_IN(INIT_SIGNATURE, "init update thread\n"));
	m_client = client;
	omni_mutex* lock = client->GetUpdateLock();
	if (lock == nullptr) {
		return FALSE;
	}
	omni_mutex_lock locker(*lock);
	m_wake = std::make_unique<omni_condition>(lock);
	m_park = std::make_unique<omni_condition>(lock);
	m_active = true;
	m_enabled = client->m_disabledCount == 0;
	try {
		start_undetached();
	} catch (...) {
		return FALSE;
	}
	return TRUE;
}

void vncClientUpdateThread::Wake()
{
	m_wake->signal();
}

bool vncClientUpdateThread::EnableUpdates(BOOL enable)
{
	m_enabled = enable != FALSE;
	m_wake->signal();
	// a thread that has ended parks no more: nothing of it can overlap the caller's change
	if (m_ended) {
		return true;
	}
	const int limit = TestTimeout::milliseconds("IVNC_UPDATE_PARK", ParkWaitLimit);
	unsigned long seconds = 0;
	unsigned long nanoseconds = 0;
	omni_thread::get_time(&seconds, &nanoseconds, unsigned(limit / 1000), unsigned(limit % 1000) * 1000000u);
	if (m_park->timedwait(seconds, nanoseconds) == 0 && m_ended == false) {
		vnclog.Print(9, VNCLOG_IN(ENABLE_SIGNATURE, "wait timeout\n"));
		return false;
	}
	return true;
}

void vncClientUpdateThread::Kill()
{
	omni_mutex* lock = m_client->GetUpdateLock();
	omni_mutex_lock locker(*lock);
	m_active = false;
	m_wake->signal();
}

bool vncClientUpdateThread::workPending(bool firstPass) const
{
	const vncClient& client = *m_client;
	const rfb::Region2D& requested = client.m_incrRgn;
	const auto& tracker = client.m_updateTracker;
	if (requested.is_empty() == false &&
		(meets(requested, tracker.get_changed_region()) || meets(requested, tracker.get_copied_region()) ||
		 meets(requested, tracker.get_cached_region()))) {
		return true;
	}
	if (client.m_cursorPosPending) {
		return true;
	}
	if (firstPass) {
		return false;
	}
	if ((client.m_xCursorShapes || client.m_richCursorShapes) && client.m_desktop &&
		client.m_desktop->CursorShapeGeneration() != client.m_cursorShapeSent) {
		return true;
	}
	return client.m_newSizePending;
}

bool vncClientUpdateThread::waitForWork()
{
	while (true) {
		if (m_active == false) {
			return false;
		}
		if (m_enabled && workPending(m_firstPass) && screenReady()) {
			return true;
		}
		m_park->broadcast();
		unsigned long seconds = 0;
		unsigned long nanoseconds = 0;
		omni_thread::get_time(&seconds, &nanoseconds, IdleWaitSeconds, 0);
		if (m_firstPass) {
			// the first pass ends with the first wake; a time-out only looks at the work again
			if (m_wake->timedwait(seconds, nanoseconds) != 0) {
				m_firstPass = false;
			}
			continue;
		}
		if (m_client->m_running == false) {
			return false;
		}
		if (m_wake->timedwait(seconds, nanoseconds) == 0) {
			// nothing for a while: the capture loop runs at least this often while a viewer waits, and the
			// work is looked at again before the next wait
			m_client->WakeCaptureLoop();
			if (desktopThreadRunning == 0) {
				return false;
			}
		}
	}
}

bool vncClientUpdateThread::screenReady() const
{
	const vncClient& client = *m_client;
	if (client.m_desktop == nullptr) {
		return false;
	}
	vncScreenInfo current;
	client.m_desktop->Buffer()->GetDisplayInfo(current);
	const vncScreenInfo& encoded = client.m_encodemgr.GetScreenInfo();
	return current.framebufferWidth == encoded.framebufferWidth &&
		   current.framebufferHeight == encoded.framebufferHeight &&
		   current.format.bitsPerPixel == encoded.format.bitsPerPixel && client.m_screenReady;
}

void vncClientUpdateThread::sendSizeChange()
{
	// as every framebuffer message: under the update lock, so that no other writer interleaves
	if (LockOrder::enforced() && LockOrder::updateLockHeld() == false) {
		qFatal("%s: a resize message is sent without the update lock", RUN_SIGNATURE);
	}
	vncClient& client = *m_client;
	vncClientDesktop& desktop = *client.m_desktop;
	const rfb::Rect scaled = desktop.GetScaledRect();
	if (client.m_palmScale) {
		const rfb::Rect screen = desktop.GetScreenRect();
		uint8_t message[12] = {PalmResizeMessage, 0};
		put16(message + 2, screen.width());
		put16(message + 4, screen.height());
		put16(message + 6, scaled.width());
		put16(message + 8, scaled.height());
		client.m_socket->SendExact(reinterpret_cast<const char*>(message), sizeof(message), PalmResizeMessage);
	} else {
		uint8_t message[6] = {ResizeMessage, 0};
		put16(message + 2, scaled.width());
		put16(message + 4, scaled.height());
		client.m_socket->SendExact(reinterpret_cast<const char*>(message), sizeof(message), ResizeMessage);
		client.m_screenRect = scaled;
		client.m_scale = desktop.GetScale();
	}
	desktop.Buffer()->ResetCache();
	client.m_scaleChanged = false;
	client.m_palmScale = false;
}

void vncClientUpdateThread::sendBatch(rfb::SimpleUpdateTracker& batch, rfb::Region2D& clip)
{
	vncClient& client = *m_client;
	vncClientDesktop& desktop = *client.m_desktop;
	clip = client.m_incrRgn;
	client.m_incrRgn.clear();
	if (client.m_scaleChanged) {
		sendSizeChange();
	}
	const bool formatChanged = client.m_formatChanged.exchange(false);
	client.m_updateTracker.flush_update(batch, clip);
	const uint32_t shapes = desktop.CursorShapeGeneration();
	if (shapes != client.m_cursorShapeSent) {
		client.m_cursorShapeSent = shapes;
		client.m_cursorShapePending = true;
	}
	if (client.m_cursorShapePending == false && client.m_cursorShapeInUse == false && client.m_cursorMoved) {
		// the cursor drawn into the framebuffer is refreshed at its old and its new place
		const rfb::Rect screen = desktop.GetScreenRect();
		const rfb::Rect old = clipped(client.m_lastCursorRect, screen);
		if (old.is_empty() == false) {
			batch.add_changed(rfb::Region2D(old));
		}
		client.m_lastCursorRect = desktop.GetCursorRect();
		const rfb::Rect now = clipped(client.m_lastCursorRect, screen);
		if (now.is_empty() == false) {
			batch.add_changed(rfb::Region2D(now));
		}
		client.m_cursorMoved = false;
	}
	if (formatChanged) {
		client.SendPalette();
	}
	if (screenReady() == false) {
		// the batch waits in the client's tracker until the encoder manager is set up for the new
		// framebuffer: kept here, no request would ever meet it again
		batch.flush_update(client.m_updateTracker);
		batch.clear();
		return;
	}
	client.m_continuousUpdate = serverSettings().MaxCpu2 == MaxCpuContinuous;
	if (client.SendUpdate(batch)) {
		clip.clear();
	}
	client.m_continuousUpdate = false;
}

void* vncClientUpdateThread::run_undetached(void*)
{
	rfb::SimpleUpdateTracker batch(true);
	rfb::Region2D clip;
	m_firstPass = true;
	vnclog.Print(9, VNCLOG_IN(RUN_SIGNATURE, "starting update thread\n"));
	omni_mutex& lock = *m_client->GetUpdateLock();
	while (desktopThreadRunning != 0 && m_client->m_running) {
		{
			omni_mutex_lock locker(lock);
			const LockOrder::UpdateLockHeld held;
			// a batch that was not sent leaves its request standing
			m_client->m_incrRgn.assign_union(clip);
			if (waitForWork() == false) {
				break;
			}
			sendBatch(batch, clip);
		}
		Sleep(0);
	}
	omni_mutex_lock locker(lock);
	m_ended = true;
	// a caller waiting for the park goes on
	m_park->broadcast();
	return nullptr;
}
