#include <QDebug>

#include "ProcessHelper.h"

ProcessHelper::ProcessHelper(const QString& program, const QStringList& arguments, int timeout) :
	m_process(),
	m_timeout(timeout)
{
	m_process.start(program, arguments, QIODevice::ReadWrite);
}



ProcessHelper::~ProcessHelper()
{
	stopProgram();
}



int ProcessHelper::run()
{
	if (waitForProgram() == false)
	{
		return FailureExitCode;
	}

	return m_process.exitCode();
}



QByteArray ProcessHelper::runAndReadAll()
{
	if (waitForProgram() == false)
	{
		return {};
	}

	return m_process.readAll();
}



// True when the program started and finished within the time-outs; a program that is still
// running then is ended, so that neither a stuck program nor its partial result passes as success.
bool ProcessHelper::waitForProgram()
{
	if (m_process.waitForStarted(m_timeout) == false)
	{
		qWarning() << "could not start program" << m_process.program() << m_process.errorString();
		return false;
	}

	if (m_process.waitForFinished(m_timeout) == false && m_process.state() != QProcess::NotRunning)
	{
		qWarning() << "program" << m_process.program() << "still running after" << m_timeout << "ms, ending it";
		stopProgram();
		return false;
	}

	return true;
}



void ProcessHelper::stopProgram()
{
	if (m_process.state() == QProcess::NotRunning)
	{
		return;
	}

	m_process.terminate();
	if (m_process.waitForFinished(TerminateTimeout) == false)
	{
		m_process.kill();
		if (m_process.waitForFinished(KillTimeout) == false)
		{
			qWarning() << "program" << m_process.program() << "did not end after being killed";
		}
	}
}
