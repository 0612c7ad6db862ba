// The server's listener: the listening socket on the RFB port and the accept thread that hands each
// connection to the server as a new, unauthorised client.
#pragma once

#include "VSocket.h"

#include <omnithread.h>

#include <atomic>

class vncServer;

// the accept loop; omnithread deletes it when its join returns
class vncSockConnectThread : public omni_thread
{
public:
	vncSockConnectThread();
	BOOL Init(VSocket* socket, vncServer* server);

	std::atomic<int> threadStop{0};

private:
	// a thread that never started is deleted by its listener
	friend class vncSockConnect;
	~vncSockConnectThread() override = default;
	void* run_undetached(void* argument) override;

	VSocket* m_socket{nullptr};
	vncServer* m_server{nullptr};
};

class vncSockConnect
{
public:
	vncSockConnect() = default;
	virtual ~vncSockConnect();
	vncSockConnect(const vncSockConnect&) = delete;
	vncSockConnect& operator=(const vncSockConnect&) = delete;

	// binds, listens and starts the accept thread; false leaves no thread running
	virtual BOOL Init(vncServer* server, int port);

private:
	VSocket m_socket;
	int m_port{0};
	vncSockConnectThread* m_thread{nullptr};
};
