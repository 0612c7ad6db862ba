// The secure attention sequence listener under Wine with the call counted by a stand-in: one call per
// request however the requests bunch, a stop that ends the thread, a stop event no other process can
// open; and with the system's own function, which Wine cannot offer, a listener that sends nothing and
// keeps the process alive.
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

#include <windows.h>

#include "MessageRecorder.h"
#include "SasEventListener.h"
#include "SmartHandle.h"
#include "WindowsCoreFunctions.h"

namespace {

constexpr int ThreadTimeout = 30000;

QString uniqueEventName()
{
	static int counter = 0;
	return QStringLiteral("Global\\tst_SasEventListener-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// the event as a requesting process opens it: with the right to set it only
SmartHandle openForRequests(const QString& name)
{
	return SmartHandle(OpenEventW(EVENT_MODIFY_STATE, FALSE, WindowsCoreFunctions::toWCharArray(name).get()));
}

}


class tst_SasEventListener : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_calls = 0;
		m_eventName = uniqueEventName();
		m_listener = std::make_unique<SasEventListener>(m_eventName, [this](BOOL asUser) {
			m_asUser = asUser;
			++m_calls;
			m_called.release();
			m_gate.acquire();
		});
		m_request = openForRequests(m_eventName);
		QVERIFY2(m_request, qPrintable(QString::number(GetLastError())));
	}

	void cleanup()
	{
		// a stand-in held at its gate would keep the thread from its stop event
		m_gate.release(100);
		m_listener->stop();
		QVERIFY(m_listener->wait(ThreadTimeout));
		m_listener.reset();
		m_request.reset();
		m_called.acquire(m_called.available());
		m_gate.acquire(m_gate.available());
	}

	void requestsAndCalls_data()
	{
		QTest::addColumn<int>("signalsBeforeStart");
		QTest::addColumn<int>("signalsWhileBusy");
		QTest::addColumn<int>("calls");

		QTest::newRow("one request, one call") << 1 << 0 << 1;
		QTest::newRow("requests before it wakes count as one") << 3 << 0 << 1;
		// the first call is under way: the event was reset before it, so the two make one more call
		QTest::newRow("two in quick succession while busy") << 1 << 2 << 2;
	}

	void requestsAndCalls()
	{
		QFETCH(int, signalsBeforeStart);
		QFETCH(int, signalsWhileBusy);
		QFETCH(int, calls);

		for (int i = 0; i < signalsBeforeStart; ++i)
		{
			QVERIFY(SetEvent(m_request.get()));
		}
		m_listener->start();

		// the stand-in holds the first call at its gate while the further requests arrive
		QVERIFY(m_called.tryAcquire(1, ThreadTimeout));
		for (int i = 0; i < signalsWhileBusy; ++i)
		{
			QVERIFY(SetEvent(m_request.get()));
		}
		m_gate.release(calls);
		for (int i = 1; i < calls; ++i)
		{
			QVERIFY(m_called.tryAcquire(1, ThreadTimeout));
		}

		// the stop ends the thread after the calls it owes; a further call would come first
		m_listener->stop();
		QVERIFY(m_listener->wait(ThreadTimeout));
		QCOMPARE(m_calls.load(), calls);
		// as a service: not on behalf of a user
		QCOMPARE(m_asUser.load(), FALSE);
	}

	void stopEndsTheThread()
	{
		m_listener->start();
		// nothing else asks it to end: only the stop event can
		m_listener->stop();
		QVERIFY(m_listener->wait(ThreadTimeout));
		QCOMPARE(m_calls.load(), 0);
	}

	void stopBeforeStart()
	{
		m_listener->stop();
		m_listener->start();
		QVERIFY(m_listener->wait(ThreadTimeout));
	}

	void stopEventHasNoName()
	{
		m_listener->start();
		// the name the listener's stop event once had, free for anybody to open
		const SmartHandle stopEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"StopEvent"));
		QVERIFY(!stopEvent);
		QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
	}

	void withoutEventTheThreadEndsAtOnce()
	{
		// a name in a namespace that does not exist: the event cannot be made
		const MessageRecorder recorder;
		SasEventListener listener(QStringLiteral("NoSuchNamespace\\event"), [this](BOOL) { ++m_calls; });
		QVERIFY2(recorder.texts(QtWarningMsg).value(0).startsWith(QStringLiteral("failed to create SAS event")),
				 qPrintable(recorder.all()));
		listener.start();
		QVERIFY(listener.wait(ThreadTimeout));
		QCOMPARE(m_calls.load(), 0);
	}

	void systemFunctionUnderWine()
	{
		// the product's own listener on the product's event: Wine's SendSAS would end this process
		const MessageRecorder recorder;
		SasEventListener listener;
		QVERIFY2(recorder.texts(QtWarningMsg).contains(QStringLiteral("SendSAS is not supported by operating system!")),
				 qPrintable(recorder.all()));
		listener.start();

		const auto request = openForRequests(QString::fromWCharArray(SasEventListener::SasEventName));
		QVERIFY2(request, qPrintable(QString::number(GetLastError())));
		for (int i = 0; i < 3; ++i)
		{
			QVERIFY(SetEvent(request.get()));
		}

		// still running and still listening: the stop reaches it
		QVERIFY(listener.isRunning());
		listener.stop();
		QVERIFY(listener.wait(ThreadTimeout));
	}

private:
	QString m_eventName;
	std::unique_ptr<SasEventListener> m_listener;
	SmartHandle m_request;
	std::atomic<int> m_calls{0};
	std::atomic<BOOL> m_asUser{TRUE};
	QSemaphore m_called;
	QSemaphore m_gate;

};


QTEST_GUILESS_MAIN(tst_SasEventListener)
#include "tst_SasEventListener.moc"
