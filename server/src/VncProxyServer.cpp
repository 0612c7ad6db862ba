#include <QMetaEnum>
#include <QTcpSocket>

#include <malloc.h>

#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncProxyConnection.h"
#include "VncProxyServer.h"


VncProxyServer::VncProxyServer(const QHostAddress& listenAddress, int listenPort,
							   VncProxyConnectionFactory* connectionFactory, QObject* parent) :
	QObject(parent),
	m_listenAddress(listenAddress),
	m_listenPort(listenPort),
	m_connectionLimit(qMax(1, TalvoCore::config().serverConnectionLimit())),
	m_unauthenticatedConnectionLimitPerHost(qMax(1, TalvoCore::config().serverUnauthenticatedConnectionLimitPerHost())),
	m_server(new QTcpServer(this)),
	m_connectionFactory(connectionFactory)
{
	connect(m_server, &QTcpServer::newConnection, this, &VncProxyServer::acceptConnection);
	connect(m_server, &QTcpServer::acceptError, this, &VncProxyServer::handleAcceptError);

	m_memoryReturnTimer.setSingleShot(true);
	m_memoryReturnTimer.setInterval(MemoryReturnDelay);
	connect(&m_memoryReturnTimer, &QTimer::timeout, this, []() { ::malloc_trim(0); });
}



VncProxyServer::~VncProxyServer()
{
	stop();
}



bool VncProxyServer::start(int vncServerPort, const Password& vncServerPassword)
{
	if (m_server->isListening())
	{
		qWarning() << "VNC proxy server is already listening";
		return false;
	}

	m_vncServerPort = vncServerPort;
	m_vncServerPassword = vncServerPassword;

	if (m_listenPort < 0 || m_listenPort > 65535 || m_server->listen(m_listenAddress, quint16(m_listenPort)) == false)
	{
		qWarning() << "could not listen on port" << m_listenPort << m_server->errorString();
		return false;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "started on port" << m_listenPort;
	}

	return true;
}



void VncProxyServer::stop()
{
	m_server->close();

	const auto connections = m_connections;
	m_connections.clear();
	qDeleteAll(connections);
}



void VncProxyServer::acceptConnection()
{
	while (m_server->hasPendingConnections())
	{
		auto* socket = m_server->nextPendingConnection();
		if (socket == nullptr)
		{
			qCritical() << "ignoring invalid client socket";
			continue;
		}

		if (m_connections.size() >= m_connectionLimit)
		{
			qWarning() << "rejecting connection from" << socket->peerAddress().toString()
					   << "because the connection limit of" << m_connectionLimit << "has been reached";
		}
		else if (unauthenticatedConnections(socket->peerAddress()) >= m_unauthenticatedConnectionLimitPerHost)
		{
			qWarning() << "rejecting connection from" << socket->peerAddress().toString() << "because it has"
					   << m_unauthenticatedConnectionLimitPerHost << "connections that have not authenticated yet";
		}
		else
		{
			auto* connection = m_connectionFactory->createVncProxyConnection(socket, m_vncServerPort,
																			 m_vncServerPassword, this);
			if (connection)
			{
				connect(connection, &VncProxyConnection::clientStreamSynchronized, this,
						[this, connection]() { Q_EMIT connectionSynchronized(connection); }, Qt::DirectConnection);
				connect(connection, &VncProxyConnection::clientConnectionClosed, this,
						[this, connection]() { closeConnection(connection); });
				connect(connection, &VncProxyConnection::serverConnectionClosed, this,
						[this, connection]() { closeConnection(connection); });

				m_connections.append(connection);
				connection->start();
				continue;
			}

			qCritical() << "connection factory returned no VNC proxy connection";
		}

		// no orderly close: the console sees a reset before any greeting
		VncProxyConnection::resetConnection(socket);
		socket->deleteLater();
	}
}



void VncProxyServer::handleAcceptError(QAbstractSocket::SocketError error)
{
	qCritical() << "error while accepting connection" << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
}



int VncProxyServer::unauthenticatedConnections(const QHostAddress& host)
{
	int count = 0;
	for (auto* connection : std::as_const(m_connections))
	{
		// IPv4 consoles come as IPv4-mapped addresses on a listener of all interfaces
		if (connection->isBeforeAuthentication() &&
			connection->clientSocket()->peerAddress().isEqual(host, QHostAddress::TolerantConversion))
		{
			++count;
		}
	}
	return count;
}



void VncProxyServer::closeConnection(VncProxyConnection* connection)
{
	if (m_connections.removeAll(connection) > 0)
	{
		Q_EMIT connectionClosed(connection);
		connection->deleteLater();
		m_memoryReturnTimer.start();
	}
}
