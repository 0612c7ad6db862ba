#include "vncClient.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncServer.h"

#include <omnithread.h>

class vncClientThread : public omni_thread
{
public:
	explicit vncClientThread(vncClient* client) :
		omni_thread(nullptr, PRIORITY_NORMAL),
		m_client(client)
	{
	}

private:
	friend class vncClient;
	~vncClientThread() override = default;

	void run(void*) override
	{
		m_client->serve();
	}

	vncClient* m_client;
};

vncClient::~vncClient()
{
	delete m_socket;
}

void vncClient::SetConnectionDetails(const char* name, const char* host, int port, BOOL final)
{
	m_name = name ? name : "";
	m_host = host ? host : "";
	m_port = port;
	m_final = final;
}

void vncClient::SetProtocolMessage(const char* message)
{
	m_protocolMessage = message ? message : "";
}

BOOL vncClient::Attach(vncServer* server, VSocket* socket, BOOL auth, BOOL, vncClientId id)
{
	m_server = server;
	m_socket = socket;
	m_id = id;
	m_auth = auth != FALSE;
	const char* peer = socket->GetPeerName();
	m_peerName = peer && peer[0] ? peer : "<unknown>";
	const char* local = socket->GetSockName();
	m_sockName = local && local[0] ? local : "<unknown>";

	auto* thread = new vncClientThread(this);
	try {
		thread->start();
	} catch (...) {
		delete thread;
		return FALSE;
	}
	return TRUE;
}

void vncClient::Kill(bool releasedElsewhere)
{
	vnclog.Print(5, VNCLOG_IN("void vncClient::Kill(int)", "client Kill() called"));
	if (releasedElsewhere) {
		m_releasedElsewhere = true;
	}
	m_socket->Close();
}

void vncClient::serve()
{
	bool admitted = true;
	if (m_auth == false && m_server->VerifyHost(m_peerName.c_str()) == aqrReject) {
		admitted = false;
	}
	if (admitted) {
		m_server->RecordFailedLogon(m_peerName.c_str());
		// the connection is held until the peer closes it or the server kills the client
		char byte;
		while (m_socket->ReadExact(&byte, 1)) {
		}
	}
	// the server deletes this client as it removes it: nothing of it or of the server may be touched
	// after that, since the server's shutdown may end the process once the last client is gone
	m_server->RemoveClient(m_id, m_releasedElsewhere ? nullptr : this);
}
