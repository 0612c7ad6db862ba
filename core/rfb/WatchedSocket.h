// A duplicate of a connection's socket for the other threads while the connection thread blocks in the library: a
// stop shuts it down to end the blocking reads and writes, a finish ends its sending direction, and it tells
// whether the peer has acknowledged everything sent.
#pragma once

#include <QAtomicInt>
#include <QMutex>

#include "NativeSocket.h"
#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT WatchedSocket
{
public:
	WatchedSocket() = default;
	~WatchedSocket();

	WatchedSocket(const WatchedSocket&) = delete;
	WatchedSocket& operator=(const WatchedSocket&) = delete;

	// The connection thread, once it has the socket; a failure leaves the library's own time-outs.
	void watch(NativeSocket::Descriptor socket);
	// The connection thread, when the library closes the socket: the duplicate would keep the connection open.
	void close();

	// Any thread.
	void shutdown();
	// Ends the sending direction of a watched socket.
	void shutdownSending();
	bool isSendingFinished() const
	{
		return m_sendingFinished.loadAcquire() != 0;
	}
	// Data sent that the peer has not acknowledged yet; none without a socket.
	bool hasUnacknowledgedData() const;

private:
	mutable QMutex m_mutex;
	NativeSocket::Descriptor m_socket{NativeSocket::Invalid};
	// the current connection's sending direction is ended: it is only read from until the peer closes
	QAtomicInt m_sendingFinished{0};

};
