// On Windows the console's control events reach a program's event loop through ShutdownSignal: Ctrl+C as
// SIGINT, once per event, for one instance per process at a time.
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <memory>

#include <windows.h>

#include "ShutdownSignal.h"

namespace {

constexpr int DeliveryTimeout = 30000;

}


class tst_ShutdownSignalOnWindows : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void deliversControlEvents_data()
	{
		QTest::addColumn<int>("events");

		QTest::newRow("one Ctrl+C") << 1;
		QTest::newRow("three Ctrl+C") << 3;
	}

	void deliversControlEvents()
	{
		QFETCH(int, events);

		ShutdownSignal shutdownSignal;
		QVERIFY(shutdownSignal.isActive());
		QSignalSpy received(&shutdownSignal, &ShutdownSignal::received);

		for (int i = 0; i < events; ++i)
		{
			QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
			QTRY_COMPARE_WITH_TIMEOUT(received.count(), i + 1, DeliveryTimeout);
			QCOMPARE(received.at(i).at(0).toInt(), int(SIGINT));
		}
	}

	void oneInstanceAtATime()
	{
		auto first = std::make_unique<ShutdownSignal>();
		QVERIFY(first->isActive());

		QTest::ignoreMessage(QtCriticalMsg, "the shutdown signals are handled already");
		ShutdownSignal second;
		QVERIFY(second.isActive() == false);

		// once the first is gone, a new one takes the events
		first.reset();
		ShutdownSignal third;
		QVERIFY(third.isActive());
		QSignalSpy received(&third, &ShutdownSignal::received);
		QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
		QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, DeliveryTimeout);
	}
};


int main(int argc, char** argv)
{
	// a console of the test's own, which the control events go to; run by ctest, the test has none
	FreeConsole();
	if (AllocConsole() == FALSE)
	{
		qCritical("could not make a console, error %lu", GetLastError());
		return 1;
	}

	QCoreApplication application(argc, argv);
	tst_ShutdownSignalOnWindows test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ShutdownSignalOnWindows.moc"
