// One run of talvo-service in a sandbox: a copy of the program beside the plugins and a stand-in
// talvo-server, its own system configuration and log directory, and a loginctl of the test's making.
#pragma once

#include <csignal>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

class ServiceRun
{
public:
	struct ServerRecord
	{
		qint64 pid{-1};
		QString sessionId;
		QString logindSession;
		QString display;
	};

	using ServerRecords = QMap<qint64, ServerRecord>;

	static constexpr int ProcessTimeout = 15000;

	enum class ServerProgram {
		None,
		// records its start and stop, and does nothing else
		Standin,
		// the build's talvo-server
		Real
	};

	explicit ServiceRun(ServerProgram server = ServerProgram::Standin)
	{
		const auto buildDir = qEnvironmentVariable("TALVO_BUILD_DIR");
		QDir dir(m_dir.path());
		dir.mkpath(QStringLiteral("programs"));
		dir.mkpath(QStringLiteral("etc/Quessa Ixo"));
		dir.mkpath(QStringLiteral("home"));
		dir.mkpath(QStringLiteral("logs"));
		dir.mkpath(QStringLiteral("records"));
		dir.mkpath(QStringLiteral("fake-bin"));

		m_valid = QFile::copy(buildDir + QStringLiteral("/tests/bin/talvo-service"), programPath(QStringLiteral("talvo-service"))) &&
				  QFile::link(buildDir + QStringLiteral("/tests/bin/plugins"), programPath(QStringLiteral("plugins")));
		if (server != ServerProgram::None)
		{
			const auto serverProgram = server == ServerProgram::Real ? QStringLiteral("/tests/bin/talvo-server")
																	 : QStringLiteral("/tests/bin/test-server-standin");
			m_valid = m_valid && QFile::copy(buildDir + serverProgram, programPath(QStringLiteral("talvo-server")));
		}

		setValue(QStringLiteral("Logging/LogFileDirectory"), m_dir.filePath(QStringLiteral("logs")));
		setValue(QStringLiteral("Logging/LogToStdErr"), false);

		// logind as the test describes it; without a description it cannot be reached
		writeFile(QStringLiteral("fake-bin/loginctl"),
				  "#!/bin/sh\n"
				  "dir=$(dirname \"$0\")/logind\n"
				  "[ -d \"$dir\" ] || { echo 'Failed to connect to bus' >&2; exit 1; }\n"
				  "for argument in \"$@\"; do\n"
				  "  case \"$argument\" in\n"
				  "    list-sessions) cat \"$dir/list\"; exit 0 ;;\n"
				  "    show-session) cat \"$dir/show\"; exit 0 ;;\n"
				  "    show-seat) cat \"$dir/seat0\"; exit 0 ;;\n"
				  "  esac\n"
				  "done\n"
				  "exit 1\n");
		QFile::setPermissions(m_dir.filePath(QStringLiteral("fake-bin/loginctl")),
							  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
	}

	~ServiceRun()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.kill();
			m_process.waitForFinished(ProcessTimeout);
		}
	}

	ServiceRun(const ServiceRun&) = delete;
	ServiceRun& operator=(const ServiceRun&) = delete;

	bool isValid() const
	{
		return m_valid && m_dir.isValid();
	}

	void setValue(const QString& key, const QVariant& value)
	{
		QSettings settings(configurationFile(), QSettings::IniFormat);
		settings.setValue(key, value);
	}

	QString configurationFile() const
	{
		return m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf"));
	}

	// Sessions as "id uid user type class state display", the console seat's active session and
	// what loginctl prints for them; an empty list with no active session is a logind without sessions.
	void setLogindSessions(const QStringList& sessions, const QString& activeConsoleSession)
	{
		QDir(m_dir.path()).mkpath(QStringLiteral("fake-bin/logind"));
		QByteArray list;
		QByteArray show;
		for (const auto& session : sessions)
		{
			const auto fields = session.split(QLatin1Char(' '));
			const auto id = fields.value(0).toUtf8();
			list += id + ' ' + fields.value(1).toUtf8() + ' ' + fields.value(2).toUtf8() + " seat0 tty1\n";
			show += "Id=" + id + "\nUser=" + fields.value(1).toUtf8() + "\nName=" + fields.value(2).toUtf8() +
					"\nType=" + fields.value(3).toUtf8() + "\nClass=" + fields.value(4).toUtf8() +
					"\nState=" + fields.value(5).toUtf8() + "\nDisplay=" + fields.value(6).toUtf8() +
					"\nSeat=seat0\nActive=" + (id == activeConsoleSession.toUtf8() ? "yes" : "no") + "\nRemote=no\n\n";
		}
		writeFile(QStringLiteral("fake-bin/logind/list"), list);
		writeFile(QStringLiteral("fake-bin/logind/show"), show);
		writeFile(QStringLiteral("fake-bin/logind/seat0"), activeConsoleSession.toUtf8() + '\n');
	}

	bool start(const QMap<QString, QString>& environment = {})
	{
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
		env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
		env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
		env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
		env.insert(QStringLiteral("PATH"), m_dir.filePath(QStringLiteral("fake-bin")) + QLatin1Char(':') +
											   env.value(QStringLiteral("PATH")));
		env.insert(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("info"));
		env.insert(QStringLiteral("TALVO_TEST_STANDIN_DIR"), m_dir.filePath(QStringLiteral("records")));
		env.remove(QStringLiteral("TALVO_SESSION_ID"));
		env.remove(QStringLiteral("XDG_SESSION_ID"));
		env.remove(QStringLiteral("DISPLAY"));
		for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
		{
			env.insert(it.key(), it.value());
		}

		m_process.setProcessEnvironment(env);
		m_process.setProcessChannelMode(QProcess::MergedChannels);
		m_process.start(programPath(QStringLiteral("talvo-service")), {});
		return m_process.waitForStarted(ProcessTimeout);
	}

	qint64 processId() const
	{
		return m_process.processId();
	}

	bool isRunning() const
	{
		return m_process.state() == QProcess::Running;
	}

	QProcess& process()
	{
		return m_process;
	}

	// True when the service ended by itself after the signal, with exit code 0.
	bool stop(int signalNumber, int timeout = ProcessTimeout)
	{
		::kill(pid_t(m_process.processId()), signalNumber);
		return m_process.waitForFinished(timeout) && m_process.exitStatus() == QProcess::NormalExit &&
			   m_process.exitCode() == 0;
	}

	QByteArray output()
	{
		m_output += m_process.readAll();
		return m_output;
	}

	ServerRecords records(const QString& kind) const
	{
		ServerRecords records;
		const QDir directory(m_dir.filePath(QStringLiteral("records")));
		const auto names = directory.entryList({kind + QStringLiteral("-*")}, QDir::Files);
		for (const auto& name : names)
		{
			if (name.endsWith(QLatin1String(".tmp")))
			{
				continue;
			}
			QFile file(directory.filePath(name));
			if (file.open(QFile::ReadOnly) == false)
			{
				continue;
			}
			QMap<QString, QString> values;
			const auto lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
			for (const auto& line : lines)
			{
				values[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
			}
			ServerRecord record;
			record.pid = values.value(QStringLiteral("pid")).toLongLong();
			record.sessionId = values.value(QStringLiteral("TALVO_SESSION_ID"));
			record.logindSession = values.value(QStringLiteral("XDG_SESSION_ID"));
			record.display = values.value(QStringLiteral("DISPLAY"));
			records[record.pid] = record;
		}
		return records;
	}

	// The servers that started and have not recorded their stop.
	ServerRecords runningServers() const
	{
		auto running = records(QStringLiteral("started"));
		const auto stopped = records(QStringLiteral("stopped"));
		for (auto it = running.begin(); it != running.end();)
		{
			if (stopped.contains(it.key()) || ::kill(pid_t(it.key()), 0) != 0)
			{
				it = running.erase(it);
			}
			else
			{
				++it;
			}
		}
		return running;
	}

	QString recordsDirectory() const
	{
		return m_dir.filePath(QStringLiteral("records"));
	}

	QString log(const QString& program = QStringLiteral("Service")) const
	{
		QFile file(m_dir.filePath(QStringLiteral("logs/Lumeno %1.log").arg(program)));
		return file.open(QFile::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
	}

	// The pids of the running children of parent with that program name.
	static QList<qint64> childProcesses(qint64 parent, const QByteArray& name)
	{
		QList<qint64> children;
		const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
		for (const auto& entry : entries)
		{
			bool isPid = false;
			const auto pid = entry.toLongLong(&isPid);
			QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
			if (isPid == false || stat.open(QFile::ReadOnly) == false)
			{
				continue;
			}
			// "pid (name) state ppid ..."; the name may hold spaces, so split after its closing bracket
			const auto line = stat.readAll();
			const auto nameStart = line.indexOf('(');
			const auto nameEnd = line.lastIndexOf(')');
			if (nameStart < 0 || nameEnd < nameStart)
			{
				continue;
			}
			const auto fields = line.mid(nameEnd + 2).split(' ');
			if (line.mid(nameStart + 1, nameEnd - nameStart - 1) == name.left(15) && fields.size() > 1 &&
				fields.at(0) != "Z" && fields.at(1).toLongLong() == parent)
			{
				children.append(pid);
			}
		}
		return children;
	}

	// The input-freeze-helpers whose one argument is the given client.
	static int inputFreezeHelpersServing(qint64 client)
	{
		int count = 0;
		const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
		for (const auto& entry : entries)
		{
			QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
			if (commandLine.open(QFile::ReadOnly) == false)
			{
				continue;
			}
			const auto arguments = commandLine.readAll().split('\0');
			if (arguments.size() >= 2 && arguments.at(0).endsWith("/input-freeze-helper") &&
				arguments.at(1) == QByteArray::number(client))
			{
				++count;
			}
		}
		return count;
	}

	static qint64 childProcess(qint64 parent, const QByteArray& name)
	{
		const auto children = childProcesses(parent, name);
		return children.isEmpty() ? 0 : children.first();
	}

private:
	QString programPath(const QString& name) const
	{
		return m_dir.filePath(QStringLiteral("programs/") + name);
	}

	void writeFile(const QString& name, const QByteArray& content)
	{
		// the service may read at any moment, so a file appears whole or not at all
		QSaveFile file(m_dir.filePath(name));
		if (file.open(QFile::WriteOnly))
		{
			file.write(content);
			file.commit();
		}
	}

	QTemporaryDir m_dir;
	QProcess m_process;
	QByteArray m_output;
	bool m_valid{false};

};
