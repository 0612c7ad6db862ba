// The sessions that logind knows, and what a program needs to reach a session's display.
#pragma once

#include <optional>

#include <QList>
#include <QMap>
#include <QString>

class LinuxLogindSessions
{
public:
	struct Session
	{
		QString id;
		QString userName;
		qint64 userId{-1};
		QString type;
		QString sessionClass;
		QString state;
		QString seat;
		QString display;
		bool active{false};
		bool remote{false};

		bool isOpen() const;
		bool isGraphical() const;
		bool isUserSession() const;
	};

	using SessionList = QList<Session>;
	using Environment = QMap<QString, QString>;

	static constexpr int LoginctlTimeout = 5000;
	static constexpr qint64 MaxLoginctlOutputSize = 4 * 1024 * 1024;

	// Every session logind lists; nothing when logind cannot be asked.
	static std::optional<SessionList> sessions();
	// The active session of a seat; empty when it has none or logind cannot tell.
	static QString activeSessionOfSeat(const QString& seat);
	// The session that this process serves: XDG_SESSION_ID, else the session the process is in,
	// else the active session of the console seat; empty when there is none.
	static QString servedSession();
	static std::optional<Session> session(const QString& id);
	static bool terminateSession(const QString& id);

	// The user's session to start programs in: the active one on the console seat, else an
	// active graphical one, else any open one; nothing when the user has no session.
	static std::optional<Session> preferredSessionOfUser(const QString& userName);

	// The variables that lead a program to the session's display, user bus and runtime directory.
	static Environment displayEnvironment(const Session& session);
	static QStringList displayEnvironmentVariables();
	static QString runtimeDirectory(qint64 userId);

	static SessionList parseSessions(const QByteArray& showSessionOutput);

	static QString consoleSeat()
	{
		return QStringLiteral("seat0");
	}

private:
	static std::optional<QByteArray> runLoginctl(const QStringList& arguments);
	static QString waylandDisplay(const QString& runtimeDirectory);

};
