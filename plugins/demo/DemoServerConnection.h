// One viewer of the demo server in a thread of its own: the handshake, then on each update request every
// queued framebuffer update the viewer has not had yet, byte for byte, from the newest key frame on when it
// joins or when it fell behind by more than the queue holds. Whatever else it sends is discarded. The thread object deletes itself when its thread ends.
#pragma once

#include <QHostAddress>
#include <QThread>

#include <atomic>

#include "crypto/Crypto.h"

class DemoServer;
class QTcpSocket;
class QTimer;
class VncServerProtocol;

class DemoServerConnection : public QThread
{
	Q_OBJECT
public:
	using Password = Crypto::SecureArray;

	// Handshake data that arrives without a further readyRead is read after this time.
	static constexpr int RereadInterval = 250;
	// The next message index of a viewer that has not asked for an update yet: it holds back no pruning.
	static constexpr qint64 NotPlaced = -1;
	// A viewer with more than this waiting to be sent is closed, as talvo-server closes a console.
	static constexpr qint64 MaximumPendingBytes = 64 * 1024 * 1024;

	DemoServerConnection(DemoServer* demoServer, const Password& demoAccessToken, quintptr socketDescriptor,
						 const QByteArray& serverInitMessage, int epoch, const QHostAddress& peerHost);
	~DemoServerConnection() override;

	qint64 nextMessageIndex() const
	{
		return m_nextMessageIndex.load();
	}

	// Whether the viewer is still in its handshake and has not authenticated.
	bool isWaiting() const
	{
		return m_phase.load() == Phase::Handshake;
	}

	const QHostAddress& peerHost() const
	{
		return m_peerHost;
	}

	// How many steps of the handshake the viewer has taken.
	int handshakeProgress() const
	{
		return m_handshakeProgress.load();
	}

	// Ends a connection still in its handshake to make room for another; false when it has authenticated
	// meanwhile and stays.
	bool evict();

Q_SIGNALS:
	void synchronizationLost(int epochId);
	// A new viewer found no key frame queued to start at: one must be made.
	void keyFrameNeeded(int epochId);
	// The connection ended before its viewer had authenticated.
	void endedUnauthenticated();

protected:
	void run() override;

private:
	void serveClient(QTcpSocket* socket, VncServerProtocol* protocol, QTimer* rereadTimer);
	bool receiveClientMessage(QTcpSocket* socket);
	void sendFramebufferUpdate(QTcpSocket* socket);
	void logFallingBehind(QTcpSocket* socket, bool fellBehind) const;

	enum class Phase {
		Handshake,
		Authenticated,
		Evicted,
		Ended
	};

	DemoServer* const m_demoServer;
	const Password m_demoAccessToken;
	const quintptr m_socketDescriptor;
	const QByteArray m_serverInitMessage;
	const int m_epoch;
	const QHostAddress m_peerHost;

	std::atomic<qint64> m_nextMessageIndex{NotPlaced};
	// set by the connection's thread, but for Evicted, which the demo server's thread sets
	std::atomic<Phase> m_phase{Phase::Handshake};
	std::atomic<int> m_handshakeProgress{0};

};
