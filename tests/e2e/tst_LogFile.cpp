// The log file of a real program: levels, collapsed repetitions, size limit, rotation, links.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

const auto LogName = QStringLiteral("Lumeno Server.log");

class LoggingRun
{
public:
	LoggingRun()
	{
		QDir(m_dir.path()).mkpath(QStringLiteral("etc/Quessa Ixo"));
		QDir(m_dir.path()).mkpath(QStringLiteral("home"));
		setLogDirectory(m_dir.filePath(QStringLiteral("logs")));
		QDir().mkpath(logDirectory());
	}

	void setValue(const QString& key, const QVariant& value)
	{
		QSettings settings(m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(key, value);
	}

	void setLogDirectory(const QString& path)
	{
		m_logDirectory = path;
		setValue(QStringLiteral("Logging/LogFileDirectory"), path);
	}

	const QString& logDirectory() const
	{
		return m_logDirectory;
	}

	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	QString logFile(const QString& suffix = {}) const
	{
		return m_logDirectory + QLatin1Char('/') + LogName + suffix;
	}

	QByteArray readLog(const QString& suffix = {}) const
	{
		QFile file(logFile(suffix));
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	bool run(const QStringList& arguments = {}, const QString& logLevel = {}, bool setLogLevel = false)
	{
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
		env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
		env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
		env.remove(QStringLiteral("TALVO_LOG_LEVEL"));
		if (setLogLevel)
		{
			env.insert(QStringLiteral("TALVO_LOG_LEVEL"), logLevel);
		}

		QProcess process;
		process.setProcessEnvironment(env);
		process.start(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-core-probe"),
					  QStringList{QStringLiteral("Server")} + arguments);
		if (process.waitForFinished(60000) == false)
		{
			process.kill();
			return false;
		}
		m_stderr = process.readAllStandardError();
		return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
	}

	const QByteArray& standardError() const
	{
		return m_stderr;
	}

private:
	QTemporaryDir m_dir;
	QString m_logDirectory;
	QByteArray m_stderr;

};

void writeFile(const QString& path, const QByteArray& data)
{
	QFile file(path);
	if (file.open(QFile::WriteOnly))
	{
		file.write(data);
	}
}

}


class tst_LogFile : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void levelFromEnvironment_data()
	{
		QTest::addColumn<QString>("value");
		QTest::addColumn<bool>("debugLines");
		QTest::addColumn<bool>("warningLines");

		QTest::newRow("debug") << "debug" << true << true;
		QTest::newRow("debug2") << "debug2" << true << true;
		QTest::newRow("7 is clamped to debug") << "7" << true << true;
		QTest::newRow("warn") << "warn" << false << true;
		QTest::newRow("capital Warning is no prefix") << "Warning" << false << false;
		QTest::newRow("0 becomes critical") << "0" << false << false;
		QTest::newRow("empty becomes critical") << "" << false << false;
	}

	void levelFromEnvironment()
	{
		QFETCH(QString, value);
		QFETCH(bool, debugLines);
		QFETCH(bool, warningLines);

		LoggingRun run;
		run.setValue(QStringLiteral("Logging/LogToStdErr"), false);
		QVERIFY(run.run({}, value, true));
		const auto log = run.readLog();
		QCOMPARE(log.contains("[DEBUG]"), debugLines);
		// while debugging the prefix names the whole function: "main():"
		static const QRegularExpression warningLine(QStringLiteral("\\[WARN\\] main(\\(\\))?: probe is about to exit"));
		QCOMPARE(warningLine.match(QString::fromUtf8(log)).hasMatch(), warningLines);
	}

	void repetitionsCollapse()
	{
		LoggingRun run;
		QVERIFY(run.run({QStringLiteral("0"), QStringLiteral("3")}));
		const auto lines = run.readLog().split('\n');
		QStringList messages;
		for (const auto& line : lines)
		{
			const auto tag = line.indexOf("] ");
			if (tag > 0)
			{
				messages.append(QString::fromUtf8(line.mid(tag + 2)));
			}
		}
		const auto first = messages.indexOf(QStringLiteral("main: same message"));
		QVERIFY(first >= 0);
		QCOMPARE(messages.mid(first, 5), (QStringList{QStringLiteral("main: same message"), QStringLiteral("---"),
													  QStringLiteral("Last message repeated 2 times"),
													  QStringLiteral("---"),
													  QStringLiteral("main: probe is about to exit")}));
	}

	// More than ten rotated files: numbers must be ordered as numbers, not as text.
	void rotation_data()
	{
		QTest::addColumn<int>("rotationCount");
		QTest::addColumn<int>("existing");

		QTest::newRow("three kept, two present") << 3 << 2;
		QTest::newRow("three kept, three present") << 3 << 3;
		QTest::newRow("twelve kept, eleven present") << 12 << 11;
	}

	void rotation()
	{
		QFETCH(int, rotationCount);
		QFETCH(int, existing);

		LoggingRun run;
		run.setValue(QStringLiteral("Logging/LogToStdErr"), false);
		run.setValue(QStringLiteral("Logging/LogFileSizeLimitEnabled"), true);
		run.setValue(QStringLiteral("Logging/LogFileSizeLimit"), 1);
		run.setValue(QStringLiteral("Logging/LogFileRotationEnabled"), true);
		run.setValue(QStringLiteral("Logging/LogFileRotationCount"), rotationCount);
		for (int i = 0; i < existing; ++i)
		{
			writeFile(run.logFile(QStringLiteral(".%1").arg(i)), QByteArray("old ") + QByteArray::number(i));
		}

		// a little more than 1 MiB of lines: exactly one rotation
		QVERIFY(run.run({QStringLiteral("1100")}));

		const auto files = QDir(run.logDirectory()).entryList({LogName + QStringLiteral(".*")}, QDir::Files);
		QCOMPARE(files.size(), qMin(existing + 1, rotationCount));
		for (int i = 1; i < files.size(); ++i)
		{
			QCOMPARE(run.readLog(QStringLiteral(".%1").arg(i)), QByteArray("old ") + QByteArray::number(i - 1));
		}
		QVERIFY(run.readLog(QStringLiteral(".0")).size() > 1024 * 1024);
		QVERIFY(run.readLog().contains("probe is about to exit"));
		QVERIFY(run.readLog().size() < 1024 * 1024);
	}

	void sizeLimitWithoutRotationEmptiesFile()
	{
		LoggingRun run;
		run.setValue(QStringLiteral("Logging/LogToStdErr"), false);
		run.setValue(QStringLiteral("Logging/LogFileSizeLimitEnabled"), true);
		run.setValue(QStringLiteral("Logging/LogFileSizeLimit"), 1);
		QVERIFY(run.run({QStringLiteral("1100")}));

		const auto log = run.readLog();
		QVERIFY(log.size() < 200 * 1024);
		QVERIFY(log.contains("probe is about to exit"));
		QVERIFY(QDir(run.logDirectory()).entryList({LogName + QStringLiteral(".*")}, QDir::Files).isEmpty());
	}

	void symlinkedLogFileIsRefused()
	{
		LoggingRun run;
		const auto target = run.path(QStringLiteral("target"));
		writeFile(target, "precious");
		QVERIFY(QFile::link(target, run.logFile()));

		QVERIFY(run.run());
		QVERIFY(run.standardError().contains("is a symlink and will not be written to for security reasons"));
		QFile file(target);
		QVERIFY(file.open(QFile::ReadOnly));
		QCOMPARE(file.readAll(), QByteArray("precious"));
	}

	// a file that cannot be opened for another reason is not reported as a link
	void unopenableLogFileIsReportedAsSuch()
	{
		LoggingRun run;
		QVERIFY(QDir().mkpath(run.logFile()));

		QVERIFY(run.run());
		QVERIFY(run.standardError().contains("could not be opened for writing"));
		QVERIFY(run.standardError().contains("is a symlink") == false);
		QVERIFY(QFileInfo(run.logFile()).isDir());
	}

	void symlinkedLogDirectoryIsReplaced()
	{
		LoggingRun run;
		const auto target = run.path(QStringLiteral("elsewhere"));
		QVERIFY(QDir().mkpath(target));
		const auto link = run.path(QStringLiteral("linked-logs"));
		QVERIFY(QFile::link(target, link));
		run.setLogDirectory(link);

		QVERIFY(run.run());
		QVERIFY(run.standardError().contains("is a symlink/junction. Replacing with real directory"));
		QVERIFY(QFileInfo(link).isSymLink() == false);
		QVERIFY(QFileInfo(link).isDir());
		QVERIFY(QDir(target).isEmpty());
		QVERIFY(run.readLog().contains("probe is about to exit"));
		QCOMPARE(QFileInfo(link).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
	}

	void symlinkedParentGetsNoLogFile()
	{
		LoggingRun run;
		const auto target = run.path(QStringLiteral("real"));
		QVERIFY(QDir().mkpath(target + QStringLiteral("/logs")));
		QVERIFY(QFile::link(target, run.path(QStringLiteral("link"))));
		run.setLogDirectory(run.path(QStringLiteral("link/logs")));

		QVERIFY(run.run());
		QVERIFY(run.standardError().contains("Log path or one of its parent directories is a symlink/junction:"));
		QVERIFY(QDir(target + QStringLiteral("/logs")).isEmpty());
	}

};

QTEST_GUILESS_MAIN(tst_LogFile)
#include "tst_LogFile.moc"
