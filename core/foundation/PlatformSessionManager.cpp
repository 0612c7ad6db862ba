#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "PlatformSessionManager.h"
#include "TalvoConfiguration.h"
#include "VariantArrayMessage.h"


PlatformSessionManager::PlatformSessionManager(QObject* parent) :
	PlatformSessionManager(TalvoCore::config(), parent)
{
}



PlatformSessionManager::PlatformSessionManager(const TalvoConfiguration& configuration, QObject* parent) :
	QThread(parent),
	m_mode(modeFromConfiguration(configuration)),
	m_maximumSessionCount(configuration.maximumSessionCount())
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "PlatformSessionManager" << m_mode << m_maximumSessionCount;
	}

	start();
	m_serving.acquire();
}



PlatformSessionManager::~PlatformSessionManager()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "PlatformSessionManager";
	}

	quit();
	wait();
}



PlatformSessionManager::Mode PlatformSessionManager::modeFromConfiguration(const TalvoConfiguration& configuration)
{
	if (configuration.multiSessionModeEnabled())
	{
		return Mode::Multi;
	}
	if (configuration.activeSessionModeEnabled())
	{
		return Mode::Active;
	}
	return Mode::Local;
}



void PlatformSessionManager::run()
{
	std::unique_ptr<QLocalServer> server;

	if (m_mode == Mode::Multi)
	{
		server = std::make_unique<QLocalServer>();
		server->setSocketOptions(QLocalServer::WorldAccessOption);
		// without the socket no program outside the console learns its number, and a name that another
		// process holds would hand them that process's map
		if (server->listen(serverName()) == false)
		{
			qCritical() << "could not listen on" << serverName() << server->serverError() << server->errorString();
		}

		connect(server.get(), &QLocalServer::newConnection, server.get(), [this, &server]() {
			while (auto* connection = server->nextPendingConnection())
			{
				connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);

				VariantArrayMessage message(connection);
				{
					const QMutexLocker locker(&m_mutex);
					message.write(m_sessionMap);
				}
				message.send();
				connection->flush();
				connection->disconnectFromServer();
			}
		});
	}

	m_serving.release();
	exec();
}



PlatformSessionManager::SessionId PlatformSessionManager::openSession(const PlatformSessionId& platformSessionId)
{
	const QMutexLocker locker(&m_mutex);

	const auto heldNumbers = m_sessionMap.values();

	for (int i = 0; i < m_maximumSessionCount; ++i)
	{
		if (heldNumbers.contains(QVariant(i)) == false)
		{
			qDebug() << "Opening session" << i << "for platform session" << platformSessionId;
			m_sessionMap[platformSessionId] = i;
			return i;
		}
	}

	qWarning() << "Failed to allocate session for platform session" << platformSessionId;
	return InvalidSessionId;
}



void PlatformSessionManager::closeSession(const PlatformSessionId& platformSessionId)
{
	const QMutexLocker locker(&m_mutex);

	const auto number = m_sessionMap.take(platformSessionId).toInt();
	qDebug() << "Closing session" << number << "for platform session" << platformSessionId;
}



PlatformSessionManager::SessionId PlatformSessionManager::resolveSessionId(const PlatformSessionId& platformSessionId)
{
	// without a core object the caller is no program of the system: it is told what fails
	return resolveSessionId(platformSessionId, TalvoCore::instance() != nullptr ? TalvoCore::component()
																				  : TalvoCore::Component::AuthHelper);
}



PlatformSessionManager::SessionId PlatformSessionManager::resolveSessionId(const PlatformSessionId& platformSessionId,
																		   TalvoCore::Component component)
{
	if (component == TalvoCore::Component::Service)
	{
		return 0;
	}

	QLocalSocket socket;
	socket.connectToServer(serverName(), QLocalSocket::ReadOnly);
	if (socket.waitForConnected(ConnectTimeout) == false)
	{
		// the tools run without a service as often as with one
		if (component != TalvoCore::Component::CLI && component != TalvoCore::Component::Configurator)
		{
			qCritical() << "could not read session map" << socket.errorString();
		}
		return InvalidSessionId;
	}

	VariantArrayMessage message(&socket);
	const QDeadlineTimer deadline(ReceiveTimeout);
	while (message.isReadyForReceive() == false)
	{
		const auto remaining = deadline.remainingTime();
		// a peer that left without a whole record sends nothing more
		if (remaining <= 0 || socket.state() != QLocalSocket::ConnectedState)
		{
			qCritical() << "could not receive session map";
			return InvalidSessionId;
		}
		socket.waitForReadyRead(int(qMin<qint64>(remaining, ReceiveStepTimeout)));
	}

	if (message.receive() == false)
	{
		qCritical() << "could not receive session map";
		return InvalidSessionId;
	}

	const auto sessionMap = message.read().toMap();
	const auto value = sessionMap.value(platformSessionId);
	return value.isValid() ? value.toInt() : InvalidSessionId;
}
