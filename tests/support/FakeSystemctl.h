// A systemctl first on the search path, with a unit directory of its own: it records each call's arguments
// and answers with the output and exit code written beside it, optionally after a delay.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FakeSystemctl
{
public:
	FakeSystemctl() :
		m_previousPath(qgetenv("PATH"))
	{
		// the command is the first argument that is no option; "--" ends the options
		writeFile(QStringLiteral("systemctl"),
				  "#!/bin/sh\n"
				  "dir=$(dirname \"$0\")\n"
				  "printf '%s\\n' \"$*\" >> \"$dir/calls\"\n"
				  "command=\n"
				  "for argument in \"$@\"; do\n"
				  "  case \"$argument\" in -*) ;; *) command=$argument; break ;; esac\n"
				  "done\n"
				  "if [ -f \"$dir/delay\" ]; then\n"
				  "  sleep \"$(cat \"$dir/delay\")\"\n"
				  "  printf 'done %s\\n' \"$*\" >> \"$dir/calls\"\n"
				  "fi\n"
				  "[ -f \"$dir/output-$command\" ] && cat \"$dir/output-$command\"\n"
				  "[ -f \"$dir/exit-code-$command\" ] && exit \"$(cat \"$dir/exit-code-$command\")\"\n"
				  "exit \"$(cat \"$dir/exit-code\" 2>/dev/null || echo 0)\"\n");
		QFile::setPermissions(m_dir.filePath(QStringLiteral("systemctl")),
							  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		QDir(m_dir.path()).mkpath(QStringLiteral("units"));
		qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_previousPath);
	}

	~FakeSystemctl()
	{
		qputenv("PATH", m_previousPath);
	}

	FakeSystemctl(const FakeSystemctl&) = delete;
	FakeSystemctl& operator=(const FakeSystemctl&) = delete;

	bool isValid() const
	{
		return m_dir.isValid() && QFile::exists(m_dir.filePath(QStringLiteral("systemctl")));
	}

	QString unitDirectory() const
	{
		return m_dir.filePath(QStringLiteral("units"));
	}

	// One line per call with its arguments; with a delay also "done" and the arguments when it ends.
	QStringList calls() const
	{
		QFile file(m_dir.filePath(QStringLiteral("calls")));
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	// of every command without an exit code of its own
	void setExitCode(int exitCode)
	{
		writeFile(QStringLiteral("exit-code"), QByteArray::number(exitCode));
	}

	void setExitCode(const QString& command, int exitCode)
	{
		writeFile(QStringLiteral("exit-code-") + command, QByteArray::number(exitCode));
	}

	void setOutput(const QString& command, const QByteArray& output)
	{
		writeFile(QStringLiteral("output-") + command, output);
	}

	// what systemd answers for a unit with or without a unit file, which it can neither enable nor disable
	void setServiceRegistered(bool registered)
	{
		setOutput(QStringLiteral("show"), registered ? QByteArrayLiteral("loaded\n") : QByteArrayLiteral("not-found\n"));
		for (const auto& command : {QStringLiteral("enable"), QStringLiteral("disable")})
		{
			if (registered)
			{
				QFile::remove(m_dir.filePath(QStringLiteral("exit-code-") + command));
			}
			else
			{
				setExitCode(command, 1);
			}
		}
	}

	// every call takes this long, as a service that starts or stops slowly makes it
	void setDelay(int seconds)
	{
		writeFile(QStringLiteral("delay"), QByteArray::number(seconds));
	}

private:
	void writeFile(const QString& name, const QByteArray& content)
	{
		QFile file(m_dir.filePath(name));
		if (file.open(QFile::WriteOnly | QFile::Truncate) == false || file.write(content) != content.size())
		{
			qWarning() << "could not write" << file.fileName();
		}
	}

	QTemporaryDir m_dir;
	QByteArray m_previousPath;

};
