// The integrated VNC server's one server object: its clients (table and the unauthorised and
// authorised lists), the listener, the admission checks and the orderly shut-down.
#pragma once

#include "FailedLogonBlacklist.h"
#include "vncClientTable.h"

#include <windows.h>

#include <omnithread.h>

#include <atomic>
#include <functional>
#include <memory>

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
	// also deletes the client, once it is out of the lists and before the shutdown may go on
	void RemoveClient(vncClientId id, vncClient* dispose);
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

private:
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
