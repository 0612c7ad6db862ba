// The screen lock on a real talvo-server with the Linux platform plugin: the managed worker's lock window on
// an X display of the test's own, the server's grab of a virtual keyboard through input-freeze-helper, the
// screen-saver time-outs, and what undoes the lock. A stand-in loginctl tells the server its session.
#include <csignal>

#include <unistd.h>

#include <QDir>
#include <QTest>

#include "CliSandbox.h"
#include "LockScreenCheck.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "UinputDevice.h"
#include "VirtualDisplay.h"

namespace {

using namespace LockScreenCheck;

const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString KeyName = QStringLiteral("teachers");
const Feature::Uid ScreenGuardUid(QStringLiteral("ccb535a2-1d24-4cc1-a709-8b47d2b2ac79"));
const Feature::Uid InputDevicesLockUid(QStringLiteral("e4a77879-e544-4fec-bc18-e534f33b934c"));
constexpr int EngageLock = 0;
constexpr int ReleaseLock = 1;

constexpr int LockTimeout = 20000;
// the server's own bound for a worker it started to authenticate
constexpr int WorkerAuthenticationTimeout = 30000;
// what a failure shows of the server's log
constexpr int LogTail = 3000;
const QColor DesktopColour(200, 30, 30);
// what Xvfb starts with
constexpr int DefaultScreenSaverTimeout = 600;

}


class tst_ScreenLock : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the screen lock blocks input through a root helper: run as root");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
	}

	void init()
	{
		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		m_display->setRootColour(DesktopColour);
	}

	void cleanup()
	{
		m_console.reset();
		m_server.reset();
		m_display.reset();
	}

	// lock, a second lock, release: one worker, the picture, the grab, the time-outs, and all of it undone
	void screenGuard()
	{
		UinputDevice keyboard;
		QVERIFY(startServer());

		QVERIFY(send(ScreenGuardUid, EngageLock));
		QVERIFY2(waitForLockScreenOfNewWorker(), m_server->log().right(LogTail).constData());

		const auto workers = ServiceRun::childProcesses(serverPid(), "talvo-worker");
		QCOMPARE(workers.size(), 1);
		QCOMPARE(ServiceRun::inputFreezeHelpersServing(serverPid()), 1);
		QCOMPARE(m_display->screenSaverTimeout(), 0);
		if (keyboard.isValid())
		{
			QTRY_VERIFY_WITH_TIMEOUT(keyboard.isGrabbedElsewhere(), LockTimeout);
		}
		else
		{
			qWarning() << "no grab checked:" << keyboard.error();
		}

		// a second lock keeps the one worker and its window
		QVERIFY(send(ScreenGuardUid, EngageLock));
		QVERIFY(barrier());
		QCOMPARE(ServiceRun::childProcesses(serverPid(), "talvo-worker"), workers);
		QCOMPARE(m_server->log().count("Starting managed system worker for feature"), 1);
		QVERIFY(showsLockScreen(m_display->grabRoot()));

		QVERIFY(send(ScreenGuardUid, ReleaseLock));
		QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(serverPid(), "talvo-worker").isEmpty(), LockTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(m_display->grabRoot().pixelColor(0, 0), DesktopColour, LockTimeout);
		QCOMPARE(m_display->screenSaverTimeout(), DefaultScreenSaverTimeout);
		if (keyboard.isValid())
		{
			QTRY_COMPARE_WITH_TIMEOUT(keyboard.isGrabbedElsewhere(), false, LockTimeout);
		}
	}

	// the screen as it was at the lock stays on show; later changes of the desktop do not appear
	void inputDevicesLockShowsTheScreenOfItsStart()
	{
		QVERIFY(startServer());

		QVERIFY(send(InputDevicesLockUid, EngageLock));
		QVERIFY(QTest::qWaitFor([this]() { return fullScreenWindow() != 0; }, LockTimeout));

		m_display->setRootColour(Qt::blue);
		// the window paints its copy after it is mapped, so the colour of the start comes back
		QVERIFY(QTest::qWaitFor([this]() { return m_display->grabRoot().pixelColor(ScreenWidth / 2, ScreenHeight / 2) == DesktopColour; },
								LockTimeout));
		QCOMPARE(m_display->grabRoot().pixelColor(0, 0), DesktopColour);

		QVERIFY(send(InputDevicesLockUid, ReleaseLock));
		QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(serverPid(), "talvo-worker").isEmpty(), LockTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(m_display->grabRoot().pixelColor(0, 0), QColor(Qt::blue), LockTimeout);
	}

	// a worker that dies must not leave the keyboard frozen: the server lets go as it learns of the end
	void killedWorkerReleasesInput()
	{
		UinputDevice keyboard;
		QVERIFY(startServer());

		QVERIFY(send(ScreenGuardUid, EngageLock));
		QTRY_COMPARE_WITH_TIMEOUT(ServiceRun::childProcesses(serverPid(), "talvo-worker").size(), 1, LockTimeout);
		QVERIFY(barrier());
		if (keyboard.isValid())
		{
			QTRY_VERIFY_WITH_TIMEOUT(keyboard.isGrabbedElsewhere(), LockTimeout);
		}
		const auto releasesBefore = releaseRequests();

		::kill(pid_t(ServiceRun::childProcesses(serverPid(), "talvo-worker").first()), SIGKILL);
		if (keyboard.isValid())
		{
			QTRY_COMPARE_WITH_TIMEOUT(keyboard.isGrabbedElsewhere(), false, LockTimeout);
		}
		else
		{
			// without a device to grab, the server's request to let go is what shows
			qWarning() << "no grab checked:" << keyboard.error();
			QTRY_VERIFY_WITH_TIMEOUT(releaseRequests() > releasesBefore, LockTimeout);
		}
		QCOMPARE(m_server->process().state(), QProcess::Running);
	}

	// talvo-cli locks other computers, never its own one; it unlocks every one, which starts no worker
	void consoleLocksOtherComputersOnly_data()
	{
		QTest::addColumn<bool>("student");

		QTest::newRow("student in a namespace of its own") << true;
		QTest::newRow("own computer at 127.0.0.1") << false;
	}

	void consoleLocksOtherComputersOnly()
	{
		QFETCH(bool, student);

		// the worker in the namespace reaches the display through its socket file, not the abstract one
		const auto displaySocket = QStringLiteral("/tmp/.X11-unix/X") + m_display->name().mid(1);
		if (student && QFileInfo::exists(displaySocket) == false)
		{
			QSKIP(qPrintable(QStringLiteral("the display has no socket file %1").arg(displaySocket)));
		}
		std::unique_ptr<StudentRig::Bridge> bridge;
		std::unique_ptr<StudentRig::Student> studentNamespace;
		if (student)
		{
			bridge = std::make_unique<StudentRig::Bridge>();
			if (bridge->isValid() == false)
			{
				QSKIP(qPrintable(bridge->error()));
			}
			studentNamespace = std::make_unique<StudentRig::Student>(*bridge, 0);
			QVERIFY2(studentNamespace->isValid(), qPrintable(studentNamespace->error()));
		}
		QVERIFY(startServer(QStringLiteral("root"), QStringLiteral("c7"), studentNamespace.get()));

		CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("screenguard")});
		QVERIFY(prepareCli(cli));
		const auto host = QStringLiteral("%1:%2").arg(m_host).arg(m_server->serverPort());

		// an unlock of a computer that is not locked
		auto result = cli.run({QStringLiteral("feature"), QStringLiteral("stop"), host, QStringLiteral("ScreenGuard")});
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		QVERIFY(m_server->waitForLog("[SERVER] FeatureMessage(ScreenGuard,1,"));

		result = cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("ScreenGuard")});
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		if (student)
		{
			QVERIFY2(waitForLockScreenOfNewWorker(), m_server->log().right(LogTail).constData());
			QCOMPARE(ServiceRun::childProcesses(serverPid(), "talvo-worker").size(), 1);
		}
		else
		{
			QVERIFY(barrier());
			QCOMPARE(m_server->log().count("[SERVER] FeatureMessage(ScreenGuard,0,"), 0);
			QCOMPARE(ServiceRun::childProcesses(serverPid(), "talvo-worker").size(), 0);
		}

		result = cli.run({QStringLiteral("feature"), QStringLiteral("stop"), host, QStringLiteral("ScreenGuard")});
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(serverPid(), "talvo-worker").isEmpty(), LockTimeout);
		QVERIFY(barrier());
		QCOMPARE(m_server->log().count("Starting managed system worker for feature"), student ? 1 : 0);
		QTRY_COMPARE_WITH_TIMEOUT(m_display->grabRoot().pixelColor(0, 0), DesktopColour, LockTimeout);

		// the server in the namespace goes before its namespace
		m_console.reset();
		m_server.reset();
	}

	// what locks nothing: a release alone, a session without user, a session that is not the seat's
	void locksNothing_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("activeSession");
		QTest::addColumn<QList<int>>("commands");
		QTest::addColumn<bool>("workerStarts");
		QTest::addColumn<QByteArray>("logLine");

		QTest::newRow("release without lock") << "root" << "c7" << QList<int>{ReleaseLock} << false << QByteArray();
		QTest::newRow("no user in the session") << "" << "c7" << QList<int>{EngageLock} << false
											   << QByteArray("not locking screen since not running in a user session");
		QTest::newRow("another session on the seat") << "root" << "c8" << QList<int>{EngageLock} << true
													 << QByteArray("not blocking input: session \"c7\" is not the active session of \"seat0\"");
	}

	void locksNothing()
	{
		QFETCH(QString, user);
		QFETCH(QString, activeSession);
		QFETCH(QList<int>, commands);
		QFETCH(bool, workerStarts);
		QFETCH(QByteArray, logLine);

		UinputDevice keyboard;
		QVERIFY(startServer(user, activeSession));

		for (const auto command : std::as_const(commands))
		{
			QVERIFY(send(ScreenGuardUid, command));
		}

		QVERIFY(barrier());
		QCOMPARE(ServiceRun::childProcesses(serverPid(), "talvo-worker").size(), workerStarts ? 1 : 0);
		if (logLine.isEmpty() == false)
		{
			QVERIFY2(m_server->waitForLog(logLine), m_server->log().right(2000).constData());
		}

		// a started worker's lock window is up once the worker took its message
		if (workerStarts)
		{
			QVERIFY2(waitForLockScreenOfNewWorker(), m_server->log().right(LogTail).constData());
		}
		QCOMPARE(ServiceRun::inputFreezeHelpersServing(serverPid()), 0);
		if (keyboard.isValid())
		{
			QCOMPARE(keyboard.isGrabbedElsewhere(), false);
		}
	}

private:
	bool startServer(const QString& user = QStringLiteral("root"), const QString& activeSession = QStringLiteral("c7"),
					 const StudentRig::Student* student = nullptr)
	{
		m_server = std::make_unique<ServerTest::ServerRun>();
		m_server->setMethod(ServerTest::Method::KeyFile);
		m_server->setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		m_key = m_server->installKey(KeyName);

		m_server->setEnvironment(QStringLiteral("DISPLAY"), m_display->name());
		m_server->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(*m_server, m_standIns.path(), {user, std::nullopt, activeSession});
		m_server->setEnvironment(QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR"),
								 m_server->logDirectory() + QStringLiteral("/input-freeze"));
		if (student)
		{
			m_server->setLauncher(student->launcher());
		}
		if (m_server->start() == false)
		{
			return false;
		}

		m_host = student ? student->address() : QStringLiteral("127.0.0.1");
		m_console = std::make_unique<ServerTest::Console>();
		QByteArray serverInit;
		return m_console->logOnWithKey(m_server->serverPort(), KeyName, m_key, serverInit, {}, QHostAddress(m_host));
	}

	// A worker the lock just started has the server's own time to authenticate, which its start as a GUI
	// program beside the input freeze can take much of on a loaded machine; then its window goes up.
	bool waitForLockScreenOfNewWorker()
	{
		return m_server->waitForLog("authenticated successfully", WorkerAuthenticationTimeout + LockTimeout) &&
			   QTest::qWaitFor([this]() { return showsLockScreen(m_display->grabRoot()); }, LockTimeout);
	}

	// talvo-cli as the teacher's console, with the private half of the server's key.
	bool prepareCli(CliSandbox& cli)
	{
		const auto keyDirectory = cli.filePath(QStringLiteral("keys/private/") + KeyName);
		if (cli.isValid() == false || QDir().mkpath(keyDirectory) == false ||
			m_key.toPEMFile(keyDirectory + QStringLiteral("/key")) == false ||
			QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner) == false)
		{
			return false;
		}
		cli.setValue(QStringLiteral("Authentication/Method"), int(ServerTest::Method::KeyFile));
		cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));
		return true;
	}

	bool send(Feature::Uid featureUid, int command)
	{
		return m_console->sendFeatureMessage(FeatureMessage(featureUid, command));
	}

	// Returns once the server has handled every message sent before: it handles them in order, and logs
	// a message of no feature before it hands it on.
	bool barrier()
	{
		const auto command = ++m_barrierCommand;
		return m_console->sendFeatureMessage(FeatureMessage(QUuid::createUuid(), command)) &&
			   m_server->waitForLog(QByteArrayLiteral("[SERVER] FeatureMessage(,%1,").replace("%1", QByteArray::number(command)));
	}

	// The server asks to let go of the devices whether it holds them or, with none to grab, does not.
	int releaseRequests() const
	{
		const auto log = m_server->log();
		return log.count("LinuxInputDeviceFunctions::unblockInput()");
	}

	qint64 serverPid() const
	{
		return m_server->process().processId();
	}

	VirtualDisplay::WindowId fullScreenWindow()
	{
		const auto windows = m_display->viewableWindows();
		for (const auto window : windows)
		{
			if (m_display->windowGeometry(window) == QRect(0, 0, ScreenWidth, ScreenHeight))
			{
				return window;
			}
		}
		return 0;
	}

	QTemporaryDir m_standIns;
	std::unique_ptr<VirtualDisplay> m_display;
	std::unique_ptr<ServerTest::ServerRun> m_server;
	std::unique_ptr<ServerTest::Console> m_console;
	Crypto::PrivateKey m_key;
	QString m_host;
	int m_barrierCommand{1000};

};


QTEST_MAIN(tst_ScreenLock)
#include "tst_ScreenLock.moc"
