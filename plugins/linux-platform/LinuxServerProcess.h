// One talvo-server process that the service keeps running for one session, restarting it when it ends.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

class LinuxServerProcess : public QObject
{
	Q_OBJECT
public:
	// A server that ended is started again after RestartDelay; each further end of a server that did not
	// run for HealthyRunTime doubles the delay up to MaximumRestartDelay, so one that cannot serve does
	// not keep the machine busy starting it.
	static constexpr int RestartDelay = 1000;
	static constexpr int MaximumRestartDelay = 60000;
	static constexpr int HealthyRunTime = 60000;
	static constexpr int StopTimeout = 5000;
	static constexpr int KillTimeout = 5000;
	// what tests set to shorten the first restart delay and the time a server has to stop
	static constexpr auto RestartDelayName = "SERVICE_RESTART_DELAY";
	static constexpr auto StopTimeoutName = "SERVICE_SERVER_STOP";

	// the delay before the first restart, as a test may have shortened it
	static int firstRestartDelay();

	LinuxServerProcess(const QString& program, int sessionNumber, const QString& logindSession,
					   const QProcessEnvironment& environment, QObject* parent = nullptr);
	~LinuxServerProcess() override;

	int sessionNumber() const
	{
		return m_sessionNumber;
	}

	const QString& logindSession() const
	{
		return m_logindSession;
	}

	void start();
	bool isRunning() const;

	// Asks all the servers to end at once, gives them StopTimeout together, then kills the rest.
	static void stop(const QList<LinuxServerProcess*>& servers);

private:
	void handleFinished(int exitCode, QProcess::ExitStatus exitStatus);
	void handleError(QProcess::ProcessError error);
	void scheduleRestart();

	const int m_sessionNumber;
	const QString m_logindSession;
	QProcess m_process;
	QTimer m_restartTimer;
	QElapsedTimer m_runTime;
	int m_restartDelay;
	bool m_stopping{false};

};
