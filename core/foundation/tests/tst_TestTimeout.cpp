// Time-outs that tests shorten through the environment: only whole milliseconds from the floor up to the
// real time-out are taken, anything else keeps the real one.
#include <QTest>

#include "TestTimeout.h"

namespace {

constexpr auto Name = "TST_TEST_TIMEOUT";
constexpr int RealTimeout = 30000;

}


class tst_TestTimeout : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup()
	{
		qunsetenv(TestTimeout::variable(Name).constData());
	}

	void milliseconds_data()
	{
		QTest::addColumn<QByteArray>("value");
		QTest::addColumn<int>("expected");

		QTest::newRow("shorter") << QByteArray("3000") << 3000;
		QTest::newRow("blanks around") << QByteArray(" 3000\n") << 3000;
		QTest::newRow("the floor") << QByteArray::number(TestTimeout::MinimumTimeout) << TestTimeout::MinimumTimeout;
		QTest::newRow("the real one") << QByteArray::number(RealTimeout) << RealTimeout;
		QTest::newRow("below the floor") << QByteArray::number(TestTimeout::MinimumTimeout - 1) << RealTimeout;
		QTest::newRow("zero") << QByteArray("0") << RealTimeout;
		QTest::newRow("negative") << QByteArray("-5") << RealTimeout;
		QTest::newRow("longer") << QByteArray::number(RealTimeout + 1) << RealTimeout;
		QTest::newRow("beyond int") << QByteArray("99999999999") << RealTimeout;
		QTest::newRow("seconds") << QByteArray("3s") << RealTimeout;
		QTest::newRow("fraction") << QByteArray("2500.5") << RealTimeout;
		QTest::newRow("empty") << QByteArray() << RealTimeout;
	}

	void milliseconds()
	{
		QFETCH(QByteArray, value);
		QFETCH(int, expected);

		QCOMPARE(TestTimeout::shortened(value, RealTimeout), expected);

		qputenv(TestTimeout::variable(Name).constData(), value);
		QCOMPARE(TestTimeout::milliseconds(Name, RealTimeout), expected);
	}

	void unsetKeepsTheRealTimeout()
	{
		QCOMPARE(TestTimeout::milliseconds(Name, RealTimeout), RealTimeout);
	}

};


QTEST_GUILESS_MAIN(tst_TestTimeout)

#include "tst_TestTimeout.moc"
