// The input lock's keyboard side under Wine, with keys typed on the X display (physical input) and keys
// injected through SendInput, into a window of the test: in the worker without the filter driver the
// blocking hook swallows physical presses only, and unblocking removes it; other components install no
// hook, and neither does a worker whose filter driver gives a context.
#include <QTest>

#include "InputLockProbeRun.h"
#include "KeyRecordingWindow.h"
#include "KeyTypist.h"

namespace {

constexpr int KeyTimeout = 30000;

void sendKey(WORD virtualKey)
{
	INPUT inputs[2]{};
	inputs[0].type = INPUT_KEYBOARD;
	inputs[0].ki.wVk = virtualKey;
	inputs[1] = inputs[0];
	inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
	SendInput(2, inputs, sizeof(INPUT));
}

const QStringList TypedAndInjected{QStringLiteral("down A"), QStringLiteral("up A"), QStringLiteral("down B"),
								   QStringLiteral("up B")};

}


class tst_WindowsBlockingKeyboardHook : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void blockingHook_data()
	{
		QTest::addColumn<QString>("place");
		QTest::addColumn<QString>("component");
		QTest::addColumn<bool>("useDriver");
		QTest::addColumn<QStringList>("whileBlocked");
		QTest::addColumn<QStringList>("filterCalls");

		QTest::newRow("server") << "bare" << "Server" << false << TypedAndInjected << QStringList{};
		// the stand-in gives a context and holds nothing back: what arrives shows that no hook is there
		QTest::newRow("worker with a filter context")
			<< "with-filter" << "Worker" << true << TypedAndInjected
			<< QStringList{QStringLiteral("filter create context"), QStringLiteral("filter set context devices "
																					"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20 0xFFFF"),
						   QStringLiteral("filter destroy context")};
		// ctest runs each case in a process of its own: under Wine a second hooking probe in one test process
		// does not answer its unblocking
		QTest::newRow("worker without the filter driver")
			<< "bare" << "Worker" << false
			<< QStringList{QStringLiteral("up A"), QStringLiteral("down B"), QStringLiteral("up B")} << QStringList{};
	}

	void blockingHook()
	{
		QFETCH(QString, place);
		QFETCH(QString, component);
		QFETCH(bool, useDriver);
		QFETCH(QStringList, whileBlocked);
		QFETCH(QStringList, filterCalls);

		StandInRecordFile record;
		auto environment = InputLockProbeRun::environment(record.path());
		environment.insert(QStringLiteral("TALVO_TEST_FILTER_DRIVER"), QStringLiteral("usable"));
		if (filterCalls.value(0) == QLatin1String("filter create none"))
		{
			environment.insert(QStringLiteral("TALVO_TEST_FILTER_DRIVER"), QStringLiteral("none"));
		}
		InputLockProbeRun probe(place, component, environment);
		QVERIFY2(probe.waitUntilReady(), qPrintable(probe.output()));
		QVERIFY2(probe.run(QStringLiteral("set Windows/UseCustomPowerSchemeForScreenGuard false")), qPrintable(probe.output()));
		QVERIFY2(probe.run(QStringLiteral("set Windows/UseInterceptionDriver %1").arg(QLatin1String(useDriver ? "true" : "false"))), qPrintable(probe.output()));

		KeyRecordingWindow window;
		QVERIFY(window.isValid());
		KeyTypist typist;

		QVERIFY2(probe.run(QStringLiteral("block")), qPrintable(probe.output()));
		QCOMPARE(probe.logs(QStringLiteral("warning")).filter(QStringLiteral("keyboard hook")), QStringList{});
		typeAndInject(typist);
		if (QTest::currentTestFailed())
		{
			return;
		}
		QCOMPARE(KeyRecordingWindow::keys().join(QLatin1Char(',')), whileBlocked.join(QLatin1Char(',')));

		QVERIFY2(probe.run(QStringLiteral("unblock")), qPrintable(probe.output()));
		typeAndInject(typist);
		if (QTest::currentTestFailed())
		{
			return;
		}
		QCOMPARE(KeyRecordingWindow::keys(), TypedAndInjected);

		QCOMPARE(record.lines(QStringLiteral("filter")), filterCalls);
		QVERIFY2(probe.quit(), qPrintable(probe.output()));
	}

private:
	// "a" typed, then "b" injected; each ends with a release that always passes, which shows that all
	// before it has arrived
	static void typeAndInject(KeyTypist& typist)
	{
		KeyRecordingWindow::clear();
		QVERIFY(typist.type(KeyRecordingWindow::Area, {QStringLiteral("key"), QStringLiteral("a")}));
		QTRY_VERIFY_WITH_TIMEOUT(KeyRecordingWindow::keys().contains(QStringLiteral("up A")), KeyTimeout);
		sendKey('B');
		QTRY_VERIFY_WITH_TIMEOUT(KeyRecordingWindow::keys().contains(QStringLiteral("up B")), KeyTimeout);
	}

};


QTEST_GUILESS_MAIN(tst_WindowsBlockingKeyboardHook)
#include "tst_WindowsBlockingKeyboardHook.moc"
