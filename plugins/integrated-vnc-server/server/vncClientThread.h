// The protocol thread of one client: the handshake (version, host rules, VNC authentication, viewer
// limit, ClientInit, admission, ServerInit), then the viewer's messages until the connection ends, then
// the client's removal from the server. Detached: omnithread deletes it when it ends.
#pragma once

#include <windows.h>

#include <omnithread.h>

#include <cstdint>
#include <vector>

class VSocket;
class vncClient;
class vncServer;

// the local host's IPv4 addresses, ", "-separated, or "Host name unavailable" / "IP address unavailable"
void GetIPAddrString(char* buffer, int size);

class vncClientThread : public omni_thread
{
public:
	// socket time-out before authentication, and while the response to the challenge is awaited
	static constexpr unsigned HandshakeTimeout = 30000;
	static constexpr unsigned ResponseTimeout = 120000;
	// the whole time a connection may take to authenticate, whatever it sends (shortened by tests)
	static constexpr int HandshakeLimit = 30000;
	// keepalives a viewer may send instead of its version
	static constexpr int MaxKeepalives = 3;
	static constexpr unsigned MaxViewers = 128;
	// a client-name block of this length is refused
	static constexpr uint8_t RefusedNameLength = 255;
	static constexpr int AddressTextSize = 256;
	static constexpr uint8_t SecurityVncAuth = 2;

	vncClientThread() :
		omni_thread(nullptr, PRIORITY_NORMAL)
	{
	}
	// for a thread that never started
	~vncClientThread() override = default;

	virtual BOOL Init(vncClient* client, vncServer* server, VSocket* socket, BOOL preAuthenticated, BOOL shared);
	virtual BOOL InitVersion();
	virtual BOOL InitAuthenticate();
	virtual BOOL NegotiateSecurity(std::vector<uint8_t>& completedTypes);
	virtual bool InitSocket();
	// this server makes no reverse connections
	virtual bool TryReconnect()
	{
		return false;
	}

	int MajorVersion() const
	{
		return m_major;
	}
	int MinorVersion() const
	{
		return m_minor;
	}

private:
	void run(void*) override;

	BOOL AuthVnc();
	void LogAuthResult(bool success);
	void SendConnFailed(const char* reason);
	BOOL CheckHostFilter();
	BOOL CheckLoopBack();
	bool readClientInit();
	bool sendServerInit();
	// ends the handshake's time limit; waits for its callback if that runs
	void endHandshakeLimit();
	static void CALLBACK handshakeLimitPassed(void* thread, BOOLEAN);

	void messageLoop();
	// attaches the thread to the current input desktop, then applies the local input lock when the
	// settings ask for it; false when the thread could not be attached
	bool switchToInputDesktop();
	void applyLocalInputLock();
	// back to the desktop the thread started on; the desktop a switch opened is closed
	void restoreDesktop();
	void setPixelFormat();
	void setEncodings();
	bool applyEncoding(int32_t encoding, bool& accepted);
	void cursorShapesOff();
	void updateRequest();
	void keyEvent();
	void pointerEvent();
	void setScale(bool palm);
	// the message's body; a failed read clears the running flag
	bool readBody(void* buffer, unsigned length);

	vncClient* m_client{nullptr};
	vncServer* m_server{nullptr};
	VSocket* m_socket{nullptr};
	BOOL m_preAuthenticated{FALSE};
	BOOL m_shared{FALSE};
	int m_major{0};
	int m_minor{0};
	HANDLE m_handshakeTimer{nullptr};
	bool m_hostRefused{false};
	// the thread's desktop at its start (not ours to close), and the last one a switch opened
	HDESK m_startDesktop{nullptr};
	HDESK m_switchedDesktop{nullptr};
};
