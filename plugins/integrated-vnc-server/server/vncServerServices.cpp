// The server's services for the desktop side: questions asked of every authorised client, news handed to
// each, the change tracker that fans changes out, and the capture settings a failed engine start changes.
#include "LockOrder.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "vncClient.h"
#include "vncServer.h"

bool vncServer::AnyClientWantsUpdate()
{
	// each client's answer is given under its update lock, which the capture thread holds already
	LockOrder::expectUpdateLockHeld("vncServer::AnyClientWantsUpdate");
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (m_clients.client(id)->WantsUpdate()) {
			return true;
		}
	}
	return false;
}

bool vncServer::AnyClientSentInput()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (m_clients.client(id)->TakeRemoteInputFlag()) {
			return true;
		}
	}
	return false;
}

bool vncServer::AnyClientUsesUltra()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (m_clients.client(id)->UsesUltraEncoding()) {
			return true;
		}
	}
	return false;
}

bool vncServer::AnyClientUsesUltra2()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (m_clients.client(id)->UsesUltra2Encoding()) {
			return true;
		}
	}
	return false;
}

bool vncServer::AnyClientUsesEncoder()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (m_clients.client(id)->UsesNonRawEncoding()) {
			return true;
		}
	}
	return false;
}

bool vncServer::AllClientsProtocolReady()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		if (!m_clients.client(id)->IsProtocolReady()) {
			return false;
		}
	}
	return true;
}

bool vncServer::AnyClientWantsAllMonitors()
{
	// no viewer message asks for all monitors
	return false;
}

void vncServer::MarkClientsScreenReady()
{
	// under the clients lock like every walk: the capture thread holds the update lock first, the order
	// all walks keep
	forEachAuthorisedClient([](vncClient& client) { client.SetScreenReady(); });
}

void vncServer::SetNewSWSize(long width, long height, bool desktopResized)
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : std::vector<vncClientId>(m_clients.authorised())) {
		if (m_clients.client(id)->SetNewSWSize(width, height, desktopResized ? TRUE : FALSE) == FALSE) {
			vnclog.Print(9, VNCLOG_IN("virtual void vncServer::SetNewSWSize(long int, long int, BOOL)",
									  "Unable to set new desktop size\n"));
			KillClient(id);
		}
	}
}

void vncServer::SetMonitorOffset(int x, int y)
{
	forEachAuthorisedClient([&](vncClient& client) { client.SetMonitorOffset(x, y); });
}

void vncServer::SetDesktopOrigin(int x, int y, bool singleMonitor)
{
	forEachAuthorisedClient([&](vncClient& client) { client.SetDesktopOrigin(x, y, singleMonitor); });
}

void vncServer::SetDesktopReady(int ready)
{
	forEachAuthorisedClient([&](vncClient& client) { client.SetDesktopReady(ready); });
}

void vncServer::UpdateCursorPos()
{
	forEachAuthorisedClient([&](vncClient& client) { client.UpdateCursorPos(); });
}

void vncServer::UpdatePalette(bool lock)
{
	forEachAuthorisedClient([&](vncClient& client) { client.UpdatePalette(lock); });
}

void vncServer::UpdateLocalFormat(bool lock)
{
	forEachAuthorisedClient([&](vncClient& client) { client.UpdateLocalFormat(lock); });
}

void vncServer::ClearUpdateTracker()
{
	forEachAuthorisedClient([&](vncClient& client) { client.ClearUpdateTracker(); });
}

void vncServer::TriggerUpdate()
{
	forEachAuthorisedClient([&](vncClient& client) { client.TriggerUpdate(); });
}

rfb::UpdateTracker& vncServer::GetChangeTracker()
{
	return m_tracker;
}

void vncServer::SetDriverEnabled(int enabled)
{
	serverSettings().EnableDriver = enabled;
}

void vncServer::SetHookEnabled(int enabled)
{
	serverSettings().EnableHook = enabled;
}

void vncServer::RestoreCaptureSettings()
{
	SetDriverEnabled(m_savedDriver);
	SetHookEnabled(m_savedHook);
	m_restorePending = 0;
}

// each authorised client's own tracker, under its update lock (a client without one takes no changes)
template<typename Action>
void vncServer::ServerUpdateTracker::toEachClientTracker(Action&& action)
{
	m_server->forEachAuthorisedClient([&](vncClient& client) {
		omni_mutex* lock = client.GetUpdateLock();
		if (lock == nullptr) {
			return;
		}
		omni_mutex_lock clientLocker(*lock);
		action(client.UpdateTracker());
	});
}

void vncServer::ServerUpdateTracker::add_changed(const rfb::Region2D& region)
{
	LockOrder::expectUpdateLockHeld("vncServer::ServerUpdateTracker::add_changed");
	toEachClientTracker([&](auto& tracker) { tracker.add_changed(region); });
}

void vncServer::ServerUpdateTracker::add_cached(const rfb::Region2D& region)
{
	LockOrder::expectUpdateLockHeld("vncServer::ServerUpdateTracker::add_cached");
	toEachClientTracker([&](auto& tracker) { tracker.add_cached(region); });
}

void vncServer::ServerUpdateTracker::add_copied(const rfb::Region2D& dest, const rfb::Point& delta)
{
	LockOrder::expectUpdateLockHeld("vncServer::ServerUpdateTracker::add_copied");
	toEachClientTracker([&](auto& tracker) { tracker.add_copied(dest, delta); });
}

void vncServer::HandOverPointerControl()
{
	forEachAuthorisedClient([](vncClient& client) {
		if (client.takeControlRequested.exchange(false)) {
			client.SetPointerControl(true);
		} else {
			client.SetPointerControl(false);
		}
	});
}
