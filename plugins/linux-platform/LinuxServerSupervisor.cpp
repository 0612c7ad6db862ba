#include <cerrno>
#include <climits>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include "Filesystem.h"
#include "LinuxServerProcess.h"
#include "LinuxServerSupervisor.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestTimeout.h"

int LinuxServerSupervisor::s_signalPipe[2] = {-1, -1};


LinuxServerSupervisor::LinuxServerSupervisor(QObject* parent) :
	QObject(parent),
	m_multiSession(TalvoCore::config().multiSessionModeEnabled()),
	m_sessionNumberLimit(sessionNumberLimit(TalvoCore::config())),
	m_serverProgram(TalvoCore::filesystem().serverFilePath())
{
	m_scanTimer.setInterval(TestTimeout::milliseconds(SessionScanIntervalName, SessionScanInterval));
	connect(&m_scanTimer, &QTimer::timeout, this, &LinuxServerSupervisor::scanSessions);
}



LinuxServerSupervisor::~LinuxServerSupervisor()
{
	QList<LinuxServerProcess*> servers = m_sessionServers.values();
	if (m_consoleServer)
	{
		servers.prepend(m_consoleServer);
	}
	stopServers(servers);
}



bool LinuxServerSupervisor::run()
{
	if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_signalPipe) != 0)
	{
		qCritical() << "could not create the signal pipe, error" << errno;
		return false;
	}

	struct sigaction action{};
	action.sa_handler = signalHandler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;

	struct sigaction previousTerminate{};
	struct sigaction previousInterrupt{};
	::sigaction(SIGTERM, &action, &previousTerminate);
	::sigaction(SIGINT, &action, &previousInterrupt);

	QEventLoop eventLoop;
	m_eventLoop = &eventLoop;

	QSocketNotifier signalNotifier(s_signalPipe[1], QSocketNotifier::Read);
	connect(&signalNotifier, &QSocketNotifier::activated, this, &LinuxServerSupervisor::handleStopSignal);

	qInfo() << "supervising servers" << (m_multiSession ? "for all graphical sessions" : "for the console session")
			<< "with" << m_serverProgram;

	scanSessions();
	m_scanTimer.start();

	eventLoop.exec();

	m_eventLoop = nullptr;
	signalNotifier.setEnabled(false);

	::sigaction(SIGTERM, &previousTerminate, nullptr);
	::sigaction(SIGINT, &previousInterrupt, nullptr);
	::close(s_signalPipe[0]);
	::close(s_signalPipe[1]);
	s_signalPipe[0] = -1;
	s_signalPipe[1] = -1;

	return true;
}



LinuxServerSupervisor::SessionNumbers LinuxServerSupervisor::numberSessions(const SessionNumbers& current,
																			 const QStringList& sessions, int limit)
{
	SessionNumbers numbers;
	QSet<int> used;

	for (const auto& session : sessions)
	{
		const auto number = current.value(session, -1);
		if (number > ConsoleSessionNumber && number < limit)
		{
			numbers[session] = number;
			used.insert(number);
		}
	}

	int candidate = ConsoleSessionNumber + 1;
	for (const auto& session : sessions)
	{
		if (numbers.contains(session))
		{
			continue;
		}

		while (candidate < limit && used.contains(candidate))
		{
			++candidate;
		}
		if (candidate >= limit)
		{
			break;
		}

		numbers[session] = candidate;
		used.insert(candidate);
	}

	return numbers;
}



int LinuxServerSupervisor::sessionNumberLimit(const TalvoConfiguration& configuration)
{
	return TalvoCore::sessionIdLimit(configuration);
}



void LinuxServerSupervisor::scanSessions()
{
	const auto sessions = LinuxLogindSessions::sessions();
	if (sessions.has_value() == false)
	{
		// without logind the console server runs in the service's own environment; a failed
		// query changes nothing that runs already
		if (m_consoleServer == nullptr)
		{
			updateConsoleServer({});
		}
		return;
	}

	m_knownSessions.clear();
	for (const auto& session : *sessions)
	{
		m_knownSessions[session.id] = session;
	}

	auto consoleSession = LinuxLogindSessions::activeSessionOfSeat(LinuxLogindSessions::consoleSeat());
	if (m_knownSessions.contains(consoleSession) == false)
	{
		consoleSession.clear();
	}
	updateConsoleServer(consoleSession);

	if (m_multiSession)
	{
		QStringList graphicalSessions;
		for (const auto& session : *sessions)
		{
			if (session.id != consoleSession && session.isOpen() && session.isGraphical() && session.isUserSession())
			{
				graphicalSessions.append(session.id);
			}
		}
		updateSessionServers(graphicalSessions);
	}
}



void LinuxServerSupervisor::updateConsoleServer(const QString& logindSession)
{
	if (m_consoleServer)
	{
		if (m_consoleServer->logindSession() == logindSession)
		{
			return;
		}

		qInfo() << "Session ID changed from" << m_consoleServer->logindSession() << "to" << logindSession;
		stopServers({m_consoleServer});
		m_consoleServer = nullptr;
	}

	m_consoleServer = createServer(ConsoleSessionNumber, logindSession);
}



void LinuxServerSupervisor::updateSessionServers(const QStringList& logindSessions)
{
	const auto numbers = numberSessions(m_sessionNumbers, logindSessions, m_sessionNumberLimit);

	QSet<QString> unnumbered;
	for (const auto& session : logindSessions)
	{
		if (numbers.contains(session) == false)
		{
			if (m_unnumberedSessions.contains(session) == false)
			{
				qWarning() << "no free session number for logind session" << session << "- the limit is"
						   << m_sessionNumberLimit;
			}
			unnumbered.insert(session);
		}
	}
	m_unnumberedSessions = unnumbered;

	QList<LinuxServerProcess*> endedServers;
	for (auto it = m_sessionServers.begin(); it != m_sessionServers.end();)
	{
		if (numbers.contains(it.key()))
		{
			++it;
		}
		else
		{
			qInfo() << "logind session" << it.key() << "ended, stopping its server";
			endedServers.append(it.value());
			it = m_sessionServers.erase(it);
		}
	}
	stopServers(endedServers);

	for (auto it = numbers.constBegin(); it != numbers.constEnd(); ++it)
	{
		if (m_sessionServers.contains(it.key()) == false)
		{
			m_sessionServers[it.key()] = createServer(it.value(), it.key());
		}
	}

	m_sessionNumbers = numbers;
}



LinuxServerProcess* LinuxServerSupervisor::createServer(int sessionNumber, const QString& logindSession)
{
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(TalvoCore::sessionIdEnvironmentVariable(), QString::number(sessionNumber));

	if (logindSession.isEmpty() == false)
	{
		// what the service inherited belongs to another session, if to any
		for (const auto& name : LinuxLogindSessions::displayEnvironmentVariables())
		{
			environment.remove(name);
		}

		const auto variables = LinuxLogindSessions::displayEnvironment(m_knownSessions.value(logindSession));
		for (auto it = variables.constBegin(); it != variables.constEnd(); ++it)
		{
			environment.insert(it.key(), it.value());
		}
	}

	auto* server = new LinuxServerProcess(m_serverProgram, sessionNumber, logindSession, environment, this);
	server->start();

	return server;
}



void LinuxServerSupervisor::stopServers(const QList<LinuxServerProcess*>& servers)
{
	LinuxServerProcess::stop(servers);
	qDeleteAll(servers);
}



void LinuxServerSupervisor::handleStopSignal()
{
	char buffer[16];
	while (::read(s_signalPipe[1], buffer, sizeof(buffer)) > 0)
	{
	}

	if (m_eventLoop == nullptr)
	{
		return;
	}

	qInfo() << "Service shutdown";
	m_scanTimer.stop();

	QList<LinuxServerProcess*> servers;
	if (m_consoleServer)
	{
		servers.append(m_consoleServer);
		m_consoleServer = nullptr;
	}
	servers.append(m_sessionServers.values());
	m_sessionServers.clear();
	m_sessionNumbers.clear();

	stopServers(servers);

	m_eventLoop->quit();
}



void LinuxServerSupervisor::signalHandler(int signalNumber)
{
	Q_UNUSED(signalNumber)

	const auto savedErrno = errno;
	const char byte = 1;
	if (s_signalPipe[0] >= 0)
	{
		// a full pipe already holds a pending stop request
		const auto written = ::write(s_signalPipe[0], &byte, 1);
		Q_UNUSED(written)
	}
	errno = savedErrno;
}
