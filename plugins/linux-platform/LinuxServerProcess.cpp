#include <csignal>

#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QDebug>

#include "LinuxServerProcess.h"
#include "TalvoCore.h"
#include "TestTimeout.h"

int LinuxServerProcess::firstRestartDelay()
{
	return TestTimeout::milliseconds(RestartDelayName, RestartDelay);
}



LinuxServerProcess::LinuxServerProcess(const QString& program, int sessionNumber, const QString& logindSession,
									   const QProcessEnvironment& environment, QObject* parent) :
	QObject(parent),
	m_sessionNumber(sessionNumber),
	m_logindSession(logindSession),
	m_restartDelay(firstRestartDelay())
{
	m_process.setProgram(program);
	m_process.setProcessEnvironment(environment);
	m_process.setProcessChannelMode(QProcess::ForwardedChannels);
	m_process.setStandardInputFile(QProcess::nullDevice());
	// a service that dies without stopping its servers takes them along
	m_process.setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });

	m_restartTimer.setSingleShot(true);

	connect(&m_process, &QProcess::finished, this, &LinuxServerProcess::handleFinished);
	connect(&m_process, &QProcess::errorOccurred, this, &LinuxServerProcess::handleError);
	connect(&m_restartTimer, &QTimer::timeout, this, &LinuxServerProcess::start);
}



LinuxServerProcess::~LinuxServerProcess()
{
	stop({this});
}



void LinuxServerProcess::start()
{
	if (m_stopping || m_process.state() != QProcess::NotRunning)
	{
		return;
	}

	qInfo() << "Starting server for session" << m_sessionNumber << "logind session"
			<< (m_logindSession.isEmpty() ? QStringLiteral("none") : m_logindSession);

	m_runTime.start();
	m_process.start();
}



bool LinuxServerProcess::isRunning() const
{
	return m_process.state() != QProcess::NotRunning;
}



void LinuxServerProcess::stop(const QList<LinuxServerProcess*>& servers)
{
	QList<LinuxServerProcess*> running;
	for (auto* server : servers)
	{
		server->m_stopping = true;
		server->m_restartTimer.stop();
		if (server->isRunning())
		{
			qInfo() << "Waiting for server of session" << server->m_sessionNumber << "to shutdown";
			server->m_process.terminate();
			running.append(server);
		}
	}

	const QDeadlineTimer deadline(TestTimeout::milliseconds(StopTimeoutName, StopTimeout));
	for (auto* server : std::as_const(running))
	{
		if (server->m_process.waitForFinished(int(qMax(qint64(0), deadline.remainingTime()))) == false &&
			server->isRunning())
		{
			qWarning() << "Terminating server of session" << server->m_sessionNumber;
			server->m_process.kill();
			if (server->m_process.waitForFinished(KillTimeout) == false)
			{
				qCritical() << "server of session" << server->m_sessionNumber << "did not end after being killed";
			}
		}
	}
}



void LinuxServerProcess::handleFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
	if (m_stopping)
	{
		// a server that handled the request ends with 0; one that was killed or died of the signal did not
		if (exitStatus == QProcess::CrashExit)
		{
			qInfo() << "server of session" << m_sessionNumber << "stopped by a signal";
		}
		else
		{
			qInfo() << "server of session" << m_sessionNumber << "stopped with exit code" << exitCode;
		}
		return;
	}

	if (m_runTime.isValid() && m_runTime.elapsed() >= HealthyRunTime)
	{
		m_restartDelay = firstRestartDelay();
	}

	qWarning() << "server of session" << m_sessionNumber << (exitStatus == QProcess::CrashExit ? "crashed" : "exited")
			   << "with code" << exitCode << "- restarting in" << m_restartDelay << "ms";
	scheduleRestart();
}



void LinuxServerProcess::handleError(QProcess::ProcessError error)
{
	// every other error either precedes finished() or concerns the channels the server does not use
	if (error == QProcess::FailedToStart)
	{
		qCritical() << "Failed to start server!" << m_process.program() << m_process.errorString();
		if (m_stopping == false)
		{
			qWarning() << "retrying the server of session" << m_sessionNumber << "in" << m_restartDelay << "ms";
			scheduleRestart();
		}
	}
}



void LinuxServerProcess::scheduleRestart()
{
	m_restartTimer.start(m_restartDelay);
	m_restartDelay = qMin(m_restartDelay * 2, MaximumRestartDelay);
}
