// The service's work on Linux: keeps talvo-server running for the console session and, in multi-session
// mode, for every other graphical user session, until SIGTERM or SIGINT.
//
// The console server always has session number 0 and follows the active session of seat0 (a log-in
// screen included), restarting when that changes; without logind it runs in the service's own
// environment. In multi-session mode every other open graphical session of class "user" gets the
// lowest free number from 1 on, kept while the session lasts; sessions beyond the numbers that the
// servers accept get no server. Each server finds its number in TALVO_SESSION_ID and its session in
// XDG_SESSION_ID and the display variables.
#pragma once

#include <QMap>
#include <QSet>
#include <QTimer>

#include "LinuxLogindSessions.h"

class LinuxServerProcess;
class QEventLoop;
class TalvoConfiguration;

class LinuxServerSupervisor : public QObject
{
	Q_OBJECT
public:
	// logind announces new and ended sessions only over D-Bus; looking this often is fast enough
	static constexpr int SessionScanInterval = 5000;
	static constexpr auto SessionScanIntervalName = "SERVICE_SESSION_SCAN";
	static constexpr int ConsoleSessionNumber = 0;

	using SessionNumbers = QMap<QString, int>;

	explicit LinuxServerSupervisor(QObject* parent = nullptr);
	~LinuxServerSupervisor() override;

	// Returns after SIGTERM or SIGINT, when every server has ended.
	bool run();

	// Sessions still listed keep their numbers; new ones take the lowest free number from 1 on
	// below the limit, in the order listed; those without a free number are left out.
	static SessionNumbers numberSessions(const SessionNumbers& current, const QStringList& sessions, int limit);

	// Servers refuse session ids at or above the configured maximum and the distance between
	// their base ports, so no number at or above that is handed out.
	static int sessionNumberLimit(const TalvoConfiguration& configuration);

private:
	void scanSessions();
	void updateConsoleServer(const QString& logindSession);
	void updateSessionServers(const QStringList& logindSessions);
	LinuxServerProcess* createServer(int sessionNumber, const QString& logindSession);
	void stopServers(const QList<LinuxServerProcess*>& servers);
	void handleStopSignal();

	static void signalHandler(int signalNumber);

	const bool m_multiSession;
	const int m_sessionNumberLimit;
	const QString m_serverProgram;
	QEventLoop* m_eventLoop{nullptr};
	QTimer m_scanTimer;

	LinuxServerProcess* m_consoleServer{nullptr};
	QMap<QString, LinuxServerProcess*> m_sessionServers;
	SessionNumbers m_sessionNumbers;
	QSet<QString> m_unnumberedSessions;
	QMap<QString, LinuxLogindSessions::Session> m_knownSessions;

	static int s_signalPipe[2];

};
