// When repeated failed VNC authentications lock a client out, for how long, and who counts as one client.
#include <QTest>

#include "VncAuthenticationThrottle.h"

using Throttle = VncAuthenticationThrottle;

class tst_VncAuthenticationThrottle : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void lockout_data()
	{
		QTest::addColumn<QList<qint64>>("failures");
		QTest::addColumn<int>("lockingFailure");
		QTest::addColumn<qint64>("queryTime");
		QTest::addColumn<bool>("locked");

		const auto window = Throttle::FailureWindow;
		const auto lockout = Throttle::LockoutTime;

		QTest::newRow("no failure") << QList<qint64>{} << -1 << qint64(0) << false;
		QTest::newRow("two failures") << QList<qint64>{0, 1000} << -1 << qint64(1001) << false;
		QTest::newRow("three failures within the window") << QList<qint64>{0, 1000, 2000} << 2 << qint64(2000) << true;
		QTest::newRow("third failure just inside the window") << QList<qint64>{0, 1, window - 1} << 2 << window << true;
		QTest::newRow("lock holds until just before its end") << QList<qint64>{0, 1, 2} << 2 << 2 + lockout - 1 << true;
		QTest::newRow("lock ends after the lockout time") << QList<qint64>{0, 1, 2} << 2 << 2 + lockout << false;
		QTest::newRow("failures spread beyond the window") << QList<qint64>{0, window, 2 * window} << -1
														   << 2 * window + 1 << false;
		QTest::newRow("failures after a lock start anew") << QList<qint64>{0, 1, 2, 2 + lockout, 3 + lockout} << 2
														  << 4 + lockout << false;
		QTest::newRow("three failures after a lock lock again")
			<< QList<qint64>{0, 1, 2, 2 + lockout, 3 + lockout, 4 + lockout} << 5 << 4 + lockout << true;
	}

	void lockout()
	{
		QFETCH(QList<qint64>, failures);
		QFETCH(int, lockingFailure);
		QFETCH(qint64, queryTime);
		QFETCH(bool, locked);

		const auto client = QStringLiteral("192.0.2.7");
		Throttle throttle;
		int lastLocking = -1;
		for (int i = 0; i < failures.size(); ++i)
		{
			if (throttle.registerFailure(client, failures[i]))
			{
				lastLocking = i;
			}
		}

		QCOMPARE(lastLocking, lockingFailure);
		QCOMPARE(throttle.isLockedOut(client, queryTime), locked);
		QCOMPARE(throttle.isLockedOut(QStringLiteral("192.0.2.8"), queryTime), false);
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

	void fullTableLocksNewcomers()
	{
		Throttle throttle;
		const auto address = [](int i) {
			return QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
		};

		for (int i = 0; i < Throttle::MaximumTrackedClients; ++i)
		{
			QCOMPARE(throttle.registerFailure(address(i), 0), false);
		}

		QTest::ignoreMessage(QtWarningMsg, "too many clients with failed authentications: 256");
		QCOMPARE(throttle.registerFailure(address(Throttle::MaximumTrackedClients), 1), true);
		QCOMPARE(throttle.isLockedOut(address(Throttle::MaximumTrackedClients + 1), 2), true);
		QCOMPARE(throttle.isLockedOut(address(0), 2), false);

		// once the recorded failures left the window, newcomers are tracked again
		const auto later = 1 + qMax(Throttle::FailureWindow, Throttle::LockoutTime);
		QCOMPARE(throttle.isLockedOut(address(Throttle::MaximumTrackedClients + 1), later), false);
		QCOMPARE(throttle.registerFailure(address(Throttle::MaximumTrackedClients + 1), later), false);
	}

};

QTEST_GUILESS_MAIN(tst_VncAuthenticationThrottle)

#include "tst_VncAuthenticationThrottle.moc"
