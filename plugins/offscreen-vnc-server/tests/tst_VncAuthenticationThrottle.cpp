// How long the answer to a failed VNC authentication waits, who counts as one client, and how many
// answers may wait at once.
#include <QTest>

#include "VncAuthenticationThrottle.h"

using Throttle = VncAuthenticationThrottle;

class tst_VncAuthenticationThrottle : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void delay_data()
	{
		QTest::addColumn<QList<qint64>>("failures");
		QTest::addColumn<qint64>("lastDelay");

		const auto window = Throttle::FailureWindow;
		const auto base = Throttle::FailureDelay;

		QTest::newRow("first failure") << QList<qint64>{0} << base;
		QTest::newRow("second failure doubles") << QList<qint64>{0, 1000} << 2 * base;
		QTest::newRow("third failure doubles again") << QList<qint64>{0, 1000, 2000} << 4 * base;
		QTest::newRow("many failures stop at the longest delay") << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
																 << Throttle::MaximumFailureDelay;
		QTest::newRow("failures out of the window count no more") << QList<qint64>{0, 2, window + 1} << 2 * base;
		QTest::newRow("failures spread beyond the window") << QList<qint64>{0, window, 2 * window} << base;
	}

	void delay()
	{
		QFETCH(QList<qint64>, failures);
		QFETCH(qint64, lastDelay);

		const auto client = QStringLiteral("192.0.2.7");
		Throttle throttle;
		qint64 delay = -1;
		for (const auto time : failures)
		{
			delay = throttle.registerFailure(client, time);
			throttle.releaseDelayedAnswer();
		}

		QCOMPARE(delay, lastDelay);
		// another client starts with the shortest delay
		QCOMPARE(throttle.registerFailure(QStringLiteral("192.0.2.8"), failures.last()), Throttle::FailureDelay);
	}

	void clientKey_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<QString>("key");

		QTest::newRow("127.0.0.1") << "127.0.0.1" << "loopback";
		QTest::newRow("other address of 127.0.0.0/8") << "127.45.0.9" << "loopback";
		QTest::newRow("::1") << "::1" << "loopback";
		QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << "loopback";
		QTest::newRow("IPv4") << "192.0.2.7" << "192.0.2.7";
		QTest::newRow("IPv4-mapped") << "::ffff:192.0.2.7" << "192.0.2.7";
		QTest::newRow("IPv6") << "2001:db8::1" << "2001:db8::1";
		QTest::newRow("no address") << "somewhere" << "somewhere";
	}

	void clientKey()
	{
		QFETCH(QString, host);
		QFETCH(QString, key);

		QCOMPARE(Throttle::clientKey(host), key);
	}

	void fullTableGivesNewcomersTheLongestDelay()
	{
		Throttle throttle;
		const auto address = [](int i) {
			return QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
		};

		for (int i = 0; i < Throttle::MaximumTrackedClients; ++i)
		{
			QCOMPARE(throttle.registerFailure(address(i), 0), Throttle::FailureDelay);
			throttle.releaseDelayedAnswer();
		}

		QCOMPARE(throttle.registerFailure(address(Throttle::MaximumTrackedClients), 1), Throttle::MaximumFailureDelay);
		throttle.releaseDelayedAnswer();

		// once the recorded failures left the window, newcomers are tracked again
		QCOMPARE(throttle.registerFailure(address(Throttle::MaximumTrackedClients), 1 + Throttle::FailureWindow),
				 Throttle::FailureDelay);
	}

	void delayedAnswersAreBounded()
	{
		Throttle throttle;
		for (int i = 0; i < Throttle::MaximumDelayedAnswers; ++i)
		{
			QVERIFY(throttle.registerFailure(QStringLiteral("loopback"), i) > 0);
		}
		QCOMPARE(throttle.delayedAnswers(), Throttle::MaximumDelayedAnswers);

		QTest::ignoreMessage(QtWarningMsg, "dropping a failed VNC authentication of \"loopback\" unanswered: 16 answers wait already");
		QCOMPARE(throttle.registerFailure(QStringLiteral("loopback"), 100), qint64(-1));

		// an answer sent makes room for the next
		throttle.releaseDelayedAnswer();
		QVERIFY(throttle.registerFailure(QStringLiteral("loopback"), 101) > 0);
	}

};

QTEST_GUILESS_MAIN(tst_VncAuthenticationThrottle)

#include "tst_VncAuthenticationThrottle.moc"
