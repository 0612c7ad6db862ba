#include <QMetaEnum>
#include <QTcpSocket>

#include <sys/socket.h>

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
	m_server(new QTcpServer(this)),
	m_connectionFactory(connectionFactory)
{
	connect(m_server, &QTcpServer::newConnection, this, &VncProxyServer::acceptConnection);
	connect(m_server, &QTcpServer::acceptError, this, &VncProxyServer::handleAcceptError);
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

		if (m_connections.size() < m_connectionLimit)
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
		else
		{
			qWarning() << "rejecting connection from" << socket->peerAddress().toString()
					   << "because the connection limit of" << m_connectionLimit << "has been reached";
		}

		// no orderly close: the console sees a reset before any greeting
		const linger resetOnClose{1, 0};
		::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof(resetOnClose));
		socket->abort();
		socket->deleteLater();
	}
}



void VncProxyServer::handleAcceptError(QAbstractSocket::SocketError error)
{
	qCritical() << "error while accepting connection" << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
}



void VncProxyServer::closeConnection(VncProxyConnection* connection)
{
	if (m_connections.removeAll(connection) > 0)
	{
		Q_EMIT connectionClosed(connection);
		connection->deleteLater();
	}
}
