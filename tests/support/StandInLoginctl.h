// A loginctl for a talvo-server's tests: one session on seat0, described by the variables TEST_SESSION (its
// id), TEST_SESSION_USER (its user, empty for none), TEST_SESSION_UID (the user's id, 0 unless set) and
// TEST_ACTIVE_SESSION (the seat's active session); with TEST_LOGINCTL_CALLS set it appends each call's arguments
// to that file, and it accepts terminate-session. A server finds it first on its PATH.
#pragma once

#include <QDir>
#include <QFile>

#include <optional>

#include <sys/types.h>

namespace StandInLoginctl {

const QByteArray Script = R"(#!/bin/sh
[ -n "$TEST_LOGINCTL_CALLS" ] && printf '%s\n' "$*" >> "$TEST_LOGINCTL_CALLS"
value=no
property=
for argument; do
	case "$argument" in
	list-sessions|show-seat|show-session|terminate-session) command=$argument ;;
	--value) value=yes ;;
	--property=*) property=${argument#--property=} ;;
	esac
done
case "$command" in
list-sessions) echo "$TEST_SESSION ${TEST_SESSION_UID:-0} $TEST_SESSION_USER seat0 -" ;;
show-seat) echo "$TEST_ACTIVE_SESSION" ;;
show-session)
	# a session without a user is a log-in screen's
	if [ $value = yes ] && [ "$property" = Class ]; then
		if [ -n "$TEST_SESSION_USER" ]; then echo user; else echo greeter; fi
		exit 0
	fi
	if [ $value = yes ]; then echo "$TEST_SESSION"; exit 0; fi
	printf 'Id=%s\nName=%s\nUser=%s\nType=x11\nClass=user\nState=active\nSeat=seat0\nDisplay=%s\nActive=yes\nRemote=no\nRemoteHost=\nTimestampMonotonic=1\n' \
		"$TEST_SESSION" "$TEST_SESSION_USER" "${TEST_SESSION_UID:-0}" "$DISPLAY" ;;
terminate-session) ;;
*) exit 1 ;;
esac
)";


// Writes it as "loginctl" into the directory.
inline bool write(const QString& directory)
{
	QFile file(QDir(directory).filePath(QStringLiteral("loginctl")));
	if (file.open(QFile::WriteOnly) == false || file.write(Script) != Script.size())
	{
		return false;
	}
	file.close();
	// the session's user runs it too
	return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
							   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// The session a server's stand-in loginctl describes.
struct Session
{
	QString user; // empty for a log-in screen
	std::optional<uid_t> userId = {}; // 0 when not given
	QString activeSession = QStringLiteral("c7");
};

// Lets the server find the stand-in in the directory first on its PATH and makes it describe the session as
// the server's own, "c7".
template <typename Server>
void describeSession(Server& server, const QString& directory, const Session& session)
{
	server.setEnvironment(QStringLiteral("PATH"), directory + QLatin1Char(':') + qEnvironmentVariable("PATH"));
	server.setEnvironment(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("c7"));
	server.setEnvironment(QStringLiteral("TEST_SESSION"), QStringLiteral("c7"));
	server.setEnvironment(QStringLiteral("TEST_SESSION_USER"), session.user);
	if (session.userId.has_value())
	{
		server.setEnvironment(QStringLiteral("TEST_SESSION_UID"), QString::number(*session.userId));
	}
	server.setEnvironment(QStringLiteral("TEST_ACTIVE_SESSION"), session.activeSession);
}

} // namespace StandInLoginctl
