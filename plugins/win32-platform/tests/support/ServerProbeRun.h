// Drives the test programs of the interfering-window check and the simulated log-on from a test:
// win32-platform-server-probe (support/ServerProbe.cpp), the plugin in a core object, and the programs
// that append their observations to a report file (the layered windows, the log-on window).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

class ServerProbeRun
{
public:
	static constexpr int StartTimeout = 120000;
	static constexpr int PollInterval = 50;

	ServerProbeRun(const QString& component, const QStringList& options,
				   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
	{
		// Under Wine, a pipe loses what the probe wrote shortly before it ended once it had paused (a key
		// generation takes seconds): its output goes to a file, which keeps every line.
		m_outputFile.setFileTemplate(QDir::tempPath() + QStringLiteral("/server-probe-output-XXXXXX.txt"));
		if (m_outputFile.open() == false)
		{
			m_lines.append(QStringLiteral("[cannot create the output file: %1]").arg(m_outputFile.errorString()));
			return;
		}
		m_process.setProcessEnvironment(environment);
		m_process.setProcessChannelMode(QProcess::MergedChannels);
		m_process.setStandardOutputFile(m_outputFile.fileName());
		m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/server-probe/win32-platform-server-probe.exe"),
						QStringList{component} + options);
	}

	~ServerProbeRun()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.kill();
			m_process.waitForFinished(StartTimeout);
		}
	}

	ServerProbeRun(const ServerProbeRun&) = delete;
	ServerProbeRun& operator=(const ServerProbeRun&) = delete;

	// the first line that starts with prefix, once it has come, or a null text after timeout ms
	QString waitForLine(const QString& prefix, int timeout = StartTimeout)
	{
		const QDeadlineTimer deadline(timeout);
		bool ended = m_process.state() == QProcess::NotRunning;
		while (true)
		{
			readLines();
			for (const auto& line : std::as_const(m_lines))
			{
				if (line.startsWith(prefix))
				{
					return line;
				}
			}
			// whether it has ended is asked before the last read: lines written just before the end are read
			if (ended || deadline.hasExpired())
			{
				return {};
			}
			m_process.waitForFinished(PollInterval);
			ended = m_process.state() == QProcess::NotRunning;
		}
	}

	bool waitForFinished(int timeout = StartTimeout)
	{
		const auto finished = m_process.waitForFinished(timeout);
		readLines();
		return finished;
	}

	QStringList lines()
	{
		readLines();
		return m_lines;
	}

	// the texts of the messages logged at level (debug, info, warning, critical)
	QStringList logs(const QString& level)
	{
		QStringList texts;
		const auto prefix = QStringLiteral("log:%1:").arg(level);
		for (const auto& line : lines())
		{
			if (line.startsWith(prefix))
			{
				texts.append(line.mid(prefix.size()));
			}
		}
		return texts;
	}

	QString output()
	{
		auto text = lines().join(QLatin1Char('\n'));
		if (m_process.state() == QProcess::NotRunning)
		{
			text += QStringLiteral("\n[exit code %1, %2]")
						.arg(m_process.exitCode())
						.arg(m_process.exitStatus() == QProcess::NormalExit ? QStringLiteral("normal") : QStringLiteral("crashed"));
		}
		return text;
	}

	QProcess& process()
	{
		return m_process;
	}

private:
	void readLines()
	{
		m_buffer += m_outputFile.readAll();
		qsizetype end = 0;
		while ((end = m_buffer.indexOf('\n')) >= 0)
		{
			m_lines.append(QString::fromUtf8(m_buffer.left(end)).trimmed());
			m_buffer.remove(0, end + 1);
		}
	}

	QTemporaryFile m_outputFile;
	QProcess m_process;
	QByteArray m_buffer;
	QStringList m_lines;

};


// A test program that appends its observations to a report file, one line each.
class ReportingProgram
{
public:
	static constexpr int Timeout = 120000;
	static constexpr int PollInterval = 50;

	ReportingProgram(const QString& program, const QString& reportFile, const QStringList& arguments = {}) :
		m_reportFile(reportFile)
	{
		QFile::remove(reportFile);
		m_process.setProcessChannelMode(QProcess::MergedChannels);
		m_process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program,
						QStringList{QDir::toNativeSeparators(reportFile)} + arguments);
	}

	~ReportingProgram()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.kill();
			m_process.waitForFinished(Timeout);
		}
	}

	ReportingProgram(const ReportingProgram&) = delete;
	ReportingProgram& operator=(const ReportingProgram&) = delete;

	QStringList report() const
	{
		QFile file(m_reportFile);
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		QStringList lines;
		for (const auto& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
		{
			// a program's text mode ends its lines with CR LF
			lines.append(line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line);
		}
		return lines;
	}

	// waits until the report holds a line that starts with prefix (or the program has ended)
	bool waitForReport(const QString& prefix, int timeout = Timeout)
	{
		const QDeadlineTimer deadline(timeout);
		while (deadline.hasExpired() == false)
		{
			// whether it has ended is asked first: a program that writes its last line and ends meanwhile is
			// read once more
			const bool ended = m_process.state() == QProcess::NotRunning;
			for (const auto& line : report())
			{
				if (line.startsWith(prefix))
				{
					return true;
				}
			}
			if (ended)
			{
				return false;
			}
			QTest::qWait(PollInterval);
		}
		return false;
	}

	// waits until the program says prefix on its output
	bool waitForOutput(const QByteArray& prefix, int timeout = Timeout)
	{
		const QDeadlineTimer deadline(timeout);
		while (deadline.hasExpired() == false)
		{
			m_output += m_process.readAll();
			if (m_output.startsWith(prefix) || m_output.contains("\n" + prefix))
			{
				return true;
			}
			if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
			{
				return false;
			}
			m_process.waitForReadyRead(PollInterval);
		}
		return false;
	}

	QProcess& process()
	{
		return m_process;
	}

private:
	const QString m_reportFile;
	QProcess m_process;
	QByteArray m_output;

};
