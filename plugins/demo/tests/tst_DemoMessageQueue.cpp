// The demo server's queue on a clock of the test's own: what pruning keeps, how the two byte limits make
// room for a message, when a lag asks for a restart, which messages a viewer at an index gets, and where
// the newest key frame still queued starts.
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
		// pruning makes room beforehand
		QTest::newRow("past the memory limit") << qint64(0) << 900 << 101 << true;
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

	// fresh messages of the sizes, then room for one more while a viewer waits for the needed index
	void byteLimits_data()
	{
		QTest::addColumn<QList<int>>("sizes");
		QTest::addColumn<qint64>("neededIndex");
		QTest::addColumn<int>("incoming");
		QTest::addColumn<qint64>("firstIndex");
		QTest::addColumn<int>("droppedNeeded");

		// a limit of 1000 bytes keeps 125 for viewers yet to come
		QTest::newRow("taken by all, within the retention limit") << QList<int>{50, 50} << qint64(2) << 25 << qint64(0) << 0;
		QTest::newRow("taken by all, past the retention limit") << QList<int>{50, 50} << qint64(2) << 26 << qint64(1) << 0;
		QTest::newRow("the retention limit keeps what a viewer needs") << QList<int>{50, 50, 50} << qint64(0) << 30
																	   << qint64(0) << 0;
		QTest::newRow("what nobody needs goes first") << QList<int>{600, 300} << qint64(1) << 200 << qint64(1) << 0;
		QTest::newRow("up to the memory limit a viewer keeps its messages") << QList<int>{600, 300} << qint64(0) << 100
																			 << qint64(0) << 0;
		QTest::newRow("past the memory limit a viewer loses them") << QList<int>{600, 300} << qint64(0) << 101
																	<< qint64(1) << 1;
		QTest::newRow("a message larger than the limit comes alone") << QList<int>{100, 100} << qint64(0) << 1500
																	 << qint64(2) << 2;
	}

	void byteLimits()
	{
		QFETCH(QList<int>, sizes);
		QFETCH(qint64, neededIndex);
		QFETCH(int, incoming);
		QFETCH(qint64, firstIndex);
		QFETCH(int, droppedNeeded);

		DemoMessageQueue queue(Limit);
		QCOMPARE(queue.retentionLimit(), Limit / DemoMessageQueue::RetentionShare);
		for (const auto size : sizes)
		{
			QVERIFY(queue.append(Start, message(size)));
		}

		QCOMPARE(queue.prune(Start + 1, neededIndex, incoming), droppedNeeded);
		QCOMPARE(queue.firstIndex(), firstIndex);
		QVERIFY(queue.append(Start + 1, message(incoming)));
		QVERIFY(queue.byteCount() <= qMax<qint64>(Limit, incoming));
		QCOMPARE(queue.endIndex(), qint64(sizes.size() + 1));

		// within the limit and without a message coming, nothing goes before its time
		const auto first = queue.firstIndex();
		const auto overLimit = queue.byteCount() > Limit;
		QCOMPARE(queue.prune(Start + 2, first), overLimit ? 1 : 0);
		QCOMPARE(queue.firstIndex(), overLimit ? first + 1 : first);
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
