// A loginctl for a talvo-server's tests: one session on seat0, described by the variables TEST_SESSION (its
// id), TEST_SESSION_USER (its user, empty for none), TEST_SESSION_UID (the user's id, 0 unless set) and
// TEST_ACTIVE_SESSION (the seat's active session); with TEST_LOGINCTL_CALLS set it appends each call's arguments
// to that file, and it accepts terminate-session. A server finds it first on its PATH.
#pragma once

#include <QDir>
#include <QFile>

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

} // namespace StandInLoginctl
