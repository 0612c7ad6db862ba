// The operations on native sockets that Qt and the VNC libraries do not offer, for every platform in one
// place. A descriptor is the platform's own (a file descriptor on Linux, a SOCKET on Windows) as qintptr,
// the type Qt gives socket descriptors in.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT NativeSocket
{
public:
	using Descriptor = qintptr;
	static constexpr Descriptor Invalid = -1;

	// What receiveWithoutWaiting returns besides a count of bytes (0 is the end of the stream).
	static constexpr qint64 NothingAvailable = -2;
	static constexpr qint64 ReceiveFailed = -1;

	// Ends both directions: a read or write blocked on the socket in another thread returns at once.
	static void shutdown(Descriptor socket);
	// Ends the sending direction: the peer reads the end of the stream after everything sent before.
	static void shutdownSending(Descriptor socket);
	static void close(Descriptor socket);

	// A descriptor of its own for the same connection: it stays valid, and is not reused for another
	// socket, when the first one is closed. Invalid on failure.
	static Descriptor duplicate(Descriptor socket);

	// A later close resets the connection and drops what is still queued, instead of keeping the
	// socket until the peer has read it.
	static void setResetOnClose(Descriptor socket);

	// Takes a connection from a library that is about to answer into it and close it: librarySocket is
	// replaced by a descriptor into which writes go nowhere and whose close does no harm, and the
	// returned descriptor holds the connection. Invalid (and librarySocket unchanged) on failure.
	static Descriptor takeOver(Descriptor& librarySocket);

	// Sends what the socket takes at once, without a signal for a connection the peer has closed.
	// Returns the number of bytes sent, -1 on failure.
	static qint64 sendWithoutWaiting(Descriptor socket, const char* data, qint64 size);

	// Receives what has arrived without waiting: the number of bytes, 0 at the end of the stream,
	// NothingAvailable when nothing waits, ReceiveFailed on failure.
	static qint64 receiveWithoutWaiting(Descriptor socket, char* buffer, qint64 size);

	// Waits for the socket to have data, to be closed by the peer or to fail: 1 when it has, 0 when the
	// time ran out or the wait was interrupted, -1 when the wait failed.
	static int waitForReadable(Descriptor socket, int timeoutMilliseconds);

	// A non-blocking TCP socket, not inherited by child processes, whose connect to the address has
	// begun (or ended at once): wait and connectError tell how it went. Invalid on failure.
	static Descriptor startConnecting(const QHostAddress& address, quint16 port);

	enum class Readiness {
		Readable,
		// a connect in progress has ended, either way
		ConnectEnded
	};
	// As waitForReadable, for the readiness or a wake-up (none when Invalid), which it consumes; a
	// negative time-out waits without end.
	static int wait(Descriptor socket, Readiness readiness, Descriptor wakeUpDescriptor, int timeoutMilliseconds);
	// 0 when the connect that wait reported ended succeeded, else its error.
	static int connectError(Descriptor socket);
	// Sends small messages at once instead of gathering them.
	static void setNoDelay(Descriptor socket);

	// The address of the connection's peer, null when the socket has none.
	static QHostAddress peerAddress(Descriptor socket);

	// A descriptor that wakeUp() makes readable, so that a wait on a socket can be cut short.
	static Descriptor createWakeUpDescriptor();
	static void wakeUp(Descriptor wakeUpDescriptor);
	// As waitForReadable, ended early by a wake-up too, which it consumes.
	static int waitForReadableOrWakeUp(Descriptor socket, Descriptor wakeUpDescriptor, unsigned int timeoutMicroseconds);

	// True while the peer has not acknowledged everything sent on the socket; false when the system
	// cannot tell.
	static bool hasUnacknowledgedData(Descriptor socket);

	// In the calling thread, a write into a connection the peer has closed fails instead of ending the
	// process (SIGPIPE on Linux; nothing to do on Windows).
	static void ignoreBrokenPipeInThisThread();

	// The descriptors in a descriptor set of the platform's select() (an fd_set), none above highest.
	static QList<Descriptor> descriptorsInSet(const void* descriptorSet, Descriptor highest);

	// The error of the last failed socket call of the calling thread, for log lines.
	static int lastError();
	static QString errorString(int error);

	// The addresses of a host name (in ASCII form), each once; returns 0 or the resolver's error code.
	static int resolve(const QByteArray& asciiName, QStringList* addresses);
	static QString resolverErrorString(int status);

};
