// A classroom of several students, each a talvo-server in a network namespace of its own with the real Linux
// platform and one key pair for the whole run, driven by talvo-console-driver as the teacher's console: the
// screen lock reaches every student and goes again, the screenshot box counts the files written.
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QTest>

#include <memory>
#include <vector>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "VirtualDisplay.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
constexpr int Students = 3;
constexpr int LockTimeout = 20000;
constexpr int LogTail = 3000;
const QStringList DriverPlugins{QStringLiteral("linux-platform"), QStringLiteral("screenguard"), QStringLiteral("screenshot")};

}


class tst_ConsoleDriver : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the students live in network namespaces: run as root");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}

		m_key = Crypto::PrivateKey::generate(2048);
		for (int i = 0; i < Students; ++i)
		{
			auto student = std::make_unique<StudentRig::Student>(*m_bridge, i);
			QVERIFY2(student->isValid(), qPrintable(student->error()));
			auto server = std::make_unique<ServerTest::ServerRun>();
			server->setMethod(ServerTest::Method::KeyFile);
			server->setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
			QVERIFY(server->installPublicKey(KeyName, m_key));
			server->setEnvironment(QStringLiteral("DISPLAY"), m_display->name());
			server->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
			StandInLoginctl::describeSession(*server, m_standIns.path(), {QStringLiteral("root")});
			server->setEnvironment(QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR"),
								   server->logDirectory() + QStringLiteral("/input-freeze"));
			server->setLauncher(student->launcher());
			QVERIFY2(server->start(), server->log().right(LogTail).constData());
			m_hosts.append(QStringLiteral("%1:%2").arg(student->address()).arg(server->serverPort()));
			m_students.push_back(std::move(student));
			m_servers.push_back(std::move(server));
		}
	}

	void cleanupTestCase()
	{
		m_servers.clear();
		m_students.clear();
		m_bridge.reset();
		m_display.reset();
	}

	// one lock worker on every student, and none once the lock is released
	void screenLockReachesEveryStudent()
	{
		CliSandbox driver(DriverPlugins, QStringLiteral("talvo-console-driver"));
		QVERIFY(prepareDriver(driver));

		auto result = driver.run(driverArguments({QStringLiteral("start:ScreenGuard")}));
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		for (const auto& host : std::as_const(m_hosts))
		{
			QVERIFY2(result.output.contains(QStringLiteral("computer %1: Connected\n").arg(host).toUtf8()),
					 result.output.constData());
		}
		QVERIFY2(result.output.contains("step start:ScreenGuard: sent\n"), result.output.constData());
		for (const auto& server : m_servers)
		{
			const auto pid = server->process().processId();
			QTRY_COMPARE_WITH_TIMEOUT(ServiceRun::childProcesses(pid, "talvo-worker").size(), 1, LockTimeout);
		}

		result = driver.run(driverArguments({QStringLiteral("stop:ScreenGuard")}));
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		for (const auto& server : m_servers)
		{
			const auto pid = server->process().processId();
			QTRY_VERIFY_WITH_TIMEOUT(ServiceRun::childProcesses(pid, "talvo-worker").isEmpty(), LockTimeout);
		}
	}

	void screenshotBoxCountsTheFilesWritten_data()
	{
		QTest::addColumn<bool>("writable");
		QTest::addColumn<int>("count");

		QTest::newRow("every student") << true << Students;
		QTest::newRow("directory that cannot be made") << false << 0;
	}

	void screenshotBoxCountsTheFilesWritten()
	{
		QFETCH(bool, writable);
		QFETCH(int, count);

		CliSandbox driver(DriverPlugins, QStringLiteral("talvo-console-driver"));
		QVERIFY(prepareDriver(driver));
		auto directory = driver.filePath(QStringLiteral("Screenshots"));
		if (writable == false)
		{
			// not even root makes a directory below a plain file
			QFile blocker(driver.filePath(QStringLiteral("blocker")));
			QVERIFY(blocker.open(QFile::WriteOnly));
			directory = blocker.fileName() + QStringLiteral("/Screenshots");
		}
		driver.setValue(QStringLiteral("Directories/Screenshots"), directory);

		const auto result = driver.run(driverArguments({QStringLiteral("--button"), QStringLiteral("Ok"),
														 QStringLiteral("start:Screenshot")}));
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		const auto box = QStringLiteral("message box: Screenshots taken: Screenshot of %1 computer have been taken "
										"successfully.\n").arg(count);
		QVERIFY2(result.output.contains(box.toUtf8()), result.output.constData());

		int files = 0;
		QDirIterator iterator(driver.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
		while (iterator.hasNext())
		{
			iterator.next();
			++files;
		}
		QCOMPARE(files, count);
	}

private:
	// the teacher's console with the private half of the run's key
	bool prepareDriver(CliSandbox& driver) const
	{
		if (driver.useAuthenticationKey(KeyName, m_key) == false)
		{
			return false;
		}
		driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		return true;
	}

	QStringList driverArguments(const QStringList& steps) const
	{
		QStringList arguments;
		for (const auto& host : m_hosts)
		{
			arguments += {QStringLiteral("--computer"), host};
		}
		return arguments + steps;
	}

	QTemporaryDir m_standIns;
	std::unique_ptr<VirtualDisplay> m_display;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::vector<std::unique_ptr<StudentRig::Student>> m_students;
	std::vector<std::unique_ptr<ServerTest::ServerRun>> m_servers;
	Crypto::PrivateKey m_key;
	QStringList m_hosts;

};


QTEST_MAIN(tst_ConsoleDriver)
#include "tst_ConsoleDriver.moc"
