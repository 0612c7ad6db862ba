// A classroom on one machine: talvo-service keeps a talvo-server with the offscreen VNC server running,
// and the classroom console reaches it with a key pair that talvo-cli makes for the test, until the
// public key is deleted.
#include <csignal>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "RfbTestSupport.h"
#include "ServiceRun.h"

class tst_Classroom : public QObject
{
	Q_OBJECT
private:
	static constexpr int ProcessTimeout = 15000;
	static constexpr int ConsoleTimeout = 30000;
	// a key of 4096 bits takes seconds, more on a loaded machine
	static constexpr int KeyGenerationTimeout = 120000;
	// the service restarts a server after a second; the bound leaves room for a loaded machine
	static constexpr int RestartTimeout = 30000;
	static constexpr auto KeyName = "classroom";
	static constexpr auto ScreenColour = "#336699";
	static constexpr auto Room = "Room 01";
	static constexpr auto ComputerName = "Teacher PC";

	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	// talvo-cli in the classroom's configuration; its output for failure messages
	QByteArray runCli(const QStringList& arguments, int* exitCode)
	{
		QProcess cli;
		cli.setProcessEnvironment(environment());
		cli.setProcessChannelMode(QProcess::MergedChannels);
		cli.start(program(QStringLiteral("talvo-cli")), arguments);
		if (cli.waitForFinished(KeyGenerationTimeout) == false)
		{
			cli.kill();
			cli.waitForFinished(ProcessTimeout);
		}
		*exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
		return cli.readAll();
	}

	QProcessEnvironment environment() const
	{
		auto env = QProcessEnvironment::systemEnvironment();
		env.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(QStringLiteral("etc")));
		env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
		env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
		env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
		env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		env.insert(QStringLiteral("TALVO_AUTH_KEY_NAME"), QLatin1String(KeyName));
		env.remove(QStringLiteral("TALVO_SESSION_ID"));
		env.remove(QStringLiteral("XDG_SESSION_ID"));
		env.remove(QStringLiteral("DISPLAY"));
		return env;
	}

	QString program(const QString& name) const
	{
		return RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/") + name;
	}

	// the console prints one line per finding; the table below names the lines that must be there
	QByteArray runConsole(int* exitCode)
	{
		QProcess console;
		console.setProcessEnvironment(environment());
		console.setProcessChannelMode(QProcess::MergedChannels);
		// the computer comes from the configured directory
		console.start(program(QStringLiteral("talvo-classroom-console")),
					  {QStringLiteral("-"), QString::number(ConsoleTimeout)});
		if (console.waitForFinished(ConsoleTimeout + ProcessTimeout) == false)
		{
			console.kill();
			console.waitForFinished(ProcessTimeout);
		}
		*exitCode = console.exitStatus() == QProcess::NormalExit ? console.exitCode() : -1;
		return console.readAll();
	}

	// whether the service's own server listens: another test's process may listen on a port this one found
	// free; one look at /proc per check, since a killed server stays listed until it is a zombie
	bool serverListens(qint64* serverId = nullptr) const
	{
		const auto server = ServiceRun::childProcess(m_service.processId(), "talvo-server");
		if (serverId)
		{
			*serverId = server;
		}
		return server > 0 && RfbTestSupport::listensOn(server, m_serverPort);
	}

	QTemporaryDir m_dir;
	QProcess m_service;
	int m_serverPort{0};
	int m_vncPort{0};
	int m_workerPort{0};

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_dir.isValid());
		QVERIFY(QFile::exists(program(QStringLiteral("talvo-server"))));

		m_serverPort = RfbTestSupport::freePort();
		do
		{
			m_vncPort = RfbTestSupport::freePort();
		} while (m_vncPort == m_serverPort);
		do
		{
			m_workerPort = RfbTestSupport::freePort();
		} while (m_workerPort == m_serverPort || m_workerPort == m_vncPort);

		QDir().mkpath(path(QStringLiteral("etc/Quessa Ixo")));
		QDir().mkpath(path(QStringLiteral("home")));
		QDir().mkpath(path(QStringLiteral("logs")));
		QSettings settings(path(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(QStringLiteral("Authentication/Method"), 1);
		settings.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), path(QStringLiteral("keys/private")));
		settings.setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), path(QStringLiteral("keys/public")));
		settings.setValue(QStringLiteral("VncServer/Plugin"), QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}"));
		settings.setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), QLatin1String(ScreenColour));
		settings.setValue(QStringLiteral("Network/TalvoServerPort"), m_serverPort);
		settings.setValue(QStringLiteral("Network/VncServerPort"), m_vncPort);
		settings.setValue(QStringLiteral("Network/FeatureWorkerManagerPort"), m_workerPort);
		settings.setValue(QStringLiteral("Logging/LogFileDirectory"), path(QStringLiteral("logs")));
		settings.setValue(QStringLiteral("Logging/LogToStdErr"), false);
		settings.sync();
		QCOMPARE(settings.status(), QSettings::NoError);

		int exitCode = -1;
		const auto created = runCli({QStringLiteral("keypairs"), QStringLiteral("create"), QLatin1String(KeyName)}, &exitCode);
		QVERIFY2(exitCode == 0, created.constData());

		// the classroom's location and computer, stored as an administrator does
		const QList<QStringList> directoryCommands{
			{QStringLiteral("networkobjects"), QStringLiteral("add"), QStringLiteral("location"), QLatin1String(Room)},
			{QStringLiteral("networkobjects"), QStringLiteral("add"), QStringLiteral("computer"), QLatin1String(ComputerName),
			 QStringLiteral("127.0.0.1:%1").arg(m_serverPort), QString(), QLatin1String(Room)}};
		for (const auto& command : directoryCommands)
		{
			const auto output = runCli(command, &exitCode);
			QVERIFY2(exitCode == 0 && output.contains("[OK]"), output.constData());
		}

		m_service.setProcessEnvironment(environment());
		m_service.setProcessChannelMode(QProcess::MergedChannels);
		m_service.start(program(QStringLiteral("talvo-service")), {});
		QVERIFY(m_service.waitForStarted(ProcessTimeout));
		QTRY_VERIFY2_WITH_TIMEOUT(serverListens(), m_service.readAll().constData(), RestartTimeout);
	}

	void cleanupTestCase()
	{
		if (m_service.state() != QProcess::NotRunning)
		{
			m_service.kill();
			m_service.waitForFinished(ProcessTimeout);
		}
	}

	void consoleSeesTheComputer()
	{
		int exitCode = -1;
		const auto output = runConsole(&exitCode);
		QVERIFY2(exitCode == 0, output.constData());

		const QByteArrayList expectedLines{
			QStringLiteral("directory: computer \"%1\" at 127.0.0.1:%2 in location \"%3\"")
				.arg(QLatin1String(ComputerName)).arg(m_serverPort).arg(QLatin1String(Room)).toUtf8(),
			"state: Connected",
			"server version: Version_4_11",
			"framebuffer: 640x480, colour at the centre " + QByteArray(ScreenColour),
			"feature message: monitoring ping answered",
		};
		for (const auto& line : expectedLines)
		{
			QVERIFY2(output.contains(line + '\n'), (line + " missing in:\n" + output).constData());
		}
		QVERIFY2(output.contains("\nscreen "), output.constData());
	}

	void serviceRestartsAKilledServer()
	{
		const auto server = ServiceRun::childProcess(m_service.processId(), "talvo-server");
		QVERIFY(server > 0);
		QCOMPARE(::kill(pid_t(server), SIGKILL), 0);

		// a new server process, and the console reaches the computer again
		qint64 restarted = 0;
		QTRY_VERIFY_WITH_TIMEOUT(serverListens(&restarted) && restarted != server, RestartTimeout);
		int exitCode = -1;
		const auto output = runConsole(&exitCode);
		QVERIFY2(exitCode == 0, output.constData());
	}

	void consoleIsRefusedWithoutThePublicKey()
	{
		int exitCode = -1;
		const auto deleted = runCli({QStringLiteral("keypairs"), QStringLiteral("delete"),
									 QStringLiteral("%1/public").arg(QLatin1String(KeyName))},
									&exitCode);
		QVERIFY2(exitCode == 0, deleted.constData());
		QVERIFY(QFileInfo::exists(path(QStringLiteral("keys/public/%1/key").arg(QLatin1String(KeyName)))) == false);

		QProcess console;
		console.setProcessEnvironment(environment());
		console.setProcessChannelMode(QProcess::MergedChannels);
		console.start(program(QStringLiteral("talvo-classroom-console")),
					  {QStringLiteral("127.0.0.1:%1").arg(m_serverPort), QString::number(ConsoleTimeout)});
		QByteArray output;
		QTRY_VERIFY2_WITH_TIMEOUT((output += console.readAll()).contains("state: AuthenticationFailed\n"),
								  output.constData(), ConsoleTimeout);
		console.kill();
		console.waitForFinished(ProcessTimeout);
		QVERIFY2(output.contains("state: Connected") == false, output.constData());
	}

	void serviceStopsTheServer()
	{
		::kill(pid_t(m_service.processId()), SIGTERM);
		QVERIFY(m_service.waitForFinished(ProcessTimeout));
		QCOMPARE(m_service.exitStatus(), QProcess::NormalExit);
		QCOMPARE(m_service.exitCode(), 0);

		// the supervised server is gone with its listening sockets
		QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::listeningAddresses(m_serverPort).isEmpty(), ProcessTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::listeningAddresses(m_vncPort).isEmpty(), ProcessTimeout);
	}
};

QTEST_GUILESS_MAIN(tst_Classroom)
#include "tst_Classroom.moc"
