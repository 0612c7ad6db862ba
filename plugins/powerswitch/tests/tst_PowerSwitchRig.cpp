// Reboot and the power-downs from talvo-console-driver as the teacher's console to a talvo-server in a student's
// namespace, whose systemctl only records the calls; the confirmed power-down of a computer nobody is logged
// on to powers down at once.
#include <unistd.h>
#include <utmpx.h>

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "FakeSystemctl.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString PowerOffCall = QStringLiteral("--no-ask-password --ignore-inhibitors poweroff");
const QString RebootCall = QStringLiteral("--no-ask-password --ignore-inhibitors reboot");
constexpr int CallTimeout = 20000;
constexpr int LogTail = 3000;

// whether the machine's own utmp lists a user, whom the platform counts as logged on
bool utmpListsUser()
{
	bool found = false;
	::setutxent();
	while (const auto* entry = ::getutxent())
	{
		found = found || entry->ut_type == USER_PROCESS;
	}
	::endutxent();
	return found;
}

}


class tst_PowerSwitchRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the student lives in a network namespace: run as root");
		}
		QVERIFY(m_systemctl.isValid());
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}
		m_student = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		QVERIFY2(m_student->isValid(), qPrintable(m_student->error()));

		m_key = Crypto::PrivateKey::generate(2048);
		m_server.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(m_server.installPublicKey(KeyName, m_key));
		// the recording systemctl comes first on the test's PATH already; a session without a user, as on a
		// computer at its log-in screen
		StandInLoginctl::describeSession(m_server, m_standIns.path(), {QString()});
		m_server.setLauncher(m_student->launcher());
		QVERIFY2(m_server.start(), m_server.log().right(LogTail).constData());
		m_host = QStringLiteral("%1:%2").arg(m_student->address()).arg(m_server.serverPort());
	}

	void cleanupTestCase()
	{
		// the server in the namespace goes before its namespace
		m_server.stop();
	}

	void powerFeatures_data()
	{
		QTest::addColumn<QString>("feature");
		QTest::addColumn<QString>("call");

		QTest::newRow("Reboot") << "Reboot" << RebootCall;
		QTest::newRow("PowerDown") << "PowerDown" << PowerOffCall;
		QTest::newRow("PowerDownNow") << "PowerDownNow" << PowerOffCall;
		QTest::newRow("InstallUpdatesAndPowerDown") << "InstallUpdatesAndPowerDown" << PowerOffCall;
		QTest::newRow("PowerDownConfirmed without user") << "PowerDownConfirmed" << PowerOffCall;
	}

	void powerFeatures()
	{
		QFETCH(QString, feature);
		QFETCH(QString, call);

		if (feature == QLatin1String("PowerDownConfirmed") && utmpListsUser())
		{
			QSKIP("this machine's utmp lists a logged-on user");
		}

		const auto callsBefore = m_systemctl.calls().size();
		CliSandbox driver({QStringLiteral("linux-platform"), QStringLiteral("powerswitch")}, QStringLiteral("talvo-console-driver"));
		QVERIFY(prepareDriver(driver));
		const auto result = driver.run({QStringLiteral("--computer"), m_host, QStringLiteral("start:") + feature});
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		QVERIFY2(result.output.contains(QStringLiteral("step start:%1: sent\n").arg(feature).toUtf8()), result.output.constData());

		QStringList calls;
		QVERIFY2(QTest::qWaitFor([&]() {
			calls = m_systemctl.calls().mid(callsBefore);
			return calls.isEmpty() == false;
		}, CallTimeout), m_server.log().right(LogTail).constData());
		QCOMPARE(calls, QStringList{call});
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

	FakeSystemctl m_systemctl;
	QTemporaryDir m_standIns;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;
	ServerTest::ServerRun m_server;
	Crypto::PrivateKey m_key;
	QString m_host;

};


QTEST_GUILESS_MAIN(tst_PowerSwitchRig)

#include "tst_PowerSwitchRig.moc"
