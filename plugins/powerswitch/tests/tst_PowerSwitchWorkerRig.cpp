// The power-downs that ask or count down first, from talvo-console-driver as the teacher's console to a
// talvo-server in a student's namespace whose session has a user: the server hands them to its managed system
// worker, which shows its question or countdown on the student's X display (the test's own) and powers down
// through a systemctl that only records the calls. The keys are typed as from the student's keyboard.
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

#include <memory>

#include "FakeSystemctl.h"
#include "StandInLoginctl.h"
#include "StudentServerRig.h"
#include "VirtualDisplay.h"

namespace {

const QString PowerOffCall = QStringLiteral("--no-ask-password --ignore-inhibitors poweroff");
const QString QuestionTitle = QStringLiteral("Confirm power down");
// the countdown has no title of its own, so the X server shows the application's name
const QString CountdownTitle = QStringLiteral("Lumeno");
const QByteArray WorkerGone = "removing worker after socket has been closed";
constexpr int WindowTimeout = 30000;
constexpr int CallTimeout = 20000;
constexpr int CountdownSeconds = 3;

}


class tst_PowerSwitchWorkerRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the student lives in a network namespace: run as root");
		}
		if (m_display.isValid() == false)
		{
			QSKIP(qPrintable(m_display.error()));
		}
		QVERIFY(m_systemctl.isValid());
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		if (m_rig.makeBridge() == false)
		{
			QSKIP(qPrintable(m_rig.error()));
		}
		QVERIFY2(m_rig.makeStudent(), qPrintable(m_rig.error()));

		auto& server = m_rig.server();
		server.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
		server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		// the recording systemctl comes first on the test's PATH already
		StandInLoginctl::describeSession(server, m_standIns.path(), {QStringLiteral("pupil")});
		QVERIFY2(m_rig.startServer(), qPrintable(m_rig.error()));
	}

	void cleanupTestCase()
	{
		// the server in the namespace goes before its namespace
		m_rig.stopServer();
	}

	// the user's answer decides; after No the worker ends, so the feature does not stay active
	void question_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<bool>("poweredDown");

		QTest::newRow("No") << "Alt_L+n" << false;
		QTest::newRow("Yes") << "Alt_L+y" << true;
	}

	void question()
	{
		QFETCH(QString, key);
		QFETCH(bool, poweredDown);

		const auto callsBefore = m_systemctl.calls().size();
		const auto logBefore = m_rig.server().log().size();
		QVERIFY(runDriver(QStringLiteral("start:PowerDownConfirmed")));

		const auto box = m_display.waitForWindow(QuestionTitle, WindowTimeout);
		QVERIFY2(box, m_rig.logTail(logBefore).constData());
		// nothing happens before the user answers
		QCOMPARE(m_systemctl.calls().mid(callsBefore), QStringList());
		m_display.typeKeys(box, {key});
		QVERIFY(m_display.waitForWindowGone(QuestionTitle, WindowTimeout));

		if (poweredDown)
		{
			QTRY_COMPARE_WITH_TIMEOUT(m_systemctl.calls().mid(callsBefore), QStringList{PowerOffCall}, CallTimeout);
		}
		else
		{
			QVERIFY2(m_rig.server().waitForLog(WorkerGone, CallTimeout), m_rig.logTail(logBefore).constData());
			QCOMPARE(m_systemctl.calls().mid(callsBefore), QStringList());
		}
	}

	// the countdown cannot be closed and powers down when it ends, not before
	void countdown()
	{
		const auto callsBefore = m_systemctl.calls().size();
		QElapsedTimer sent;
		sent.start();
		QVERIFY(runDriver(QStringLiteral("start:PowerDownDelayed:{\"shutdownTimeout\":%1}").arg(CountdownSeconds)));

		const auto window = m_display.waitForWindow(CountdownTitle, WindowTimeout);
		QVERIFY2(window, qPrintable(m_display.windowTitles().join(QLatin1Char('|'))));
		m_display.typeKeys(window, {QStringLiteral("Escape")});

		QStringList calls;
		QVERIFY2(QTest::qWaitFor([&]() {
			calls = m_systemctl.calls().mid(callsBefore);
			return calls.isEmpty() == false;
		}, CallTimeout), m_rig.logTail().constData());
		QCOMPARE(calls, QStringList{PowerOffCall});
		QVERIFY2(sent.elapsed() >= CountdownSeconds * 1000, qPrintable(QString::number(sent.elapsed())));
	}

private:
	// the teacher's console with the private half of the run's key
	bool runDriver(const QString& step) const
	{
		const auto result = m_rig.runDriver({QStringLiteral("linux-platform"), QStringLiteral("powerswitch")}, step);
		if (result.exitCode != 0)
		{
			qWarning() << result.output << result.error;
		}
		return result.exitCode == 0;
	}

	VirtualDisplay m_display;
	FakeSystemctl m_systemctl;
	QTemporaryDir m_standIns;
	StudentServerRig m_rig;

};


QTEST_GUILESS_MAIN(tst_PowerSwitchWorkerRig)

#include "tst_PowerSwitchWorkerRig.moc"
