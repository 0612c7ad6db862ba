// The integrated VNC server's one server object: its clients (table and the unauthorised and
// authorised lists), the listener, the admission checks and the orderly shut-down.
#pragma once

#include "FailedLogonBlacklist.h"
#include "UpdateTracker.h"
#include "vncClientTable.h"

#include <windows.h>

#include <omnithread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class VSocket;
class vncClient;
class vncClientDesktop;
class vncDesktop;
class vncSockConnect;

class vncServer
{
public:
	using AcceptQueryReject = ::AcceptQueryReject;
	static constexpr int DefaultPort = 5900;
	static constexpr int DefaultHttpPort = 5800;
	// connections still authenticating at once: well below the table's 127, so that local programs
	// holding connections open cannot lock the real viewer out
	static constexpr unsigned MaxUnauthorisedClients = 16;
	// makes the desktop the first admitted client needs; null when it cannot be set up
	using DesktopFactory = std::function<std::unique_ptr<vncClientDesktop>()>;

	vncServer();
	virtual ~vncServer();
	vncServer(const vncServer&) = delete;
	vncServer& operator=(const vncServer&) = delete;

	virtual vncClientId AddClient(VSocket* socket, BOOL auth, BOOL shared, BOOL final);
	virtual vncClientId AddClient(VSocket* socket, BOOL auth, BOOL shared, const char* protocolMessage, BOOL final);
	virtual vncClientId AddClient(VSocket* socket, BOOL auth, BOOL shared, int tag, const char* protocolMessage,
								  BOOL final);
	virtual vncClientId AddClient(VSocket* socket, BOOL auth, BOOL shared, int tag, const char* protocolMessage,
								  const char* name, const char* host, int port, BOOL final);
	virtual bool Authenticated(vncClientId id);
	virtual void KillClient(vncClientId id);
	virtual unsigned CountAuthorisedClients();
	unsigned AuthClientCount()
	{
		return CountAuthorisedClients();
	}
	virtual void DisableCacheForAll();
	void SetCursorShapeUpdates(bool enabled)
	{
		m_cursorShapeUpdates = enabled;
	}
	bool GetCursorShapeUpdates() const
	{
		return m_cursorShapeUpdates;
	}
	void SetDesktopFactory(DesktopFactory factory);
	virtual void KillAuthClients();
	virtual void WaitForNoAuthorisedClients();
	virtual void KillUnauthClients();
	virtual void WaitForNoUnauthorisedClients();
	virtual vncClient* ClientById(vncClientId id);
	virtual void RemoveClient(vncClientId id);
	// the client's own removal, by its protocol thread: its update thread ends, it leaves the lists and
	// is deleted before the shutdown may go on, unless Kill(true) left that to whoever killed it; a kept
	// client is cut from the desktop first, which may go with it
	void RemoveClient(vncClientId id, vncClient* client);
	virtual void ShutdownServer();
	virtual void SetPorts(int port, int httpPort);
	virtual bool EnableConnections(bool enabled);
	virtual bool IsListening();
	virtual int SetLoopbackOnly(int loopbackOnly);
	virtual void GetScreenInfo(int& width, int& height, int& bitsPerPixel);
	virtual AcceptQueryReject VerifyHost(const char* address);
	virtual void RecordFailedLogon(const char* address);
	virtual void ForgetFailedLogons(const char* address);

	bool HasSeveralAuthorisedClients();
	vncClientId OldestAuthorisedClient();

	int GetPort() const
	{
		return m_port;
	}
	int GetHttpPort() const
	{
		return m_httpPort;
	}
	unsigned CountUnauthorisedClients();

	// services for the desktop side: questions to and news for every authorised client
	// (vncServerServices.cpp)
	virtual bool AnyClientWantsUpdate();
	virtual bool AnyClientSentInput();
	virtual bool AnyClientUsesUltra();
	virtual bool AnyClientUsesUltra2();
	virtual bool AllClientsProtocolReady();
	virtual bool AnyClientWantsAllMonitors();
	virtual void MarkClientsScreenReady();
	// collaboration mode: the client that asked takes the pointer, every other one gets a simulator
	virtual void HandOverPointerControl();
	virtual void SetNewSWSize(long width, long height, bool desktopResized);
	virtual void SetMonitorOffset(int x, int y);
	virtual void SetDesktopOrigin(int x, int y, bool singleMonitor);
	virtual void SetDesktopReady(int ready);
	virtual void UpdateCursorPos();
	virtual void UpdatePalette(bool lock);
	virtual void UpdateLocalFormat(bool lock);
	virtual void ClearUpdateTracker();
	virtual void TriggerUpdate();
	virtual rfb::UpdateTracker& GetChangeTracker();
	virtual void SetDriverEnabled(int enabled);
	virtual void SetHookEnabled(int enabled);
	// the value the protocol side sets while it takes a viewer's encodings (the last viewer's wins): the
	// capture side then leaves the cursor out of the picture and grabs its shape
	void SetViewerCursorShapes(int enabled) { m_cursorShapeUpdates = enabled != 0; }
	int ViewerCursorShapes() const { return m_cursorShapeUpdates ? 1 : 0; }
	// the capture settings a failed engine start replaced, restored at the desktop's next start-up
	void SaveCaptureSettings(int driver, int hook)
	{
		m_savedDriver = driver;
		m_savedHook = hook;
		m_restorePending = 1;
	}
	bool RestorePending() const { return m_restorePending != 0; }
	void RestoreCaptureSettings();

	virtual bool AnyClientUsesEncoder();

private:
	friend class vncServerTestAccess;
	// the captured desktop the first admitted viewer needs, its capture thread started; null when its
	// start-up fails
	std::unique_ptr<vncClientDesktop> makeDesktop();
	// calls the action on each authorised client, under the clients lock
	template<typename Action>
	void forEachAuthorisedClient(Action&& action)
	{
		omni_mutex_lock locker(m_clientsLock);
		for (const auto id : m_clients.authorised()) {
			action(*m_clients.client(id));
		}
	}

	// fans every change out to the authorised clients' own trackers
	class ServerUpdateTracker : public rfb::UpdateTracker
	{
	public:
		explicit ServerUpdateTracker(vncServer* server) : m_server(server) {}
		void add_changed(const rfb::Region2D& region) override;
		void add_cached(const rfb::Region2D& region) override;
		void add_copied(const rfb::Region2D& dest, const rfb::Point& delta) override;

	private:
		template<typename Action>
		void toEachClientTracker(Action&& action);

		vncServer* m_server;
	};
	ServerUpdateTracker m_tracker{this};
	int m_savedDriver{0};
	int m_savedHook{0};
	std::atomic<int> m_restorePending{0};

	// recursive (a critical section), and the mutex of the client-quit condition
	omni_mutex m_clientsLock;
	FailedLogonBlacklist m_blacklist;
	int m_port{DefaultPort};
	int m_httpPort{DefaultHttpPort};
	vncSockConnect* m_listener{nullptr};
	vncDesktop* m_desktop{nullptr};
	vncClientTable<vncClient> m_clients;
	std::atomic<unsigned> m_authorisedCount{0};
	omni_mutex m_desktopLock;
	DesktopFactory m_desktopFactory;
	std::unique_ptr<vncClientDesktop> m_clientDesktop;
	std::atomic<bool> m_cursorShapeUpdates{false};
	std::unique_ptr<omni_condition> m_clientQuitCondition;
};
