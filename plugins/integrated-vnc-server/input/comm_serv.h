// One request/reply channel to the keyboard helper: named shared memory for the request and the reply,
// and four named events (request posted, request taken, reply posted, reply taken). The helper runs
// elevated, so the objects grant access to the system account and the administrators only.
#pragma once

#include <windows.h>

#include <atomic>

class comm_serv
{
public:
	// room of each object name
	static constexpr int NameSize = 64;
	// the waits of one key message for the request's taking and for the reply
	static constexpr DWORD CallWaitMs = 1000;
	// more time-outs in a row than this mark the channel not ready
	static constexpr int TimeoutLimit = 3;
	// the byte a timed-out handshake reply is filled with
	static constexpr unsigned char TimeoutReply = 99;

	comm_serv() = default;
	virtual ~comm_serv();

	comm_serv(const comm_serv&) = delete;
	comm_serv& operator=(const comm_serv&) = delete;

	// creates (create set) or opens the channel's objects; false at the first that fails
	bool Init(const char* name, int requestLength, int replyLength, bool localNames, bool create);
	// Sends a request and waits for the reply. False when the helper did not take the request in time:
	// the request is then withdrawn, so that a late helper does not act on it after the caller has.
	bool Call(const void* request, void* reply);
	// the handshake's exchange: a reply of TimeoutReply bytes when the helper does not answer in time
	void CallWithTimeout(const void* request, void* reply, int seconds);

	bool ready() const { return m_ready; }
	int timeoutCount() const { return m_timeoutCount; }

private:
	void destroy();

	HANDLE m_eventIn{nullptr};
	HANDLE m_eventInDone{nullptr};
	HANDLE m_eventOut{nullptr};
	HANDLE m_eventOutDone{nullptr};
	HANDLE m_mappingIn{nullptr};
	HANDLE m_mappingOut{nullptr};
	void* m_viewIn{nullptr};
	void* m_viewOut{nullptr};
	CRITICAL_SECTION m_sendLock;
	CRITICAL_SECTION m_receiveLock;
	bool m_locksMade{false};
	SECURITY_ATTRIBUTES m_securityAttributes{};
	SECURITY_DESCRIPTOR m_securityDescriptor{};
	PACL m_dacl{nullptr};
	PSECURITY_DESCRIPTOR m_integrityDescriptor{nullptr};
	char m_nameIn[NameSize]{};
	char m_nameOut[NameSize]{};
	char m_nameEventIn[NameSize]{};
	char m_nameEventInDone[NameSize]{};
	char m_nameEventOut[NameSize]{};
	char m_nameEventOutDone[NameSize]{};
	int m_requestLength{0};
	int m_replyLength{0};
	std::atomic<int> m_timeoutCount{0};
	std::atomic<bool> m_ready{true};
};
