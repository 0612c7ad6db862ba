// The demo server's queue on a clock of the test's own: what pruning keeps, when a lag or the memory
// limit asks for a restart, and which messages a viewer at an index gets.
#include <QTest>

#include "DemoMessageQueue.h"

namespace {

constexpr qint64 Start = 1000000;
constexpr qint64 Limit = 1000;

QByteArray message(int size, char fill = 'm')
{
	return QByteArray(size, fill);
}

}


class tst_DemoMessageQueue : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void prune_data()
	{
		QTest::addColumn<QList<qint64>>("arrivals");
		QTest::addColumn<qint64>("now");
		QTest::addColumn<qint64>("neededIndex");
		QTest::addColumn<qint64>("firstIndex");

		const QList<qint64> arrivals{0, 2000, 4000};
		QTest::newRow("taken by all, 9999 ms old: kept") << arrivals << qint64(9999) << qint64(3) << qint64(0);
		QTest::newRow("taken by all, 10 s old: dropped") << arrivals << qint64(10000) << qint64(3) << qint64(1);
		QTest::newRow("all old enough") << arrivals << qint64(14000) << qint64(3) << qint64(3);
		QTest::newRow("old but a viewer still needs the second") << arrivals << qint64(14000) << qint64(1) << qint64(1);
		QTest::newRow("old but a viewer has none yet") << arrivals << qint64(14000) << qint64(0) << qint64(0);
		QTest::newRow("needed index past the end") << arrivals << qint64(30000) << qint64(7) << qint64(3);
	}

	void prune()
	{
		QFETCH(QList<qint64>, arrivals);
		QFETCH(qint64, now);
		QFETCH(qint64, neededIndex);
		QFETCH(qint64, firstIndex);

		DemoMessageQueue queue(Limit);
		for (const auto arrival : arrivals)
		{
			QVERIFY(queue.append(Start + arrival, message(10)));
		}

		queue.prune(Start + now, neededIndex);

		QCOMPARE(queue.firstIndex(), firstIndex);
		QCOMPARE(queue.endIndex(), qint64(arrivals.size()));
		QCOMPARE(queue.byteCount(), 10 * (queue.endIndex() - firstIndex));
	}

	void append_data()
	{
		QTest::addColumn<qint64>("firstArrival");
		QTest::addColumn<int>("queuedBytes");
		QTest::addColumn<int>("size");
		QTest::addColumn<bool>("queued");

		QTest::newRow("fresh") << qint64(0) << 100 << 10 << true;
		QTest::newRow("oldest waits 20 s") << qint64(-20000) << 100 << 10 << true;
		QTest::newRow("oldest waits longer: restart") << qint64(-20001) << 100 << 10 << false;
		QTest::newRow("up to the memory limit") << qint64(0) << 900 << 100 << true;
		QTest::newRow("past the memory limit: restart") << qint64(0) << 900 << 101 << false;
	}

	void append()
	{
		QFETCH(qint64, firstArrival);
		QFETCH(int, queuedBytes);
		QFETCH(int, size);
		QFETCH(bool, queued);

		DemoMessageQueue queue(Limit);
		QVERIFY(queue.append(Start + firstArrival, message(queuedBytes)));

		QCOMPARE(queue.append(Start, message(size)), queued);
		QCOMPARE(queue.count(), queued ? 2 : 1);
		QCOMPARE(queue.byteCount(), queuedBytes + (queued ? size : 0));
	}

	void memoryLimitPrunesTakenMessagesEarly()
	{
		// every viewer has the first two: over the limit they go before their 10 s are up
		DemoMessageQueue queue(Limit);
		QVERIFY(queue.append(Start, message(600)));
		QVERIFY(queue.append(Start + 1, message(300)));
		QVERIFY(queue.append(Start + 2, message(100)));
		QCOMPARE(queue.append(Start + 3, message(100)), false);

		queue.prune(Start + 3, 2, 100);
		QCOMPARE(queue.firstIndex(), 1);
		QVERIFY(queue.append(Start + 3, message(100)));

		// one that a viewer still needs stays, and the limit then asks for a restart
		queue.prune(Start + 4, 1, 600);
		QCOMPARE(queue.firstIndex(), 1);
		QCOMPARE(queue.append(Start + 4, message(600)), false);

		// without a message coming, nothing goes before its time
		queue.prune(Start + 4, 3);
		QCOMPARE(queue.firstIndex(), 1);
	}

	void messagesFrom()
	{
		DemoMessageQueue queue(Limit);
		for (const char fill : {'a', 'b', 'c', 'd'})
		{
			QVERIFY(queue.append(Start, message(1, fill)));
		}
		queue.prune(Start + DemoMessageQueue::RetentionTime, 2);
		QCOMPARE(queue.firstIndex(), 2);

		QCOMPARE(queue.messagesFrom(2), QList<QByteArray>({"c", "d"}));
		QCOMPARE(queue.messagesFrom(3), QList<QByteArray>({"d"}));
		QCOMPARE(queue.messagesFrom(4), QList<QByteArray>());

		queue.clear();
		QCOMPARE(queue.firstIndex(), 0);
		QCOMPARE(queue.byteCount(), 0);
		QCOMPARE(queue.messagesFrom(0), QList<QByteArray>());
	}

};


QTEST_GUILESS_MAIN(tst_DemoMessageQueue)

#include "tst_DemoMessageQueue.moc"
