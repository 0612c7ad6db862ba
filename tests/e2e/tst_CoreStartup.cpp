// Start-up of the core object in a real program: platform plugin, session ids, plugins, log file.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

QString buildDir()
{
	return qEnvironmentVariable("TALVO_BUILD_DIR");
}

// A directory for one run: the probe program (copied where it is not beside the plugins),
// the system and user configuration and the log directory.
class ProbeRun
{
public:
	explicit ProbeRun(const QString& programDirectory = {}) :
		m_program(programDirectory.isEmpty() ? buildDir() + QStringLiteral("/tests/bin/talvo-core-probe")
											 : programDirectory + QStringLiteral("/talvo-core-probe"))
	{
		QDir(m_dir.path()).mkpath(QStringLiteral("etc/Quessa Ixo"));
		QDir(m_dir.path()).mkpath(QStringLiteral("home"));
		QDir(m_dir.path()).mkpath(QStringLiteral("logs"));
		setValue(QStringLiteral("Logging/LogFileDirectory"), logDirectory());
		setValue(QStringLiteral("Logging/LogToStdErr"), false);
	}

	void setValue(const QString& key, const QVariant& value)
	{
		QSettings settings(m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(key, value);
	}

	QString logDirectory() const
	{
		return m_dir.filePath(QStringLiteral("logs"));
	}

	QProcessEnvironment environment() const
	{
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
		env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
		env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
		env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
		env.remove(QStringLiteral("TALVO_LOG_LEVEL"));
		env.remove(QStringLiteral("TALVO_SESSION_ID"));
		return env;
	}

	const QString& program() const
	{
		return m_program;
	}

	bool run(const QStringList& arguments, const QMap<QString, QString>& environment = {})
	{
		auto env = this->environment();
		for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
		{
			env.insert(it.key(), it.value());
		}

		QProcess process;
		process.setProcessEnvironment(env);
		process.start(m_program, arguments);
		if (process.waitForFinished(60000) == false)
		{
			process.kill();
			return false;
		}
		m_exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
		m_stdout = process.readAllStandardOutput();
		m_stderr = process.readAllStandardError();
		m_result = QJsonDocument::fromJson(m_stdout).object();
		return true;
	}

	int exitCode() const
	{
		return m_exitCode;
	}

	const QByteArray& standardError() const
	{
		return m_stderr;
	}

	const QJsonObject& result() const
	{
		return m_result;
	}

	QTemporaryDir& dir()
	{
		return m_dir;
	}

private:
	QTemporaryDir m_dir;
	QString m_program;
	int m_exitCode{-1};
	QByteArray m_stdout;
	QByteArray m_stderr;
	QJsonObject m_result;

};

}


class tst_CoreStartup : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void noPlatformPluginIsFatal()
	{
		QTemporaryDir programDir;
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/bin/talvo-core-probe"),
							programDir.filePath(QStringLiteral("talvo-core-probe"))));

		ProbeRun probe(programDir.path());
		QVERIFY(probe.run({}));
		QVERIFY(probe.exitCode() != 0);
		QVERIFY(probe.standardError().contains("PlatformPluginManager: no platform plugin available!"));
	}

	void sessionIds_data()
	{
		QTest::addColumn<QString>("component");
		QTest::addColumn<bool>("multiSession");
		QTest::addColumn<QString>("sessionIdVariable");
		QTest::addColumn<int>("sessionId");
		QTest::addColumn<QString>("logFileName");

		QTest::newRow("multi-session server") << "Server" << true << "3" << 3 << "Lumeno Server-3.log";
		QTest::newRow("unparsable id") << "Server" << true << "abc" << 0 << "Lumeno Server.log";
		QTest::newRow("service keeps 0") << "Service" << true << "3" << 0 << "Lumeno Service.log";
		QTest::newRow("single session") << "Server" << false << "3" << 0 << "Lumeno Server.log";
		QTest::newRow("id beyond the port spacing") << "Server" << true << "100" << 0 << "Lumeno Server.log";
	}

	void sessionIds()
	{
		QFETCH(QString, component);
		QFETCH(bool, multiSession);
		QFETCH(QString, sessionIdVariable);
		QFETCH(int, sessionId);
		QFETCH(QString, logFileName);

		ProbeRun probe;
		probe.setValue(QStringLiteral("Service/MultiSession"), multiSession);
		QVERIFY(probe.run({component}, {{QStringLiteral("TALVO_SESSION_ID"), sessionIdVariable}}));
		QCOMPARE(probe.exitCode(), 0);
		QCOMPARE(probe.result().value(QStringLiteral("sessionId")).toInt(), sessionId);
		QCOMPARE(probe.result().value(QStringLiteral("serverPort")).toInt(), 11100 + sessionId);
		QCOMPARE(probe.result().value(QStringLiteral("logFile")).toString(),
				 probe.logDirectory() + QLatin1Char('/') + logFileName);
	}

	void logLineFormat()
	{
		ProbeRun probe;
		QVERIFY(probe.run({QStringLiteral("Server")}));
		QCOMPARE(probe.exitCode(), 0);

		QFile logFile(probe.result().value(QStringLiteral("logFile")).toString());
		QVERIFY(logFile.open(QFile::ReadOnly));
		const auto lines = QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		QVERIFY(lines.isEmpty() == false);

		static const QRegularExpression linePattern(
			QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: \\[(CRIT|ERR|WARN|INFO|DEBUG)\\] \\S.*$"));
		for (const auto& line : lines)
		{
			QVERIFY2(linePattern.match(line).hasMatch(), qPrintable(line));
		}
		QVERIFY(lines.last().endsWith(QStringLiteral("[WARN] main: \"probe is about to exit\"")) ||
				lines.last().endsWith(QStringLiteral("[WARN] main: probe is about to exit")));

		QCOMPARE(logFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
				 QFile::Permissions());
	}

	void installationIdIsKeptOrReplaced_data()
	{
		QTest::addColumn<QString>("stored");
		QTest::addColumn<bool>("kept");

		QTest::newRow("valid") << "8a6c479e-243e-4ccb-8e5a-0ddf5cf3c7d0" << true;
		QTest::newRow("empty") << "" << false;
		QTest::newRow("not a uuid") << "classroom" << false;
	}

	void installationIdIsKeptOrReplaced()
	{
		QFETCH(QString, stored);
		QFETCH(bool, kept);

		ProbeRun probe;
		probe.setValue(QStringLiteral("Core/InstallationID"), stored);
		QVERIFY(probe.run({}));
		const auto id = probe.result().value(QStringLiteral("installationId")).toString();
		QCOMPARE(id == stored, kept);
		QVERIFY(QUuid::fromString(id).isNull() == false);
		QVERIFY(id.startsWith(QLatin1Char('{')) == false);
	}

	void quickExitsDoNotCrash()
	{
		// the core object starts background queries of the session and its user; a program that
		// ends at once must neither crash nor hang in their completion
		ProbeRun probe;
		const auto env = probe.environment();
		for (int round = 0; round < 8; ++round)
		{
			std::vector<std::unique_ptr<QProcess>> processes;
			for (int i = 0; i < 8; ++i)
			{
				auto& process = processes.emplace_back(std::make_unique<QProcess>());
				process->setProcessEnvironment(env);
				process->start(probe.program(), {});
			}
			for (auto& process : processes)
			{
				QVERIFY2(process->waitForFinished(60000), "probe hangs");
				QCOMPARE(process->exitStatus(), QProcess::NormalExit);
				QCOMPARE(process->exitCode(), 0);
			}
		}
	}

	void pluginLoading()
	{
		// the fixture directory holds the test plugins; add the platform plugin, a foreign
		// "lib" plugin and a file that is no plugin at all
		const auto fixture = buildDir() + QStringLiteral("/tests/plugin-fixture");
		QFile::remove(fixture + QStringLiteral("/talvo-core-probe"));
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/bin/talvo-core-probe"), fixture + QStringLiteral("/talvo-core-probe")));
		QFile::remove(fixture + QStringLiteral("/plugins/linux-platform.so"));
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/bin/plugins/linux-platform.so"),
							fixture + QStringLiteral("/plugins/linux-platform.so")));
		QFile junk(fixture + QStringLiteral("/plugins/notaplugin.so"));
		QVERIFY(junk.open(QFile::WriteOnly));
		junk.write("not a shared library");
		junk.close();

		ProbeRun probe(fixture);
		QVERIFY(probe.run({}));
		QCOMPARE(probe.exitCode(), 0);

		QStringList names;
		for (const auto& plugin : probe.result().value(QStringLiteral("plugins")).toArray())
		{
			names.append(plugin.toObject().value(QStringLiteral("name")).toString());
		}
		QCOMPARE(names.count(QStringLiteral("LinuxPlatform")), 1);
		QVERIFY(names.contains(QStringLiteral("Alpha")));
		QVERIFY(names.contains(QStringLiteral("Beta")));
		QVERIFY(names.contains(QStringLiteral("Foreign")) == false);

		// Alpha (1.2) is new, so it upgrades from 1.1; Beta (1.0) does not
		QFile logFile(probe.result().value(QStringLiteral("logFile")).toString());
		QVERIFY(logFile.open(QFile::ReadOnly));
		const auto log = logFile.readAll();
		QVERIFY(log.contains("test plugin \"Alpha\" upgraded from \"1.1\""));
		QVERIFY(log.contains("test plugin \"Beta\"") == false);
	}

	void directoryGoesBeforeItsPlugin_data()
	{
		QTest::addColumn<QString>("configuredPlugin");

		QTest::newRow("configured directory plugin") << "3e7a9c51-8b2d-4f60-a1c4-d95b0e6f2a87";
		QTest::newRow("default directory plugin") << "";
	}

	// The directory made by a plugin runs that plugin's code when it is destroyed, so the core
	// object has to destroy it before it unloads the plugins.
	void directoryGoesBeforeItsPlugin()
	{
		QFETCH(QString, configuredPlugin);

		QTemporaryDir programDir;
		QVERIFY(QDir(programDir.path()).mkpath(QStringLiteral("plugins")));
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/bin/talvo-core-probe"),
							programDir.filePath(QStringLiteral("talvo-core-probe"))));
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/bin/plugins/linux-platform.so"),
							programDir.filePath(QStringLiteral("plugins/linux-platform.so"))));
		QVERIFY(QFile::copy(buildDir() + QStringLiteral("/tests/directory-fixture/test-default-directory.so"),
							programDir.filePath(QStringLiteral("plugins/test-default-directory.so"))));

		ProbeRun probe(programDir.path());
		if (configuredPlugin.isEmpty() == false)
		{
			probe.setValue(QStringLiteral("NetworkObjectDirectory/Plugin"), configuredPlugin);
		}
		const auto teardownLog = probe.dir().filePath(QStringLiteral("teardown.log"));
		QVERIFY(probe.run({QStringLiteral("Server"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("directory")},
						  {{QStringLiteral("TALVO_TEST_TEARDOWN_LOG"), teardownLog}}));
		QVERIFY2(probe.exitCode() == 0, probe.standardError().constData());
		QCOMPARE(probe.result().value(QStringLiteral("directoryCreated")).toBool(), true);

		QFile log(teardownLog);
		QVERIFY(log.open(QFile::ReadOnly));
		QCOMPARE(QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
				 (QStringList{QStringLiteral("directory destroyed"), QStringLiteral("plugin unloaded")}));
	}

};

QTEST_GUILESS_MAIN(tst_CoreStartup)
#include "tst_CoreStartup.moc"
