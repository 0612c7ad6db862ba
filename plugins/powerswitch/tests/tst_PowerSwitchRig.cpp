// Reboot and the power-downs from talvo-console-driver as the teacher's console to a talvo-server in a student's
// namespace, whose systemctl only records the calls; the confirmed power-down of a computer nobody is logged
// on to powers down at once.
#include <unistd.h>
#include <utmpx.h>

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

#include "FakeSystemctl.h"
#include "StandInLoginctl.h"
#include "StudentServerRig.h"

namespace {

const QString PowerOffCall = QStringLiteral("--no-ask-password --ignore-inhibitors poweroff");
const QString RebootCall = QStringLiteral("--no-ask-password --ignore-inhibitors reboot");
constexpr int CallTimeout = 20000;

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
		if (m_rig.makeBridge() == false)
		{
			QSKIP(qPrintable(m_rig.error()));
		}
		QVERIFY2(m_rig.makeStudent(), qPrintable(m_rig.error()));

		// the recording systemctl comes first on the test's PATH already; a session without a user, as on a
		// computer at its log-in screen
		StandInLoginctl::describeSession(m_rig.server(), m_standIns.path(), {QString()});
		QVERIFY2(m_rig.startServer(), qPrintable(m_rig.error()));
	}

	void cleanupTestCase()
	{
		// the server in the namespace goes before its namespace
		m_rig.stopServer();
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
		const auto result = m_rig.runDriver({QStringLiteral("linux-platform"), QStringLiteral("powerswitch")},
											QStringLiteral("start:") + feature);
		QVERIFY2(result.exitCode == 0, (result.output + result.error).constData());
		QVERIFY2(result.output.contains(QStringLiteral("step start:%1: sent\n").arg(feature).toUtf8()), result.output.constData());

		QStringList calls;
		QVERIFY2(QTest::qWaitFor([&]() {
			calls = m_systemctl.calls().mid(callsBefore);
			return calls.isEmpty() == false;
		}, CallTimeout), m_rig.logTail().constData());
		QCOMPARE(calls, QStringList{call});
	}

private:
	FakeSystemctl m_systemctl;
	QTemporaryDir m_standIns;
	StudentServerRig m_rig;

};


QTEST_GUILESS_MAIN(tst_PowerSwitchRig)

#include "tst_PowerSwitchRig.moc"
