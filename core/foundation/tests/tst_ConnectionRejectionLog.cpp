// Refused connections folded by cause: the first of each in full, the rest of an interval in one line with
// their count and the addresses seen most, and a quiet interval ending the folding.
#include <QTest>

#include <memory>

#include "ConnectionRejectionLog.h"
#include "MessageRecorder.h"

namespace {

// short, as the test waits for it; what is counted within an interval does not depend on its length,
// since the interval ends only when the event loop runs
constexpr int Interval = 50;
constexpr int Timeout = 10000;

const QString Cause = QStringLiteral("rejected for a test");
const QString OtherCause = QStringLiteral("rejected for another test");

QHostAddress address(int index)
{
	return QHostAddress(QStringLiteral("127.0.0.%1").arg(index));
}

}


class tst_ConnectionRejectionLog : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void summary_data()
	{
		QTest::addColumn<QStringList>("addresses");
		QTest::addColumn<qint64>("otherAddresses");
		QTest::addColumn<QString>("line");

		QTest::newRow("one address")
			<< QStringList{QStringLiteral("127.0.0.1")} << qint64(0)
			<< QStringLiteral("1 more connections rejected for a test within 10 s, from 1 address, most from 127.0.0.1 (1)");
		QTest::newRow("the most frequent first, equal ones by address")
			<< QStringList{QStringLiteral("127.0.0.9"), QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.5"),
						   QStringLiteral("127.0.0.7"), QStringLiteral("127.0.0.3")} << qint64(0)
			<< QStringLiteral("5 more connections rejected for a test within 10 s, from 4 addresses, most from "
							  "127.0.0.5 (2), 127.0.0.3 (1), 127.0.0.7 (1)");
		QTest::newRow("addresses beyond those counted")
			<< QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")} << qint64(3)
			<< QStringLiteral("5 more connections rejected for a test within 10 s, from more than 2 addresses, most from "
							  "127.0.0.1 (1), 127.0.0.2 (1)");
	}

	void summary()
	{
		QFETCH(QStringList, addresses);
		QFETCH(qint64, otherAddresses);
		QFETCH(QString, line);

		QHash<QString, int> counts;
		for (const auto& text : addresses)
		{
			++counts[text];
		}
		QCOMPARE(ConnectionRejectionLog::summary(Cause, addresses.size() + otherAddresses, 10, counts, otherAddresses), line);
	}

	void foldsAnIntervalIntoOneLine()
	{
		MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		ConnectionRejectionLog log(Interval);

		QVERIFY(log.add(Cause, address(1)));
		QVERIFY(log.add(OtherCause, address(1)));
		for (int i = 0; i < 1000; ++i)
		{
			QVERIFY(log.add(Cause, address(i < 500 ? 2 : i < 800 ? 3 : 10 + i % 50)) == false);
		}
		QVERIFY(log.add(OtherCause, address(9)) == false);
		QVERIFY(recorder.messages().isEmpty());

		QTRY_COMPARE_WITH_TIMEOUT(recorder.texts(QtWarningMsg).size(), 2, Timeout);
		const auto lines = recorder.texts(QtWarningMsg);
		QVERIFY2(lines.contains(QStringLiteral("1000 more connections rejected for a test within 1 s, from 52 addresses, "
											   "most from 127.0.0.2 (500), 127.0.0.3 (300), 127.0.0.10 (4)")),
				 qPrintable(recorder.all()));
		QVERIFY2(lines.contains(QStringLiteral("1 more connections rejected for another test within 1 s, from 1 address, "
											   "most from 127.0.0.9 (1)")),
				 qPrintable(recorder.all()));

		// still folding: the flood may go on
		QVERIFY(log.isFolding(Cause));
		QVERIFY(log.add(Cause, address(3)) == false);
		QTRY_COMPARE_WITH_TIMEOUT(recorder.count(QtWarningMsg, QStringLiteral("1 more connections rejected for a test")), 1,
								  Timeout);

		// a quiet interval ends it: the next one is logged in full again, and nothing more is written
		QTRY_VERIFY_WITH_TIMEOUT(log.isFolding(Cause) == false && log.isFolding(OtherCause) == false, Timeout);
		QCOMPARE(recorder.texts(QtWarningMsg).size(), 3);
		QVERIFY(log.add(Cause, address(4)));
	}

	void loneRejectionWritesNoSummary()
	{
		MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		ConnectionRejectionLog log(Interval);

		QVERIFY(log.add(Cause, address(1)));
		QTRY_VERIFY_WITH_TIMEOUT(log.isFolding(Cause) == false, Timeout);
		QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.all()));
	}

	void destructionWritesWhatWasCounted()
	{
		MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		{
			// an interval the test never waits for
			ConnectionRejectionLog log(Timeout * 10);
			QVERIFY(log.add(Cause, address(1)));
			QVERIFY(log.add(Cause, address(2)) == false);
		}
		QCOMPARE(recorder.texts(QtWarningMsg),
				 QStringList{QStringLiteral("1 more connections rejected for a test within 100 s, from 1 address, "
											"most from 127.0.0.2 (1)")});
	}

};

QTEST_GUILESS_MAIN(tst_ConnectionRejectionLog)
#include "tst_ConnectionRejectionLog.moc"
