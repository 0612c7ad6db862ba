#include "vncSockConnect.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "WinVNCAppMain.h"
#include "vncServer.h"

#define ACCEPT_LOOP "virtual void* vncSockConnectThread::run_undetached(void*)"

vncSockConnectThread::vncSockConnectThread() :
	omni_thread(nullptr, PRIORITY_NORMAL)
{
}

BOOL vncSockConnectThread::Init(VSocket* socket, vncServer* server)
{
	m_socket = socket;
	m_server = server;
	threadStop = 0;
	try {
		start_undetached();
	} catch (...) {
		return FALSE;
	}
	return TRUE;
}

void* vncSockConnectThread::run_undetached(void*)
{
	while (threadStop == 0 && serverStopRequested == 0) {
		auto* accepted = m_socket->Accept();
		if (accepted == nullptr) {
			break;
		}
		const char* peer = accepted->GetPeerName();
		vnclog.Print(-1, VNCLOG_IN(ACCEPT_LOOP, "connection from %s"), peer);
		vnclog.Print(2, VNCLOG_IN(ACCEPT_LOOP, "accepted connection from %s\n"), peer);
		if (threadStop != 0 || serverStopRequested != 0) {
			delete accepted;
			break;
		}
		// the server owns the socket from here on, whatever becomes of the client
		m_server->AddClient(accepted, false, false, nullptr, 0);
	}
	vnclog.Print(1, VNCLOG_IN(ACCEPT_LOOP, "quitting socket connection thread\n"));
	return nullptr;
}

BOOL vncSockConnect::Init(vncServer* server, int port)
{
	m_port = port;
	auto& settings = serverSettings();
	const bool loopbackOnly = settings.LoopbackOnly != 0;
	if (settings.UseIpv6 == 0) {
		if (m_socket.CreateIPV4() == false || m_socket.BindIPV4(port, loopbackOnly) == false ||
			m_socket.ListenIPV4() == false) {
			return FALSE;
		}
	} else if (m_socket.CreateBindListen(port, loopbackOnly) == false) {
		return FALSE;
	}

	auto* thread = new vncSockConnectThread;
	if (thread->Init(&m_socket, server) == FALSE) {
		delete thread;
		return FALSE;
	}
	m_thread = thread;
	return TRUE;
}

vncSockConnect::~vncSockConnect()
{
	// a blocked accept returns at once on the closed socket
	m_socket.Shutdown();
	m_socket.Close();
	if (m_thread) {
		m_thread->threadStop = 1;
		{
			// wakes an accept that the close did not end
			VSocket wakeUp;
			if (serverSettings().UseIpv6 == 0) {
				wakeUp.CreateIPV4() && wakeUp.BindIPV4(0, false) && wakeUp.ConnectIPV4("localhost", m_port);
			} else {
				wakeUp.CreateBindConnect("localhost", m_port);
			}
			wakeUp.Close();
			m_thread->join(nullptr);
			m_thread = nullptr;
			m_socket.Close();
		}
	}
}
