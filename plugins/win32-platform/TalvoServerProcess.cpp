#include <QDebug>

#include "TalvoServerProcess.h"
#include "TestTimeout.h"
#include "WindowsServiceCoreSystem.h"


TalvoServerProcess::TalvoServerProcess(DWORD sessionId, const ServiceDataManager::Token& serviceDataToken,
									   WindowsServiceCoreSystem& system) :
	m_sessionId(sessionId),
	m_serviceDataToken(serviceDataToken),
	m_system(system)
{
	start();
}



TalvoServerProcess::~TalvoServerProcess()
{
	if (m_processHandle)
	{
		stop();
	}
	// the secure array wipes the token
}



void TalvoServerProcess::start()
{
	const auto baseProcessId = m_system.baseProcessId(m_sessionId);
	const auto userName = m_system.sessionUserName(m_sessionId);

	// the token goes to the server only: it never appears in a log line
	const auto environmentEntry = QStringLiteral("%1=%2").arg(
		QLatin1String(ServiceDataManager::TokenEnvironmentVariable),
		QString::fromUtf8(m_serviceDataToken.data(), m_serviceDataToken.size()));

	qInfo() << "Starting server for WTS session" << m_sessionId << "with user" << userName;

	m_processHandle = m_system.startServer({environmentEntry}, baseProcessId);
	if (!m_processHandle)
	{
		qCritical() << "Failed to start server!";
	}

	m_startTimer.start();
}



void TalvoServerProcess::stop()
{
	if (!m_processHandle)
	{
		return;
	}

	const auto timeout = DWORD(TestTimeout::milliseconds(StopTimeoutName, StopTimeout));

	qInfo() << "Waiting for server to shutdown";
	if (WaitForSingleObject(m_processHandle.get(), timeout) == WAIT_TIMEOUT)
	{
		qWarning() << "Terminating server";
		TerminateProcess(m_processHandle.get(), 0);
		WaitForSingleObject(m_processHandle.get(), timeout);
	}

	m_processHandle.reset();
}



bool TalvoServerProcess::isRunning() const
{
	DWORD exitCode = 0;
	return m_processHandle && GetExitCodeProcess(m_processHandle.get(), &exitCode) && exitCode == STILL_ACTIVE;
}



bool TalvoServerProcess::startIfNotRunning()
{
	if (isRunning())
	{
		return false;
	}

	m_processHandle.reset();
	start();
	return true;
}
