#include <QMetaEnum>
#include <QTcpSocket>

#include "MemoryTrim.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncProxyConnection.h"
#include "VncProxyServer.h"
#include "VncServerProtocol.h"


VncProxyServer::VncProxyServer(const QHostAddress& listenAddress, int listenPort,
							   VncProxyConnectionFactory* connectionFactory, QObject* parent) :
	QObject(parent),
	m_listenAddress(listenAddress),
	m_listenPort(listenPort),
	m_connectionLimit(qMax(1, TalvoCore::config().serverConnectionLimit())),
	m_unauthenticatedConnectionLimit(qMax(1, m_connectionLimit / 2)),
	m_unauthenticatedConnectionLimitPerHost(qMax(1, TalvoCore::config().serverUnauthenticatedConnectionLimitPerHost())),
	m_admission(m_unauthenticatedConnectionLimit, m_unauthenticatedConnectionLimitPerHost),
	m_server(new QTcpServer(this)),
	m_connectionFactory(connectionFactory)
{
	m_clock.start();

	connect(m_server, &QTcpServer::newConnection, this, &VncProxyServer::acceptConnection);
	connect(m_server, &QTcpServer::acceptError, this, &VncProxyServer::handleAcceptError);

	m_memoryReturnTimer.setSingleShot(true);
	m_memoryReturnTimer.setInterval(MemoryReturnDelay);
	connect(&m_memoryReturnTimer, &QTimer::timeout, this, []() { MemoryTrim::returnFreedMemory(); });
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

		if (admit(socket))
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



bool VncProxyServer::admit(QTcpSocket* socket)
{
	QList<VncProxyConnection*> waiting;
	QList<HandshakeAdmission::Waiting> hosts;
	for (auto* connection : std::as_const(m_connections))
	{
		if (connection->isBeforeAuthentication())
		{
			waiting.append(connection);
			hosts.append({connection->peerHost(), connection->serverProtocol().peerProgress()});
		}
	}

	const auto peer = HandshakeAdmission::host(socket->peerAddress());
	const auto decision = m_admission.decide(hosts, peer, m_connections.size() >= m_connectionLimit, m_clock.elapsed());

	switch (decision.verdict)
	{
	case HandshakeAdmission::Verdict::Admit:
		return true;

	case HandshakeAdmission::Verdict::AdmitInPlaceOf:
	{
		auto* victim = waiting.value(decision.victim);
		if (victim == nullptr)
		{
			return false;
		}
		const auto victimHost = victim->peerHost();
		if (m_rejections.add(QStringLiteral("that had not authenticated yet closed to make room for others"), victimHost))
		{
			qWarning() << "closing connection from" << victimHost.toString()
					   << "that has not authenticated yet to make room for one from" << peer.toString();
		}
		VncProxyConnection::resetConnection(victim->clientSocket());
		closeConnection(victim);
		return true;
	}

	case HandshakeAdmission::Verdict::RejectHost:
		if (m_rejections.add(QStringLiteral("rejected because their host had %1 connections that had not authenticated yet")
								 .arg(m_unauthenticatedConnectionLimitPerHost), peer))
		{
			qWarning() << "rejecting connection from" << peer.toString() << "because it has"
					   << m_unauthenticatedConnectionLimitPerHost << "connections that have not authenticated yet";
		}
		return false;

	case HandshakeAdmission::Verdict::RejectWaiting:
		if (m_rejections.add(QStringLiteral("rejected because %1 connections had not authenticated yet")
								 .arg(m_unauthenticatedConnectionLimit), peer))
		{
			qWarning() << "rejecting connection from" << peer.toString() << "because" << m_unauthenticatedConnectionLimit
					   << "connections have not authenticated yet";
		}
		return false;

	case HandshakeAdmission::Verdict::RejectTotal:
		if (m_rejections.add(QStringLiteral("rejected because the connection limit of %1 had been reached")
								 .arg(m_connectionLimit), peer))
		{
			qWarning() << "rejecting connection from" << peer.toString() << "because the connection limit of"
					   << m_connectionLimit << "has been reached";
		}
		return false;
	}

	return false;
}



void VncProxyServer::closeConnection(VncProxyConnection* connection)
{
	if (m_connections.removeAll(connection) > 0)
	{
		if (connection->isBeforeAuthentication())
		{
			m_admission.countUnauthenticatedEnd(connection->peerHost(), m_clock.elapsed());
		}
		Q_EMIT connectionClosed(connection);
		connection->deleteLater();
		m_memoryReturnTimer.start();
	}
}
