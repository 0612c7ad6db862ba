// The integrated VNC server's one socket class: Winsock TCP streams with blocking whole-buffer reads,
// immediate and queued sends, time-outs and address texts; IPv4 only, or dual-stack when the UseIpv6
// setting is on. Winsock is started by the host program, not here. Not for two senders at once.
#pragma once

#include "VSocketQueue.h"

#include <winsock2.h>

#include <cstdint>

using VBool = bool;
using VCard = unsigned int;

class VSocket : public VSocketQueue
{
public:
	// capacity of the send queue; the sendbuffer setting is clamped to it
	static constexpr VCard QueueSize = 9000;
	static constexpr int ListenBacklog = 5;
	// the send buffer accepted sockets inherit from their listener
	static constexpr int AcceptedSendBuffer = 32768;
	// one-second writability waits a transmission may take before it fails
	static constexpr int SendWaitLimit = 600;
	static constexpr int MaxListeningSockets = 64;

	VSocket();
	~VSocket() override;
	VSocket(const VSocket&) = delete;
	VSocket& operator=(const VSocket&) = delete;

	VBool CreateIPV4();
	VBool BindIPV4(int port, bool loopbackOnly);
	VBool Bind4(int port, bool loopbackOnly);
	VBool Bind6(int port, bool loopbackOnly);
	VBool ListenIPV4();
	VBool CreateBindListen(int port, bool loopbackOnly);
	VBool ConnectIPV4(const char* address, int port);
	VBool CreateConnect(const char* address, int port);
	VBool CreateBindConnect(const char* address, int port);

	// a new connected socket owned by the caller, or null
	VSocket* Accept();
	VBool SetTimeout(VCard milliseconds);
	// valid until the next address query of the same thread
	const char* GetPeerName();
	const char* GetSockName();

	VCard Send(const char* buffer, VCard length);
	VBool SendExact(const char* buffer, VCard length);
	VBool SendExact(const char* buffer, VCard length, unsigned char messageType);
	VCard SendQueued(const char* buffer, VCard length);
	bool SendExactQueue(const char* buffer, unsigned int length) override;
	VBool SendExactQueue(const char* buffer, VCard length, unsigned char messageType);
	VBool ClearQueue();

	VBool ReadExact(char* buffer, VCard length);

	VBool Shutdown();
	VBool Close();

	bool IsOpen() const;
	// SO_EXCLUSIVEADDRUSE of the IPv4 handle: 1, 0, or -1 when it cannot be read
	int ExclusiveAddressUse() const;
	// bytes waiting in the queue and transmissions so far, for checks
	VCard QueuedBytes() const
	{
		return m_queuedBytes;
	}
	VCard Transmissions() const
	{
		return m_transmissions;
	}

private:
	static bool dualStack();
	static VCard thresholdSetting();
	static bool SetDefaultOptions(SOCKET socket);
	static bool SetExclusiveAddress(SOCKET socket);

	SOCKET sendHandle() const;
	bool SendAll(SOCKET socket, const char* buffer, VCard length);
	// a failed transmission leaves a half-written stream: nobody may send into it again
	VCard failTransmission();

	VBool ReadExactSock(char* buffer, VCard length, SOCKET socket);
	VBool ReadExactIPV4(char* buffer, VCard length);

	enum class Slot {
		IPV4,
		Four,
		Six
	};
	VSocket* AcceptOn(SOCKET listening, Slot slot);
	VSocket* AcceptDual();

	VBool Close4();
	VBool Close6();
	VBool CloseIPV4();
	VBool Shutdown4();
	VBool Shutdown6();
	VBool ShutdownIPV4();

	VBool ConnectAny(const char* address, int port, bool bindFirst);

	SOCKET sock4{INVALID_SOCKET};
	SOCKET sock6{INVALID_SOCKET};
	SOCKET sockIPV4{INVALID_SOCKET};
	char m_queueBuffer[QueueSize];
	VCard m_queuedBytes{0};
	VCard m_queueThreshold;
	VCard m_transmissions{0};
};
