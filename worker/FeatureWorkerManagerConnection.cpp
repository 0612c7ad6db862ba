#include <QCoreApplication>
#include <QHostAddress>

#include "FeatureManager.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "FeatureWorkerManagerConnection.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

FeatureWorkerManagerConnection::FeatureWorkerManagerConnection(TalvoWorkerInterface& worker,
															   Feature::Uid featureUid, QObject* parent) :
	QObject(parent),
	m_worker(worker),
	m_port(TalvoCore::config().featureWorkerManagerPort() + TalvoCore::sessionId()),
	m_socket(new QTcpSocket(this)),
	m_featureUid(featureUid),
	m_retryTimer(new QTimer(this)),
	m_authenticationDeadlineTimer(new QTimer(this))
{
	connect(m_retryTimer, &QTimer::timeout, this, &FeatureWorkerManagerConnection::tryConnection);

	connect(m_socket, &QTcpSocket::connected, this, [this]() {
		m_retryTimer->stop();
		if (m_token.isEmpty() == false)
		{
			sendInitMessage();
		}
	});

	connect(m_socket, &QTcpSocket::disconnected, this, []() {
		if (TalvoCore::isDebugging())
		{
			qDebug() << "lost connection to FeatureWorkerManager \u2013 exiting";
		}
		QCoreApplication::exit(0);
	}, Qt::QueuedConnection);

	connect(m_socket, &QTcpSocket::readyRead, this, &FeatureWorkerManagerConnection::receiveMessages);

	m_authenticationDeadlineTimer->setSingleShot(true);
	connect(m_authenticationDeadlineTimer, &QTimer::timeout, this, &FeatureWorkerManagerConnection::giveUp);
	m_authenticationDeadlineTimer->start(FeatureWorkerManager::authenticationTimeout());

	tryConnection();
}



void FeatureWorkerManagerConnection::setAuthToken(const QByteArray& token)
{
	if (m_token.isEmpty() == false)
	{
		qCritical() << "auth token already set";
		return;
	}

	m_token = token;

	if (m_socket->state() == QTcpSocket::ConnectedState)
	{
		m_retryTimer->stop();
		if (m_token.isEmpty() == false)
		{
			sendInitMessage();
		}
	}
}



bool FeatureWorkerManagerConnection::sendMessage(const FeatureMessage& message)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << message;
	}

	return message.sendPlain(m_socket);
}



void FeatureWorkerManagerConnection::tryConnection()
{
	if (m_socket->state() == QTcpSocket::ConnectedState)
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "connecting to FeatureWorkerManager at port" << m_port;
	}

	// an attempt still under way is left alone; the next round looks again
	if (m_socket->state() == QTcpSocket::UnconnectedState)
	{
		m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(m_port), QIODevice::ReadWrite);
	}

	m_retryTimer->start(ConnectionRetryInterval);
}



void FeatureWorkerManagerConnection::sendInitMessage()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << m_featureUid;
	}

	FeatureMessage(m_featureUid, FeatureMessage::WorkerInitCommand)
		.addArgument(FeatureWorkerManager::MessageArgument::AuthToken, m_token)
		.sendPlain(m_socket);

	// what the manager makes of the token shows as a kept or a closed connection
	m_initMessageSent = true;
	m_authenticationDeadlineTimer->stop();
}



void FeatureWorkerManagerConnection::receiveMessages()
{
	FeatureMessage message;
	while (message.isReadyForReceive(m_socket))
	{
		if (message.receive(m_socket) == false)
		{
			break;
		}
		TalvoCore::featureManager().handleFeatureMessage(m_worker, message);
	}
}



void FeatureWorkerManagerConnection::giveUp()
{
	if (m_initMessageSent)
	{
		return;
	}

	m_retryTimer->stop();

	qCritical() << "could not authenticate at FeatureWorkerManager on port" << m_port << "within"
				<< m_authenticationDeadlineTimer->interval() << "ms"
				<< (m_socket->state() == QTcpSocket::ConnectedState ? "(no auth token)" : "(manager not reachable)")
				<< "- exiting";

	disconnect(m_socket, nullptr, this, nullptr);
	m_socket->abort();

	QCoreApplication::exit(AuthenticationTimeoutExitCode);
}
