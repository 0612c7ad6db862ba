// One client connection as the server keeps it: its socket, its id, its input rights and options, and
// the thread that serves it. The thread admits the connection (host check, failed-logon record) and
// holds it until the peer or Kill ends it; then it removes the client from the server and releases it.
#pragma once

#include "vncClientTable.h"

#include <windows.h>

#include <atomic>
#include <string>

class VSocket;
class vncServer;

class vncClient
{
public:
	vncClient() = default;
	// deletes the socket
	~vncClient();
	vncClient(const vncClient&) = delete;
	vncClient& operator=(const vncClient&) = delete;

	// takes the socket and starts the client's thread; false when the thread cannot be set up
	BOOL Attach(vncServer* server, VSocket* socket, BOOL auth, BOOL shared, vncClientId id);
	// closes the socket, so that the thread's blocking read fails and the thread ends
	void Kill(bool releasedElsewhere);

	vncClientId GetClientId() const
	{
		return m_id;
	}
	void SetTag(int tag)
	{
		m_tag = tag;
	}
	// the input rights can only be switched off
	void EnableKeyboard(bool enabled)
	{
		m_keyboard = m_keyboard && enabled;
	}
	void EnablePointer(bool enabled)
	{
		m_pointer = m_pointer && enabled;
	}
	void EnableOtherInput(bool enabled)
	{
		m_otherInput = m_otherInput && enabled;
	}
	void SetJapInput(bool enabled)
	{
		m_japInput = enabled;
	}
	void SetForceCursorShape(bool enabled)
	{
		m_forceCursorShape = enabled;
	}
	void SetUnicodeInput(bool enabled)
	{
		m_unicodeInput = enabled;
	}
	void SetConnectionDetails(const char* name, const char* host, int port, BOOL final);
	void SetProtocolMessage(const char* message);

	DWORD addedTick{0};

private:
	friend class vncClientThread;
	void serve();

	vncServer* m_server{nullptr};
	VSocket* m_socket{nullptr};
	vncClientId m_id{-1};
	bool m_auth{false};
	std::atomic<bool> m_releasedElsewhere{false};
	int m_tag{0};
	bool m_keyboard{true};
	bool m_pointer{true};
	bool m_otherInput{true};
	bool m_japInput{false};
	bool m_forceCursorShape{false};
	bool m_unicodeInput{false};
	std::string m_name;
	std::string m_host;
	int m_port{0};
	BOOL m_final{FALSE};
	std::string m_protocolMessage;
	std::string m_peerName;
	std::string m_sockName;
};
