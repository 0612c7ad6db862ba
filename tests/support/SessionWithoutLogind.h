// Makes this process's session one that logind cannot describe: an X display of the test's choosing,
// standard input on a terminal of its own or on nothing, and a utmp file of the test's own.
// Everything is put back at the end.
#pragma once

#include <cstring>

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QUuid>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <utmpx.h>

class SessionWithoutLogind
{
public:
	struct UtmpEntry
	{
		short type{USER_PROCESS};
		QByteArray user;
		QByteArray line;
		QByteArray host;
		qint64 loginTime{0};
	};

	// stands for the session's own terminal in an entry's line
	static constexpr auto OwnTerminal = "(own terminal)";
	static constexpr int MaxTerminalNameLength = 256;

	enum class Input {
		Nothing,
		Terminal
	};

	SessionWithoutLogind(const QByteArray& display, Input input) :
		m_path(qgetenv("PATH")),
		m_sessionId(qgetenv("XDG_SESSION_ID")),
		m_display(qgetenv("DISPLAY")),
		m_hadSessionId(qEnvironmentVariableIsSet("XDG_SESSION_ID")),
		m_hadDisplay(qEnvironmentVariableIsSet("DISPLAY")),
		m_savedInput(::dup(STDIN_FILENO))
	{
		// a loginctl that cannot reach logind, as on a system without it
		QFile loginctl(m_directory.filePath(QStringLiteral("loginctl")));
		if (m_directory.isValid() == false || m_savedInput < 0 || loginctl.open(QFile::WriteOnly) == false ||
			loginctl.write("#!/bin/sh\necho 'Failed to connect to bus: No such file or directory' >&2\nexit 1\n") < 0)
		{
			return;
		}
		loginctl.close();
		loginctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

		if (redirectInput(input) == false)
		{
			return;
		}

		qputenv("PATH", QFile::encodeName(m_directory.path()) + ':' + m_path);
		// a session id nobody asked about yet, so that no answer kept from earlier applies
		qputenv("XDG_SESSION_ID", "t" + QUuid::createUuid().toRfc4122().toHex());
		setOrUnset("DISPLAY", display.isNull() == false, display);

		m_valid = writeUtmp({}) && ::utmpxname(QFile::encodeName(utmpFile()).constData()) == 0;
	}

	~SessionWithoutLogind()
	{
		::utmpxname(_PATH_UTMPX);
		qputenv("PATH", m_path);
		setOrUnset("XDG_SESSION_ID", m_hadSessionId, m_sessionId);
		setOrUnset("DISPLAY", m_hadDisplay, m_display);

		if (m_savedInput >= 0)
		{
			::dup2(m_savedInput, STDIN_FILENO);
			::close(m_savedInput);
		}
		for (const auto fd : {m_terminal, m_terminalController})
		{
			if (fd >= 0)
			{
				::close(fd);
			}
		}
	}

	SessionWithoutLogind(const SessionWithoutLogind&) = delete;
	SessionWithoutLogind& operator=(const SessionWithoutLogind&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	// Replaces what utmp holds.
	bool writeUtmp(const QList<UtmpEntry>& entries)
	{
		QFile utmp(utmpFile());
		if (utmp.open(QFile::WriteOnly | QFile::Truncate) == false)
		{
			return false;
		}

		for (const auto& entry : entries)
		{
			utmpx record{};
			record.ut_type = entry.type;
			record.ut_pid = 1;
			copyField(record.ut_user, sizeof(record.ut_user), entry.user);
			copyField(record.ut_line, sizeof(record.ut_line), entry.line == OwnTerminal ? m_terminalName : entry.line);
			copyField(record.ut_host, sizeof(record.ut_host), entry.host);
			record.ut_tv.tv_sec = decltype(record.ut_tv.tv_sec)(entry.loginTime);
			if (utmp.write(reinterpret_cast<const char*>(&record), sizeof(record)) != qint64(sizeof(record)))
			{
				return false;
			}
		}

		return true;
	}

private:
	bool redirectInput(Input input)
	{
		if (input == Input::Nothing)
		{
			const auto nothing = ::open("/dev/null", O_RDONLY);
			const auto redirected = nothing >= 0 && ::dup2(nothing, STDIN_FILENO) >= 0;
			if (nothing >= 0)
			{
				::close(nothing);
			}
			return redirected;
		}

		char name[MaxTerminalNameLength] = {};
		m_terminalController = ::posix_openpt(O_RDWR | O_NOCTTY);
		if (m_terminalController < 0 || ::grantpt(m_terminalController) != 0 ||
			::unlockpt(m_terminalController) != 0 || ::ptsname_r(m_terminalController, name, sizeof(name)) != 0)
		{
			return false;
		}

		m_terminal = ::open(name, O_RDWR | O_NOCTTY);
		if (m_terminal < 0 || ::dup2(m_terminal, STDIN_FILENO) < 0)
		{
			return false;
		}

		// utmp names terminals without "/dev/"
		m_terminalName = QByteArray(name).mid(int(std::strlen("/dev/")));
		return true;
	}

	QString utmpFile() const
	{
		return m_directory.filePath(QStringLiteral("utmp"));
	}

	static void copyField(char* field, size_t size, const QByteArray& value)
	{
		std::memcpy(field, value.constData(), qMin(size, size_t(value.size())));
	}

	static void setOrUnset(const char* name, bool set, const QByteArray& value)
	{
		if (set)
		{
			qputenv(name, value);
		}
		else
		{
			qunsetenv(name);
		}
	}

	QTemporaryDir m_directory;
	const QByteArray m_path;
	const QByteArray m_sessionId;
	const QByteArray m_display;
	const bool m_hadSessionId;
	const bool m_hadDisplay;
	const int m_savedInput;
	int m_terminalController{-1};
	int m_terminal{-1};
	QByteArray m_terminalName;
	bool m_valid{false};

};
