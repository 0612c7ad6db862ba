// Accepts console connections and has a relaying connection made for each, up to the connection limit.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include "ConnectionRejectionLog.h"
#include "HandshakeAdmission.h"
#include "VncProxyConnectionFactory.h"

class VncProxyConnection;

class VncProxyServer : public QObject
{
	Q_OBJECT
public:
	using Password = VncProxyConnectionFactory::Password;
	using VncProxyConnectionList = QList<VncProxyConnection*>;

	// Once connections have stopped closing for this long, freed memory goes back to the system:
	// the allocator keeps what a burst of connections used, hundreds of megabytes of a slow console's
	// buffers among it.
	static constexpr int MemoryReturnDelay = 2000;

	VncProxyServer(const QHostAddress& listenAddress, int listenPort, VncProxyConnectionFactory* connectionFactory,
				   QObject* parent = nullptr);
	~VncProxyServer() override;

	bool start(int vncServerPort, const Password& vncServerPassword);
	void stop();

	const VncProxyConnectionList& clients() const
	{
		return m_connections;
	}

	int connectionLimit() const
	{
		return m_connectionLimit;
	}

	int unauthenticatedConnectionLimitPerHost() const
	{
		return m_unauthenticatedConnectionLimitPerHost;
	}

	quint16 serverPort() const
	{
		return m_server->serverPort();
	}

Q_SIGNALS:
	void connectionSynchronized(VncProxyConnection* connection);
	void connectionClosed(VncProxyConnection* connection);

private:
	void acceptConnection();
	void handleAcceptError(QAbstractSocket::SocketError error);
	void closeConnection(VncProxyConnection* connection);
	// Whether the socket may become a connection, after closing one that waits in its place if need be.
	bool admit(QTcpSocket* socket);

	int m_vncServerPort{-1};
	Password m_vncServerPassword;
	const QHostAddress m_listenAddress;
	const int m_listenPort;
	int m_connectionLimit;
	// connections that never authenticate cannot take the places of consoles that do
	int m_unauthenticatedConnectionLimit;
	// one host cannot take every place with connections that never authenticate
	int m_unauthenticatedConnectionLimitPerHost;
	HandshakeAdmission m_admission;
	QElapsedTimer m_clock;
	ConnectionRejectionLog m_rejections;
	QTcpServer* m_server;
	VncProxyConnectionFactory* m_connectionFactory;
	VncProxyConnectionList m_connections;
	QTimer m_memoryReturnTimer;

};
