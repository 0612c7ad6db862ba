// Relays one console's RFB connection to the session's VNC server once the console has been admitted.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;
class VncClientProtocol;
class VncServerProtocol;
class VncServerStream;

class VncProxyConnection : public QObject
{
	Q_OBJECT
public:
	// Bounds what a slow or stuck peer can make us buffer.
	static constexpr qint64 MaximumPendingDataSize = 64 * 1024 * 1024;
	static constexpr qint64 SocketReadBufferSize = 64 * 1024 * 1024;
	// The VNC server's data is read in pieces of this size into one buffer used again and again:
	// fresh multi-megabyte buffers for each read cost more in page faults than the relaying itself.
	static constexpr qint64 RelayReadSize = 1024 * 1024;
	// Until the console has authenticated it gets no more room than its largest handshake message.
	static constexpr qint64 HandshakeReadBufferSize = 64 * 1024;
	static constexpr int SyncInterval = 500;
	static constexpr int ReadRetryInterval = 250;
	static constexpr int HandshakeTimeout = 30000;

	VncProxyConnection(QTcpSocket* clientSocket, int vncServerPort, QObject* parent);
	~VncProxyConnection() override;

	void start();

	// Closes with a reset, dropping what is queued for the peer at once.
	static void resetConnection(QTcpSocket* socket);

	QTcpSocket* clientSocket() const
	{
		return m_clientSocket;
	}

	QTcpSocket* vncServerSocket() const
	{
		return m_vncServerSocket;
	}

	// The console's host as it connected; the socket forgets its peer once it is closed.
	const QHostAddress& peerHost() const
	{
		return m_peerHost;
	}

	// What the client engine reads the VNC server's messages from and writes its own to.
	VncServerStream* vncServerStream() const
	{
		return m_vncServerStream;
	}

	// Writes a message of our own to the console between two messages of the VNC server: at once
	// where the stream is at such a boundary, else as soon as the current message is through.
	bool sendToClient(const QByteArray& message);

	// Whether the console has still to authenticate.
	bool isBeforeAuthentication();

	virtual bool receiveClientMessage();
	virtual bool receiveServerMessage();

	virtual VncClientProtocol& clientProtocol() = 0;
	virtual VncServerProtocol& serverProtocol() = 0;

protected Q_SLOTS:
	void readFromClient();
	void readFromServer();

protected:
	bool forwardDataToServer(qint64 size);
	bool flushPendingToSocket(QTcpSocket* socket, QByteArray& buffer);

Q_SIGNALS:
	void clientConnectionClosed();
	void serverConnectionClosed();
	void clientStreamSynchronized();

private:
	QByteArray readServerData();
	bool isRelaying();
	void relayToClient(const QByteArray& data);
	void checkRelayedServerMessages();
	bool synchronizeClientStream();
	bool isAtClientMessageBoundary();
	bool isAtServerMessageBoundary();
	void sendDeferredToClient();
	void checkRelayState();
	void closeAfterHandshakeTimeout();
	void stopTimers();
	void resetSockets();
	void closeSockets();

	const int m_vncServerPort;
	QTcpSocket* m_clientSocket;
	const QHostAddress m_peerHost;
	QTcpSocket* m_vncServerSocket;
	VncServerStream* m_vncServerStream;

	QTimer m_syncTimer;
	QTimer m_clientReadRetryTimer;
	QTimer m_serverReadRetryTimer;
	QTimer m_handshakeTimer;

	QByteArray m_readBuffer;
	QByteArray m_clientPendingData;
	QByteArrayList m_deferredClientMessages;
	QByteArray m_serverPendingData;

};
