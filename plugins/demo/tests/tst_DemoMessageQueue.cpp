// The demo server's queue on a clock of the test's own: what pruning keeps, when a lag or the memory
// limit asks for a restart, which messages a viewer at an index gets, and where the newest key frame
// still queued starts.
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

	void shortenedTimes()
	{
		DemoMessageQueue queue(Limit, {100, 200});
		QVERIFY(queue.append(Start, message(10)));
		queue.prune(Start + 99, 1);
		QCOMPARE(queue.firstIndex(), 0);
		queue.prune(Start + 100, 1);
		QCOMPARE(queue.firstIndex(), 1);

		QVERIFY(queue.append(Start, message(10)));
		QVERIFY(queue.append(Start + 200, message(10)));
		QCOMPARE(queue.append(Start + 201, message(10)), false);
	}

	// steps: m appends a message, k marks a key frame, c clears; then the queue is pruned at the time
	// with the lowest index a viewer needs
	void newestKeyFrame_data()
	{
		QTest::addColumn<QString>("steps");
		QTest::addColumn<qint64>("pruneAt");
		QTest::addColumn<qint64>("neededIndex");
		QTest::addColumn<qint64>("keyFrame");

		const auto old = DemoMessageQueue::DefaultRetentionTime;
		QTest::newRow("none asked for") << "mmm" << qint64(0) << qint64(3) << qint64(-1);
		QTest::newRow("asked for on an empty queue") << "k" << qint64(0) << qint64(0) << qint64(0);
		QTest::newRow("after three messages") << "mmmkm" << qint64(0) << qint64(5) << qint64(3);
		QTest::newRow("twice with no message between") << "mkkm" << qint64(0) << qint64(2) << qint64(1);
		QTest::newRow("the newer of two") << "kmmkmm" << qint64(0) << qint64(6) << qint64(2);
		QTest::newRow("its first message pruned") << "mkmm" << old << qint64(4) << qint64(-1);
		QTest::newRow("an older one pruned, the newer kept") << "kmkm" << old << qint64(1) << qint64(1);
		QTest::newRow("its first message kept for a viewer") << "mkmm" << old << qint64(1) << qint64(1);
		QTest::newRow("its answer still to come after all was pruned") << "mmk" << old << qint64(2) << qint64(2);
		QTest::newRow("cleared") << "mkmc" << qint64(0) << qint64(0) << qint64(-1);
	}

	void newestKeyFrame()
	{
		QFETCH(QString, steps);
		QFETCH(qint64, pruneAt);
		QFETCH(qint64, neededIndex);
		QFETCH(qint64, keyFrame);

		DemoMessageQueue queue(Limit);
		for (const auto step : steps)
		{
			if (step == QLatin1Char('m'))
			{
				QVERIFY(queue.append(Start, message(10)));
			}
			else if (step == QLatin1Char('k'))
			{
				queue.markKeyFrame();
			}
			else
			{
				queue.clear();
			}
		}
		queue.prune(Start + pruneAt, neededIndex);

		QCOMPARE(queue.newestKeyFrame(), keyFrame);
		// a viewer starting there finds every message from it on
		if (keyFrame >= 0)
		{
			QVERIFY(keyFrame >= queue.firstIndex());
			QCOMPARE(queue.messagesFrom(keyFrame).size(), queue.endIndex() - keyFrame);
		}
	}

	void messagesFrom()
	{
		DemoMessageQueue queue(Limit);
		for (const char fill : {'a', 'b', 'c', 'd'})
		{
			QVERIFY(queue.append(Start, message(1, fill)));
		}
		queue.prune(Start + DemoMessageQueue::DefaultRetentionTime, 2);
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
