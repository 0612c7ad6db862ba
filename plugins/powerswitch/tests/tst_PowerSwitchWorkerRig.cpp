// The power-downs that ask or count down first, from talvo-console-driver as the teacher's console to a
// talvo-server in a student's namespace whose session has a user: the server hands them to its managed system
// worker, which shows its question or countdown on the student's X display (the test's own) and powers down
// through a systemctl that only records the calls. The keys are typed as from the student's keyboard.
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "FakeSystemctl.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "VirtualDisplay.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString PowerOffCall = QStringLiteral("--no-ask-password --ignore-inhibitors poweroff");
const QString QuestionTitle = QStringLiteral("Confirm power down");
// the countdown has no title of its own, so the X server shows the application's name
const QString CountdownTitle = QStringLiteral("Lumeno");
const QByteArray WorkerGone = "removing worker after socket has been closed";
constexpr int WindowTimeout = 30000;
constexpr int CallTimeout = 20000;
constexpr int CountdownSeconds = 3;
constexpr int LogTail = 3000;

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
		m_server.setEnvironment(QStringLiteral("DISPLAY"), m_display.name());
		m_server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		// the recording systemctl comes first on the test's PATH already
		StandInLoginctl::describeSession(m_server, m_standIns.path(), {QStringLiteral("pupil")});
		m_server.setLauncher(m_student->launcher());
		QVERIFY2(m_server.start(), m_server.log().right(LogTail).constData());
		m_host = QStringLiteral("%1:%2").arg(m_student->address()).arg(m_server.serverPort());
	}

	void cleanupTestCase()
	{
		// the server in the namespace goes before its namespace
		m_server.stop();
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
		const auto logBefore = m_server.log().size();
		QVERIFY(runDriver(QStringLiteral("start:PowerDownConfirmed")));

		const auto box = m_display.waitForWindow(QuestionTitle, WindowTimeout);
		QVERIFY2(box, m_server.log().mid(logBefore).right(LogTail).constData());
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
			QVERIFY2(m_server.waitForLog(WorkerGone, CallTimeout), m_server.log().mid(logBefore).right(LogTail).constData());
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
		}, CallTimeout), m_server.log().right(LogTail).constData());
		QCOMPARE(calls, QStringList{PowerOffCall});
		QVERIFY2(sent.elapsed() >= CountdownSeconds * 1000, qPrintable(QString::number(sent.elapsed())));
	}

private:
	// the teacher's console with the private half of the run's key
	bool runDriver(const QString& step) const
	{
		CliSandbox driver({QStringLiteral("linux-platform"), QStringLiteral("powerswitch")}, QStringLiteral("talvo-console-driver"));
		if (driver.useAuthenticationKey(KeyName, m_key) == false)
		{
			return false;
		}
		driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		const auto result = driver.run({QStringLiteral("--computer"), m_host, step});
		if (result.exitCode != 0)
		{
			qWarning() << result.output << result.error;
		}
		return result.exitCode == 0;
	}

	VirtualDisplay m_display;
	FakeSystemctl m_systemctl;
	QTemporaryDir m_standIns;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;
	ServerTest::ServerRun m_server;
	Crypto::PrivateKey m_key;
	QString m_host;

};


QTEST_GUILESS_MAIN(tst_PowerSwitchWorkerRig)

#include "tst_PowerSwitchWorkerRig.moc"
