// What failed authentications lock out: the account name they were made as, from the address they came
// from, and nothing else, however many other names fail meanwhile.
#include <QTest>

#include "WebgatePeerLimits.h"

class tst_WebgatePeerLimits : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void authenticationBlock_data()
	{
		QTest::addColumn<int>("failures");
		QTest::addColumn<QString>("failedName");
		QTest::addColumn<QString>("askingAddress");
		QTest::addColumn<QString>("askingName");
		QTest::addColumn<bool>("blocked");

		const auto full = WebgatePeerLimits::MaximumFailedAuthentications;
		QTest::newRow("the name from the address") << full << "key webgate" << "127.0.0.1" << "key webgate" << true;
		QTest::newRow("one failure less") << full - 1 << "key webgate" << "127.0.0.1" << "key webgate" << false;
		QTest::newRow("another name") << full << "key intruder" << "127.0.0.1" << "key webgate" << false;
		QTest::newRow("a user of the key's name") << full << "user webgate" << "127.0.0.1" << "key webgate" << false;
		QTest::newRow("another address") << full << "key webgate" << "127.0.0.2" << "key webgate" << false;
		QTest::newRow("the name in other letter case") << full << "user ALICE" << "127.0.0.1" << "user alice" << true;
		QTest::newRow("the address mapped to IPv6") << full << "key webgate" << "::ffff:127.0.0.1" << "key webgate" << true;
		QTest::newRow("IPv6 loopback") << full << "key webgate" << "::1" << "key webgate" << false;
	}

	void authenticationBlock()
	{
		QFETCH(int, failures);
		QFETCH(QString, failedName);
		QFETCH(QString, askingAddress);
		QFETCH(QString, askingName);
		QFETCH(bool, blocked);

		WebgatePeerLimits limits;
		for (int i = 0; i < failures; ++i)
		{
			QCOMPARE(limits.authenticationBlockTime(QHostAddress::LocalHost, failedName), qint64(0));
			limits.countFailedAuthentication(QHostAddress::LocalHost, failedName);
		}

		const auto blockTime = limits.authenticationBlockTime(QHostAddress(askingAddress), askingName);
		QCOMPARE(blockTime > 0, blocked);
		QVERIFY(blockTime <= WebgatePeerLimits::AuthenticationBlockTime);
	}

	// failures as ever new names fill the table: the name locked out stays locked out
	void blockOutlastsAFlood()
	{
		WebgatePeerLimits limits;
		const auto name = QStringLiteral("user alice");
		for (int i = 0; i < WebgatePeerLimits::MaximumFailedAuthentications; ++i)
		{
			limits.countFailedAuthentication(QHostAddress::LocalHost, name);
		}
		for (int i = 0; i < 2 * WebgatePeerLimits::MaximumTrackedPeers; ++i)
		{
			limits.countFailedAuthentication(QHostAddress::LocalHost, QStringLiteral("user %1").arg(i));
		}
		QVERIFY(limits.authenticationBlockTime(QHostAddress::LocalHost, name) > 0);
	}
};


QTEST_GUILESS_MAIN(tst_WebgatePeerLimits)

#include "tst_WebgatePeerLimits.moc"
