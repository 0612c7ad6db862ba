// Drives win32-platform-input-lock-probe (support/InputLockProbe.cpp) from a test: starts it in one of its
// places (with-filter: beside the filter library and installer stand-ins; bare: beside neither) with the
// stand-ins' record and settings in its environment, sends commands over a loopback TCP connection and
// collects what it logs for each.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class InputLockProbeRun
{
public:
	static constexpr int StartTimeout = 120000;
	static constexpr int CommandTimeout = 120000;
	static constexpr int PollInterval = 100;

	static QString place(const QString& name)
	{
		return QCoreApplication::applicationDirPath() + QStringLiteral("/input-lock/") + name;
	}

	// the environment of the probe, its stand-ins and its children; the recording power configuration
	// program comes first on PATH
	static QProcessEnvironment environment(const QString& recordFile)
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TALVO_TEST_STAND_IN_RECORD"), recordFile);
		environment.insert(QStringLiteral("PATH"), QDir::toNativeSeparators(place(QStringLiteral("powercfg"))) +
													   QLatin1Char(';') + environment.value(QStringLiteral("PATH")));
		return environment;
	}

	InputLockProbeRun(const QString& placeName, const QString& component, const QProcessEnvironment& environment)
	{
		// a port of the system's choice, so that tests running side by side keep apart
		if (m_server.listen(QHostAddress::LocalHost) == false)
		{
			m_output += QStringLiteral("[cannot listen: %1]\n").arg(m_server.errorString());
			return;
		}
		m_process.setProcessEnvironment(environment);
		m_process.setProcessChannelMode(QProcess::MergedChannels);
		m_process.start(place(placeName) + QStringLiteral("/win32-platform-input-lock-probe.exe"),
						{component, QString::number(m_server.serverPort())});
	}

	~InputLockProbeRun()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			send("quit");
			if (m_process.waitForFinished(CommandTimeout) == false)
			{
				m_process.kill();
				m_process.waitForFinished(CommandTimeout);
			}
		}
	}

	InputLockProbeRun(const InputLockProbeRun&) = delete;
	InputLockProbeRun& operator=(const InputLockProbeRun&) = delete;

	bool waitUntilReady()
	{
		return waitForLine(QStringLiteral("ready"), StartTimeout);
	}

	// true when the probe answered; logs() then holds what it logged meanwhile
	bool run(const QString& command)
	{
		m_logs.clear();
		send(command);
		return waitForLine(QStringLiteral("done ") + command.section(QLatin1Char(' '), 0, 0), CommandTimeout);
	}

	bool quit()
	{
		send(QStringLiteral("quit"));
		return m_process.waitForFinished(CommandTimeout) && m_process.exitStatus() == QProcess::NormalExit &&
			   m_process.exitCode() == 0;
	}

	// "LEVEL:TEXT" lines, or the texts of one level
	QStringList logs(const QString& level = {}) const
	{
		if (level.isEmpty())
		{
			return m_logs;
		}
		QStringList texts;
		const auto prefix = level + QLatin1Char(':');
		for (const auto& line : m_logs)
		{
			if (line.startsWith(prefix))
			{
				texts.append(line.mid(prefix.size()));
			}
		}
		return texts;
	}

	QString output() const
	{
		return m_output;
	}

private:
	void send(const QString& command)
	{
		if (m_socket != nullptr)
		{
			m_socket->write(command.toUtf8() + '\n');
			m_socket->flush();
		}
	}

	bool waitForLine(const QString& expected, int timeout)
	{
		const QDeadlineTimer deadline(timeout);
		while (deadline.hasExpired() == false)
		{
			m_output += QString::fromUtf8(m_process.readAll());
			if (m_socket == nullptr && m_server.hasPendingConnections())
			{
				m_socket = m_server.nextPendingConnection();
			}
			while (m_socket != nullptr && m_socket->canReadLine())
			{
				const auto line = QString::fromUtf8(m_socket->readLine()).trimmed();
				m_output += line + QLatin1Char('\n');
				if (line.startsWith(QLatin1String("log:")))
				{
					m_logs.append(line.mid(4));
				}
				else if (line == expected)
				{
					return true;
				}
			}
			if (m_process.state() == QProcess::NotRunning)
			{
				m_output += QStringLiteral("[the probe ended: status %1, exit code %2]\n")
								.arg(int(m_process.exitStatus())).arg(m_process.exitCode());
				return false;
			}
			// the test's own thread keeps serving its messages meanwhile: the probe's hook and windows of
			// the test may be waiting on them (the loop checks again what woke it)
			static_cast<void>(QTest::qWaitFor([this]() {
				return m_server.hasPendingConnections() || (m_socket != nullptr && m_socket->canReadLine()) ||
					   m_process.state() == QProcess::NotRunning;
			}, PollInterval));
		}
		m_output += QStringLiteral("[no \"%1\" within %2 ms]\n").arg(expected).arg(timeout);
		return false;
	}

	QTcpServer m_server;
	QTcpSocket* m_socket{nullptr};
	QProcess m_process;
	QStringList m_logs;
	QString m_output;

};

// The stand-ins' record of one test run, in a folder of its own.
class StandInRecordFile
{
public:
	QString path() const
	{
		return m_directory.filePath(QStringLiteral("record.txt"));
	}

	QStringList lines() const
	{
		QFile file(path());
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	// the lines that start with prefix
	QStringList lines(const QString& prefix) const
	{
		QStringList selected;
		for (const auto& line : lines())
		{
			if (line.startsWith(prefix))
			{
				selected.append(line);
			}
		}
		return selected;
	}

	void clear()
	{
		QFile::remove(path());
	}

private:
	QTemporaryDir m_directory;

};
