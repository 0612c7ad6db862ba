#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include "FeatureManager.h"
#include "FeatureWorkerManager.h"
#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "crypto/Crypto.h"

namespace {

const auto ValgrindEnvironmentVariable = "TALVO_VALGRIND_WORKERS";

// Last wait for a killed process, so that none is left behind unnoticed.
constexpr int KillWaitTime = 1000;

}


FeatureWorkerManager::FeatureWorkerManager(TalvoServerInterface& server, QObject* parent) :
	FeatureWorkerManager(server, TalvoCore::featureManager(), TalvoCore::filesystem().workerFilePath(), parent)
{
}



FeatureWorkerManager::FeatureWorkerManager(TalvoServerInterface& server, FeatureManager& featureManager,
										   const QString& workerProgram, QObject* parent) :
	QObject(parent),
	m_server(server),
	m_featureManager(featureManager),
	m_workerProgram(workerProgram),
	m_tcpServer(new QTcpServer(this)),
	m_sessionWorkerRetryTimer(this)
{
	connect(m_tcpServer, &QTcpServer::newConnection, this, &FeatureWorkerManager::acceptConnection);

	const auto port = TalvoCore::config().featureWorkerManagerPort() + TalvoCore::sessionId();
	if (m_tcpServer->listen(QHostAddress::LocalHost, quint16(port)) == false)
	{
		qCritical() << "can't listen at port" << port;
		qFatal("listen error");
	}
	m_port = m_tcpServer->serverPort();

	m_sessionWorkerRetryTimer.setInterval(SessionWorkerRetryInterval);
	connect(&m_sessionWorkerRetryTimer, &QTimer::timeout,
			this, &FeatureWorkerManager::retryPendingSessionWorkerMessages);
}



FeatureWorkerManager::~FeatureWorkerManager()
{
	m_tcpServer->close();

	// we are about to wait without an event loop: drop the links at once so the workers see it
	QList<QTcpSocket*> sockets;
	for (const auto& worker : std::as_const(m_workers))
	{
		if (worker.socket)
		{
			sockets.append(worker.socket);
		}
	}
	for (auto* socket : std::as_const(sockets))
	{
		disconnect(socket, nullptr, this, nullptr);
		socket->abort();
	}

	while (m_workers.isEmpty() == false)
	{
		const auto featureUid = m_workers.firstKey();
		stopWorker(featureUid);
		m_workers.remove(featureUid);
	}

	waitForProcesses();
}



bool FeatureWorkerManager::startManagedSystemWorker(Feature::Uid featureUid)
{
	if (isManagerThread(featureUid) == false)
	{
		return false;
	}

	stopWorker(featureUid);

	const auto token = createToken();
	if (token.isEmpty())
	{
		return false;
	}

	QString program;
	QStringList arguments;
	if (workerCommandLine(featureUid, program, arguments) == false)
	{
		return false;
	}

	auto* process = new QProcess;
	process->setProcessChannelMode(QProcess::ForwardedChannels);

	connect(process, &QProcess::finished, this, [=]() { removeStaleWorker(featureUid, token); });
	connect(process, &QProcess::finished, process, &QObject::deleteLater);
	// a program that could not be started never finishes
	connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
		if (error == QProcess::FailedToStart)
		{
			qCritical() << "worker for feature" << featureUid << "could not be started:" << process->errorString();
			removeStaleWorker(featureUid, token);
			process->deleteLater();
		}
	});

	m_processes.removeIf([](const QPointer<QProcess>& entry) { return entry.isNull(); });
	m_processes.append(process);

	Worker worker;
	worker.process = process;
	worker.token = token;

	// recorded before the start, so that a start failing at once removes it again
	m_workersLock.lock();
	m_workers[featureUid] = worker;
	m_workersLock.unlock();

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Starting managed system worker for feature" << m_featureManager.feature(featureUid).name();
	}

	QPointer<QProcess> guardedProcess(process);
	process->start(program, arguments, QIODevice::ReadWrite);
	if (guardedProcess && guardedProcess->state() != QProcess::NotRunning)
	{
		guardedProcess->write(token + '\n');
	}

	watchWorkerAuthentication(featureUid, token);

	return true;
}



bool FeatureWorkerManager::startUnmanagedSessionWorker(Feature::Uid featureUid)
{
	if (isManagerThread(featureUid) == false)
	{
		return false;
	}

	stopWorker(featureUid);

	const auto token = createToken();
	if (token.isEmpty())
	{
		return false;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Starting worker (unmanaged session process) for feature" << featureUid;
	}

	const auto currentUser = TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	if (currentUser.isEmpty())
	{
		// probably a log-in screen; the start is retried every few seconds, which needs no log line each time
		if (m_sessionUserMissingReported == false)
		{
			qWarning() << "no user is logged on in this session - not starting the session worker for feature"
					   << featureUid;
			m_sessionUserMissingReported = true;
		}
		return false;
	}
	m_sessionUserMissingReported = false;

	auto& core = TalvoCore::platform().core();
	if (core.runProgramAsUser(m_workerProgram, {featureUid.toString()}, currentUser,
							  core.inputDesktopName(), token + '\n') == false)
	{
		qWarning() << "failed to start worker for feature" << featureUid;
		return false;
	}

	Worker worker;
	worker.token = token;

	m_workersLock.lock();
	m_workers[featureUid] = worker;
	m_workersLock.unlock();

	watchWorkerAuthentication(featureUid, token);

	return true;
}



void FeatureWorkerManager::stopWorker(Feature::Uid featureUid)
{
	if (isManagerThread(featureUid) == false)
	{
		return;
	}

	QMutexLocker locker(&m_workersLock);

	const auto it = m_workers.find(featureUid);
	if (it == m_workers.end())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "Stopping worker for feature" << featureUid;
	}

	if (it->socket)
	{
		auto* socket = it->socket.data();
		disconnect(socket, nullptr, this, nullptr);
		disconnect(this, nullptr, socket, nullptr);
		socket->close();
		socket->deleteLater();
	}

	if (it->process)
	{
		stopProcess(it->process);
	}

	m_workers.erase(it);
	locker.unlock();

	Q_EMIT workerEnded(featureUid);
}



bool FeatureWorkerManager::isWorkerRunning(Feature::Uid featureUid)
{
	QMutexLocker locker(&m_workersLock);
	return m_workers.contains(featureUid);
}



void FeatureWorkerManager::sendMessage(const FeatureMessage& message)
{
	QMutexLocker locker(&m_workersLock);

	const auto it = m_workers.find(message.featureUid());
	if (it == m_workers.end())
	{
		qWarning() << "worker does not exist for feature" << message.featureUid();
		return;
	}

	it->pendingMessages.append(message);

	// a worker still to prove itself gets its messages once it has
	if (it->socket && m_sendScheduled.exchange(true) == false)
	{
		QMetaObject::invokeMethod(this, &FeatureWorkerManager::sendPendingMessages, Qt::QueuedConnection);
	}
}



void FeatureWorkerManager::sendMessageToManagedSystemWorker(const FeatureMessage& message)
{
	if (isWorkerRunning(message.featureUid()) == false &&
		startManagedSystemWorker(message.featureUid()) == false)
	{
		qCritical() << "could not start managed system worker";
		return;
	}

	sendMessage(message);
}



void FeatureWorkerManager::sendMessageToUnmanagedSessionWorker(const FeatureMessage& message)
{
	const auto featureUid = message.featureUid();

	if (m_pendingSessionWorkerMessages.contains(featureUid) == false &&
		(isWorkerRunning(featureUid) || startUnmanagedSessionWorker(featureUid)))
	{
		sendMessage(message);
		return;
	}

	enqueueSessionWorkerMessage(message);
}



bool FeatureWorkerManager::isManagerThread(Feature::Uid featureUid) const
{
	if (QThread::currentThread() != thread())
	{
		qCritical() << "thread mismatch for feature" << featureUid;
		return false;
	}
	return true;
}



QByteArray FeatureWorkerManager::createToken()
{
	const auto randomData = Crypto::randomBytes(TokenSize);
	if (randomData.size() != TokenSize)
	{
		// an empty token would match an init message without one
		qCritical() << "could not create worker token, got" << randomData.size() << "random bytes";
		return {};
	}
	return randomData.toBase64();
}



bool FeatureWorkerManager::workerCommandLine(Feature::Uid featureUid, QString& program, QStringList& arguments) const
{
	if (qEnvironmentVariableIsSet(ValgrindEnvironmentVariable) == false)
	{
		program = m_workerProgram;
		arguments = QStringList{featureUid.toString()};
		return true;
	}

	// the variable names the memory checker itself; looking a name up in PATH would run whatever comes first
	const auto memoryChecker = qEnvironmentVariable(ValgrindEnvironmentVariable);
	const QFileInfo memoryCheckerInfo(memoryChecker);
	if (memoryCheckerInfo.isAbsolute() == false || memoryCheckerInfo.isFile() == false ||
		memoryCheckerInfo.isExecutable() == false)
	{
		qCritical() << "refusing to start worker: memory checker" << memoryChecker
					<< "is not an absolute path to an executable file";
		return false;
	}

	program = memoryCheckerInfo.absoluteFilePath();
	arguments = QStringList{
		QStringLiteral("--error-limit=no"),
		QStringLiteral("--leak-check=full"),
		QStringLiteral("--show-leak-kinds=all"),
		QStringLiteral("--log-file=valgrind-%1.log").arg(featureUid.toString(QUuid::WithoutBraces)),
		m_workerProgram,
		featureUid.toString()
	};
	return true;
}



void FeatureWorkerManager::acceptConnection()
{
	auto* socket = m_tcpServer->nextPendingConnection();
	if (socket == nullptr)
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "new connection from worker at" << socket->peerPort();
	}

	connect(socket, &QTcpSocket::readyRead, this, [=]() { processConnection(socket); });
	connect(socket, &QTcpSocket::disconnected, this, [=]() { closeConnection(socket); });

	QTimer::singleShot(authenticationTimeout(), Qt::CoarseTimer, socket, [=]() { checkConnectionAuthenticated(socket); });
}



void FeatureWorkerManager::processConnection(QTcpSocket* socket)
{
	const QPointer<QTcpSocket> guardedSocket(socket);

	FeatureMessage message;
	while (guardedSocket && socket->isOpen() && isAnnouncedMessageTooLarge(socket) == false &&
		   message.isReadyForReceive(socket))
	{
		if (message.receive(socket) == false)
		{
			closeConnection(socket);
			return;
		}

		m_workersLock.lock();

		const auto it = m_workers.find(message.featureUid());
		if (it == m_workers.end())
		{
			m_workersLock.unlock();
			qCritical() << "got data from non-existing worker!" << message.featureUid();
			closeConnection(socket);
			return;
		}

		if (it->socket)
		{
			if (it->authenticated == false || it->socket != socket)
			{
				m_workersLock.unlock();
				qCritical() << "rejecting message from unauthenticated socket for" << message.featureUid();
				closeConnection(socket);
				return;
			}
		}
		else
		{
			const auto token = message.argument(MessageArgument::AuthToken).toByteArray();
			if (message.command() != FeatureMessage::WorkerInitCommand ||
				Crypto::constantTimeEquals(token, it->token) == false)
			{
				qCritical() << "worker at" << socket->peerPort() << "failed to authenticate - closing connection";
				closeConnection(socket);
				m_workersLock.unlock();
				return;
			}

			if (TalvoCore::isDebugging())
			{
				qDebug() << "worker at" << socket->peerPort() << "authenticated successfully";
			}

			it->socket = socket;
			it->authenticated = true;
			sendPendingMessages();
		}

		m_workersLock.unlock();

		if (message.command() >= 0)
		{
			m_featureManager.handleFeatureMessageFromWorker(m_server, message);
		}
	}
}



bool FeatureWorkerManager::isAnnouncedMessageTooLarge(QTcpSocket* socket)
{
	const auto header = socket->peek(sizeof(quint32));
	if (header.size() < qsizetype(sizeof(quint32)))
	{
		return false;
	}

	const auto size = qFromBigEndian<quint32>(header.constData());
	if (size <= MaximumUnauthenticatedMessageSize)
	{
		return false;
	}

	QMutexLocker locker(&m_workersLock);
	for (const auto& worker : std::as_const(m_workers))
	{
		if (worker.authenticated && worker.socket == socket)
		{
			return false;
		}
	}
	locker.unlock();

	qCritical() << "unauthenticated worker connection from port" << socket->peerPort()
				<< "announced a message of" << size << "bytes - closing connection";
	closeConnection(socket);
	return true;
}



void FeatureWorkerManager::closeConnection(QTcpSocket* socket)
{
	QMutexLocker locker(&m_workersLock);

	QList<Feature::Uid> endedWorkers;
	for (auto it = m_workers.begin(); it != m_workers.end();)
	{
		if (it->socket == socket)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "removing worker after socket has been closed";
			}
			endedWorkers.append(it.key());
			it = m_workers.erase(it);
		}
		else
		{
			++it;
		}
	}

	locker.unlock();

	// no further signal of a socket on its way out may reach us
	disconnect(socket, nullptr, this, nullptr);
	socket->close();
	socket->deleteLater();

	for (const auto& featureUid : std::as_const(endedWorkers))
	{
		Q_EMIT workerEnded(featureUid);
	}
}



void FeatureWorkerManager::checkConnectionAuthenticated(QTcpSocket* socket)
{
	QMutexLocker locker(&m_workersLock);
	for (const auto& worker : std::as_const(m_workers))
	{
		if (worker.authenticated && worker.socket == socket)
		{
			return;
		}
	}
	locker.unlock();

	qWarning() << "closing unauthenticated worker connection from port" << socket->peerPort();
	socket->close();
}



void FeatureWorkerManager::watchWorkerAuthentication(Feature::Uid featureUid, const QByteArray& token)
{
	QTimer::singleShot(authenticationTimeout(), this, [=]() {
		QMutexLocker locker(&m_workersLock);
		const auto it = m_workers.constFind(featureUid);
		if (it == m_workers.constEnd() || it->token != token || it->authenticated)
		{
			return;
		}
		locker.unlock();

		qWarning() << "worker for feature" << featureUid << "did not authenticate in time - stopping it";
		stopWorker(featureUid);
	});
}



void FeatureWorkerManager::removeStaleWorker(Feature::Uid featureUid, const QByteArray& token)
{
	QMutexLocker locker(&m_workersLock);

	const auto it = m_workers.find(featureUid);
	if (it != m_workers.end() && it->token == token && it->socket.isNull())
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "removing stale worker for feature" << featureUid;
		}
		m_workers.erase(it);
		locker.unlock();

		Q_EMIT workerEnded(featureUid);
	}
}



void FeatureWorkerManager::sendPendingMessages()
{
	QMutexLocker locker(&m_workersLock);
	m_sendScheduled = false;

	for (auto& worker : m_workers)
	{
		if (worker.socket.isNull())
		{
			continue;
		}

		while (worker.pendingMessages.isEmpty() == false)
		{
			worker.pendingMessages.takeFirst().sendPlain(worker.socket);
		}
	}
}



void FeatureWorkerManager::enqueueSessionWorkerMessage(const FeatureMessage& message)
{
	auto& queue = m_pendingSessionWorkerMessages[message.featureUid()];

	if (queue.size() >= MaximumPendingSessionWorkerMessages)
	{
		qWarning() << "too many messages pending for session worker of feature" << message.featureUid()
				   << "- discarding the oldest one";
		queue.removeFirst();
	}

	if (queue.isEmpty() && TalvoCore::isDebugging())
	{
		qDebug() << "User session likely not yet available - retrying worker start";
	}

	queue.append(message);

	if (m_sessionWorkerRetryTimer.isActive() == false)
	{
		m_sessionWorkerRetryTimer.start();
	}
}



void FeatureWorkerManager::retryPendingSessionWorkerMessages()
{
	const auto featureUids = m_pendingSessionWorkerMessages.keys();
	for (const auto& featureUid : featureUids)
	{
		if (isWorkerRunning(featureUid) || startUnmanagedSessionWorker(featureUid))
		{
			const auto messages = m_pendingSessionWorkerMessages.take(featureUid);
			for (const auto& message : messages)
			{
				sendMessage(message);
			}
		}
	}

	if (m_pendingSessionWorkerMessages.isEmpty())
	{
		m_sessionWorkerRetryTimer.stop();
	}
}



void FeatureWorkerManager::stopProcess(QProcess* process)
{
	// the worker ends by itself once its link is gone; only one that does not is asked, then forced
	QTimer::singleShot(stopGracePeriod(), process, [process]() {
		process->terminate();
		QTimer::singleShot(terminateGracePeriod(), process, [process]() { process->kill(); });
	});
}



void FeatureWorkerManager::waitForProcesses()
{
	QList<QProcess*> processes;
	for (const auto& process : std::as_const(m_processes))
	{
		if (process)
		{
			disconnect(process, nullptr, this, nullptr);
			processes.append(process);
		}
	}
	m_processes.clear();

	const auto waitAll = [&processes](int timeout) {
		const QDeadlineTimer deadline(timeout);
		for (auto* process : std::as_const(processes))
		{
			if (process->state() != QProcess::NotRunning)
			{
				process->waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())));
			}
		}
	};

	waitAll(stopGracePeriod());

	for (auto* process : std::as_const(processes))
	{
		if (process->state() != QProcess::NotRunning)
		{
			qWarning() << "worker process" << process->processId() << "did not end after its link closed - terminating it";
			process->terminate();
		}
	}

	waitAll(terminateGracePeriod());

	for (auto* process : std::as_const(processes))
	{
		if (process->state() != QProcess::NotRunning)
		{
			qWarning() << "worker process" << process->processId() << "did not terminate - killing it";
			process->kill();
			process->waitForFinished(KillWaitTime);
		}
		delete process;
	}
}
