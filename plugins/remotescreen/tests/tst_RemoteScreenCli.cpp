// The module "remotescreen" of talvo-cli: its outputs and exit codes as one table, and its windows on an
// X display of the test's own, watching a real talvo-server with the recording test VNC server plugin:
// Escape keeps a connected window and closes one whose server has gone, and log-on authentication asks
// through the password dialog, typed by XTEST.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <tuple>

#include "CliSandbox.h"
#include "RecordedInput.h"
#include "ServerTestSupport.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

using namespace ServerTest;

namespace {

// the shell's -1
constexpr int Failure = 255;
constexpr int WindowTimeout = 30000;
constexpr int KeyRetryInterval = 300;
const QString KeyName = QStringLiteral("teachers");
const QString RemoteViewUid = QStringLiteral("{a18e545b-1321-4d4e-ac34-adc421c6e9c8}");
const QString RemoteControlUid = QStringLiteral("{ca00ad68-1709-4abe-85e2-48dff6ccf8a2}");
const QString TitleEnd = QStringLiteral(" - Lumeno Remote Screen");
const QString PasswordDialogTitle = QStringLiteral("Lumeno sign in");

const QString CommandList = QStringLiteral("Available commands:\n"
										   "    control - Remote control\n"
										   "    help - Show help about command\n"
										   "    view - Remote view\n");
const QString InvalidCommand = QStringLiteral("[ERROR] Invalid command given\n");
const QString NotEnoughArguments =
	QStringLiteral("[ERROR] Not enough arguments given - use \"remotescreen help\" for more information\n");

// X key names for a text of letters, digits and minus signs
QStringList keysOf(const QString& text)
{
	QStringList keys;
	for (const auto character : text)
	{
		if (character == QLatin1Char('-'))
		{
			keys.append(QStringLiteral("minus"));
		}
		else if (character.isUpper())
		{
			keys.append(QStringLiteral("Shift_L+") + character.toLower());
		}
		else
		{
			keys.append(character);
		}
	}
	return keys;
}

}


class tst_RemoteScreenCli : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		QVERIFY(m_directory.isValid());
		m_key = Crypto::PrivateKey::generate(2048);
	}

	void output_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QStringList>("disabledFeatures");
		QTest::addColumn<int>("method");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");

		const auto args = [](std::initializer_list<const char*> list) {
			QStringList arguments{QStringLiteral("remotescreen")};
			for (const auto* argument : list)
			{
				arguments.append(QString::fromUtf8(argument));
			}
			return arguments;
		};
		const QStringList none;
		const QStringList both{RemoteViewUid, RemoteControlUid};
		const auto keyFile = int(Method::KeyFile);
		const auto logon = int(Method::Logon);

		QTest::newRow("view without host") << args({"view"}) << none << keyFile << QString() << NotEnoughArguments << Failure;
		QTest::newRow("control without host") << args({"control"}) << none << keyFile << QString() << NotEnoughArguments << Failure;
		QTest::newRow("view without host, both disabled: arguments first")
			<< args({"view"}) << both << keyFile << QString() << NotEnoughArguments << Failure;
		QTest::newRow("control without host, both disabled: arguments first")
			<< args({"control"}) << both << keyFile << QString() << NotEnoughArguments << Failure;
		QTest::newRow("control while disabled") << args({"control", "192.0.2.1"}) << QStringList{RemoteControlUid}
												<< keyFile << CommandList << InvalidCommand << Failure;
		QTest::newRow("view while disabled") << args({"view", "192.0.2.1"}) << QStringList{RemoteViewUid} << keyFile
											 << CommandList << InvalidCommand << Failure;
		QTest::newRow("help view") << args({"help", "view"}) << none << keyFile
								   << QStringLiteral("\nremotescreen view <host>\n\n") << QString() << 0;
		QTest::newRow("help control") << args({"help", "control"}) << none << keyFile
									  << QStringLiteral("\nremotescreen control <host>\n\n") << QString() << 0;
		QTest::newRow("help control, control disabled") << args({"help", "control"}) << both << keyFile
														<< QStringLiteral("\nremotescreen control <host>\n\n") << QString() << 0;
		QTest::newRow("help alone") << args({"help"}) << none << keyFile << CommandList << QString() << 0;
		QTest::newRow("help help") << args({"help", "help"}) << none << keyFile << CommandList << QString() << 0;
		QTest::newRow("no command") << args({}) << none << keyFile << CommandList
									<< QStringLiteral("[ERROR] No command given\n") << Failure;
		// nothing to ask the password with, and no key to take
		QTest::newRow("view by log-on without a display") << args({"view", "192.0.2.1"}) << none << logon
														  << QStringLiteral("[FAIL]\n") << QString() << Failure;
		QTest::newRow("control without a key") << args({"control", "192.0.2.1"}) << none << keyFile
											   << QStringLiteral("[FAIL]\n") << QString() << Failure;
	}

	void output()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QStringList, disabledFeatures);
		QFETCH(int, method);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);

		CliSandbox cli(plugins());
		QVERIFY(cli.isValid());
		cli.setValue(QStringLiteral("Authentication/Method"), method);
		cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));
		cli.setValue(QStringLiteral("Features/DisabledFeatures"), disabledFeatures);

		const auto result = cli.run(arguments);
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), output);
		QCOMPARE(QString::fromUtf8(result.error), error);
		QCOMPARE(result.exitCode, exitCode);
	}

	// the window comes up; connected, Escape stays; with the server gone Escape closes it and the command ends well
	void escapeRule_data()
	{
		QTest::addColumn<QString>("command");

		QTest::newRow("view") << "view";
		QTest::newRow("control") << "control";
	}

	void escapeRule()
	{
		QFETCH(QString, command);

		VirtualDisplay display;
		if (display.isValid() == false)
		{
			QSKIP(qPrintable(display.error()));
		}
		RecordedInput input(m_directory.filePath(QStringLiteral("escape-%1").arg(command)));
		auto server = startServer(Method::KeyFile, input);
		QVERIFY(server);
		CliSandbox cli(plugins());
		QVERIFY(cli.useAuthenticationKey(KeyName, m_key));
		QProcess process;
		startOnDisplay(cli, display, process, {QStringLiteral("remotescreen"), command, hostOf(*server)});

		const auto title = waitForRemoteScreen(display, hostOf(*server));
		QVERIFY2(title.isEmpty() == false, qPrintable(display.windowTitles().join(QLatin1Char(','))));
		const auto window = display.findWindow(title);

		if (command == QLatin1String("control"))
		{
			// an Escape before the connection is up would close the window: a key that reaches the remote
			// shows it is up
			QVERIFY(typeUntilRecorded(display, window, QStringLiteral("a"), input, RecordedInput::key(0x61, true)));
			// the release reaches the remote only from a window that is still open
			QVERIFY(typeUntilRecorded(display, window, QStringLiteral("Escape"), input,
									  RecordedInput::key(0xff1b, false)));
			QVERIFY(display.findWindow(title));
		}

		server->stop();
		QVERIFY(closeByEscape(display, title));
		// the event loop of the waits above may have seen it end already
		QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(WindowTimeout));
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);
		QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("[OK]\n"));
	}

	// log-on through the password dialog: the right password connects, one the computer refuses leaves the window
	// unconnected, and Cancel gives up at once
	void logonAuthentication_data()
	{
		QTest::addColumn<QString>("answer");
		QTest::addColumn<bool>("computerRefuses");

		QTest::newRow("right password") << "password" << false;
		QTest::newRow("a password the computer refuses") << "password" << true;
		QTest::newRow("cancel") << "cancel" << false;
	}

	void logonAuthentication()
	{
		QFETCH(QString, answer);
		QFETCH(bool, computerRefuses);

		if (::geteuid() != 0)
		{
			QSKIP("needs root to make a user");
		}
		TestUser user;
		QVERIFY(user.isValid());
		VirtualDisplay display;
		if (display.isValid() == false)
		{
			QSKIP(qPrintable(display.error()));
		}

		RecordedInput input(m_directory.filePath(QStringLiteral("logon-%1").arg(QTest::currentDataTag())));
		auto server = startServer(Method::Logon, input, computerRefuses);
		QVERIFY(server);
		CliSandbox cli(plugins());
		QVERIFY(cli.isValid());
		cli.setValue(QStringLiteral("Authentication/Method"), int(Method::Logon));
		cli.setEnvironment(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("warning"));
		QProcess process;
		startOnDisplay(cli, display, process, {QStringLiteral("remotescreen"), QStringLiteral("control"), hostOf(*server)});

		const auto dialog = display.waitForWindow(PasswordDialogTitle, WindowTimeout);
		QVERIFY2(dialog, qPrintable(display.windowTitles().join(QLatin1Char(','))));
		if (answer == QLatin1String("cancel"))
		{
			display.typeKeys(dialog, {QStringLiteral("Escape")});
			// the event loop of the waits above may have seen it end already
			QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(WindowTimeout));
			QCOMPARE(process.exitCode(), Failure);
			QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("[FAIL]\n"));
			QVERIFY2(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Could not initialize authentication")),
					 cli.filePath(QStringLiteral("logs")).toUtf8().constData());
			return;
		}

		display.typeKeys(dialog, QStringList{QStringLiteral("Control_L+a")} + keysOf(user.name()) +
									 QStringList{QStringLiteral("Tab")} + keysOf(user.password()) +
									 QStringList{QStringLiteral("Return")});
		const auto title = waitForRemoteScreen(display, hostOf(*server));
		QVERIFY2(title.isEmpty() == false, qPrintable(display.windowTitles().join(QLatin1Char(','))));
		const auto window = display.findWindow(title);

		if (computerRefuses)
		{
			QVERIFY2(server->waitForLog(QStringLiteral("PAM refused user \"%1\"").arg(user.name()).toUtf8(), WindowTimeout),
					 server->log().right(3000).constData());
			QVERIFY(display.findWindow(title));
			QCOMPARE(input.lines(), QStringList());
		}
		else
		{
			QVERIFY(typeUntilRecorded(display, window, QStringLiteral("a"), input, RecordedInput::key(0x61, true)));
			QVERIFY(server->log().contains(QStringLiteral("authenticating user \"%1\"").arg(user.name()).toUtf8()));
			server->stop();
		}

		QVERIFY(closeByEscape(display, title));
		// the event loop of the waits above may have seen it end already
		QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(WindowTimeout));
		QCOMPARE(process.exitCode(), 0);
		QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("[OK]\n"));
		// the password is nobody's business but PAM's
		QVERIFY(server->log().contains(user.password().toUtf8()) == false);
	}

private:
	static QStringList plugins()
	{
		return {QStringLiteral("linux-platform"), QStringLiteral("remotescreen")};
	}

	static QString hostOf(const ServerRun& server)
	{
		return QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
	}

	// refusing: the server runs in a mount namespace of its own whose PAM configuration denies every log-on
	std::unique_ptr<ServerRun> startServer(Method method, const RecordedInput& input, bool refusing = false)
	{
		auto server = std::make_unique<ServerRun>();
		server->setMethod(method);
		server->installPublicKey(KeyName, m_key);
		server->setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RECORD"), input.file());
		if (refusing)
		{
			const auto denyFile = m_directory.filePath(QStringLiteral("deny-everything"));
			QFile file(denyFile);
			if (file.open(QFile::WriteOnly) == false ||
				file.write("auth requisite pam_deny.so\naccount requisite pam_deny.so\n") < 0)
			{
				return nullptr;
			}
			file.close();
			server->setLauncher({QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
								 QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
								 QStringLiteral("mount --bind '%1' /etc/pam.d/login && exec \"$0\"").arg(denyFile)});
		}
		return server->start() ? std::move(server) : nullptr;
	}

	static void startOnDisplay(CliSandbox& cli, const VirtualDisplay& display, QProcess& process, const QStringList& arguments)
	{
		cli.setEnvironment(QStringLiteral("DISPLAY"), display.name());
		cli.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		cli.start(process, arguments);
	}

	static QString waitForRemoteScreen(VirtualDisplay& display, const QString& host)
	{
		QString found;
		// an empty title tells the caller that the window did not appear in time
		std::ignore = QTest::qWaitFor([&]() {
			const auto titles = display.windowTitles();
			for (const auto& title : titles)
			{
				if (title.endsWith(host + TitleEnd))
				{
					found = title;
					return true;
				}
			}
			return false;
		}, WindowTimeout);
		return found;
	}

	// Types the key until the line is recorded: the window takes input only once it is connected.
	static bool typeUntilRecorded(VirtualDisplay& display, VirtualDisplay::WindowId window, const QString& key,
								  const RecordedInput& input, const QString& line)
	{
		const QDeadlineTimer deadline(WindowTimeout);
		while (deadline.hasExpired() == false)
		{
			display.typeKeys(window, {key});
			if (QTest::qWaitFor([&]() { return input.lines().contains(line); }, KeyRetryInterval))
			{
				return true;
			}
		}
		return false;
	}

	// Escape until the window goes: the window learns of the lost connection a moment after the server ends.
	static bool closeByEscape(VirtualDisplay& display, const QString& title)
	{
		const QDeadlineTimer deadline(WindowTimeout);
		while (deadline.hasExpired() == false)
		{
			const auto window = display.findWindow(title);
			if (window == 0)
			{
				return true;
			}
			display.typeKeys(window, {QStringLiteral("Escape")});
			if (display.waitForWindowGone(title, KeyRetryInterval))
			{
				return true;
			}
		}
		return false;
	}

	QTemporaryDir m_directory;
	Crypto::PrivateKey m_key;

};


QTEST_GUILESS_MAIN(tst_RemoteScreenCli)
#include "tst_RemoteScreenCli.moc"
