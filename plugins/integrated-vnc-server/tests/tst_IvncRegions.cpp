// Regions and the three update trackers of the integrated VNC server: set operations and rectangle
// orders of the banded form, the copy rules of the simple tracker and the clip rules of the clipped one.
// The same tables run on the native region backend and, under Wine, on GDI regions.
#include "ClippedUpdateTracker.h"
#include "IvncTestRegions.h"
#include "SimpleUpdateTracker.h"

#include <QTest>

using namespace IvncTestRegions;

namespace {

// writes down every call it receives, in order
class RecordingTracker : public rfb::UpdateTracker
{
public:
	void add_changed(const rfb::Region2D& region) override { calls.append(QStringLiteral("changed ") + text(region)); }
	void add_cached(const rfb::Region2D& region) override { calls.append(QStringLiteral("cached ") + text(region)); }
	void add_copied(const rfb::Region2D& dest, const rfb::Point& delta) override
	{
		calls.append(QStringLiteral("copied %1 by %2,%3").arg(text(dest)).arg(delta.x).arg(delta.y));
	}

	QStringList calls;
};

// counts the changed area a tracker without copy support receives through its virtual add_changed
class CountingTracker : public rfb::SimpleUpdateTracker
{
public:
	CountingTracker() : rfb::SimpleUpdateTracker(false) {}
	void add_changed(const rfb::Region2D& region) override
	{
		++changedCalls;
		rfb::SimpleUpdateTracker::add_changed(region);
	}
	int changedCalls = 0;
};

// "X l,t,r,b" changed, "H l,t,r,b" cached, "K l,t,r,b dx,dy" copied; steps separated by "|"
void apply(rfb::UpdateTracker& tracker, const QString& steps)
{
	for (const auto& step : steps.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
		const auto words = step.trimmed().split(QLatin1Char(' '));
		if (words[0] == QLatin1String("X")) {
			tracker.add_changed(region(words[1]));
		} else if (words[0] == QLatin1String("H")) {
			tracker.add_cached(region(words[1]));
		} else if (words[0] == QLatin1String("K")) {
			tracker.add_copied(region(words[1]), point(words[2]));
		} else {
			QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
		}
	}
}

} // namespace

class IvncRegionsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void operations_data()
	{
		QTest::addColumn<QString>("a");
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QString>("b");
		QTest::addColumn<QString>("expected");
		QTest::addColumn<QString>("bounding");
		QTest::addColumn<int>("count");

		QTest::newRow("union side by side merges") << "0,0,10,10" << "unite" << "10,0,20,10" << "0,0,20,10" << "0,0,20,10" << 1;
		QTest::newRow("union one above the other merges") << "0,0,10,10" << "unite" << "0,10,10,20" << "0,0,10,20" << "0,0,10,20" << 1;
		QTest::newRow("union with a gap keeps one band")
			<< "0,0,10,10" << "unite" << "20,0,30,10" << "0,0,10,10;20,0,30,10" << "0,0,30,10" << 2;
		QTest::newRow("union of overlapping squares bands")
			<< "0,0,10,10" << "unite" << "5,5,15,15" << "0,0,10,5;0,5,15,10;5,10,15,15" << "0,0,15,15" << 3;
		QTest::newRow("intersection") << "0,0,10,10" << "intersect" << "5,5,15,15" << "5,5,10,10" << "5,5,10,10" << 1;
		QTest::newRow("disjoint intersection is empty") << "0,0,10,10" << "intersect" << "20,20,30,30" << "" << "0,0,0,0" << 0;
		QTest::newRow("subtraction leaves an L")
			<< "0,0,10,10" << "subtract" << "5,5,15,15" << "0,0,10,5;0,5,5,10" << "0,0,10,10" << 2;
		QTest::newRow("subtraction of a hole")
			<< "0,0,30,30" << "subtract" << "10,10,20,20" << "0,0,30,10;0,10,10,20;20,10,30,20;0,20,30,30" << "0,0,30,30" << 4;
		QTest::newRow("subtraction of everything") << "0,0,10,10" << "subtract" << "0,0,10,10" << "" << "0,0,0,0" << 0;
		QTest::newRow("translation") << "0,0,10,10;20,0,30,10" << "translate" << "5,-5" << "5,-5,15,5;25,-5,35,5" << "5,-5,35,5" << 2;
		QTest::newRow("assigned intersection") << "0,0,10,10" << "assign_intersect" << "5,0,15,10" << "5,0,10,10" << "5,0,10,10" << 1;
		QTest::newRow("assigned union") << "0,0,10,10" << "assign_union" << "0,20,10,30" << "0,0,10,10;0,20,10,30" << "0,0,10,30" << 2;
		QTest::newRow("assigned subtraction") << "0,0,10,10" << "assign_subtract" << "0,0,10,5" << "0,5,10,10" << "0,5,10,10" << 1;
		QTest::newRow("copy") << "0,0,10,10" << "assign" << "3,3,4,4;8,8,9,9" << "3,3,4,4;8,8,9,9" << "3,3,9,9" << 2;
		QTest::newRow("reset to a rectangle") << "0,0,10,10;20,20,30,30" << "reset" << "1,2,3,4" << "1,2,3,4" << "1,2,3,4" << 1;
		QTest::newRow("reset to corners the wrong way round is empty") << "0,0,10,10" << "reset" << "10,0,5,5" << "" << "0,0,0,0" << 0;
		QTest::newRow("a rectangle with its corners the wrong way round is empty")
			<< "10,0,5,5" << "unite" << "" << "" << "0,0,0,0" << 0;
		QTest::newRow("clear") << "0,0,10,10" << "clear" << "" << "" << "0,0,0,0" << 0;
	}

	void operations()
	{
		QFETCH(QString, a);
		QFETCH(QString, operation);
		QFETCH(QString, b);
		QFETCH(QString, expected);
		QFETCH(QString, bounding);
		QFETCH(int, count);

		rfb::Region2D first = region(a);
		const rfb::Region2D second = region(b);
		rfb::Region2D result;
		if (operation == QLatin1String("unite")) {
			result = first.unite(second);
		} else if (operation == QLatin1String("intersect")) {
			result = first.intersect(second);
		} else if (operation == QLatin1String("subtract")) {
			result = first.subtract(second);
		} else if (operation == QLatin1String("translate")) {
			first.translate(point(b));
			result = first;
		} else if (operation == QLatin1String("assign_intersect")) {
			first.assign_intersect(second);
			result = first;
		} else if (operation == QLatin1String("assign_union")) {
			first.assign_union(second);
			result = first;
		} else if (operation == QLatin1String("assign_subtract")) {
			first.assign_subtract(second);
			result = first;
		} else if (operation == QLatin1String("assign")) {
			first = second;
			result = first;
		} else if (operation == QLatin1String("reset")) {
			first.reset(rect(b));
			result = first;
		} else if (operation == QLatin1String("clear")) {
			first.clear();
			result = first;
		}

		QCOMPARE(text(result), expected);
		QCOMPARE(text(result.get_bounding_rect()), bounding);
		QCOMPARE(result.rect_count(), count);
		QCOMPARE(result.is_empty(), expected.isEmpty());
		QVERIFY(result.equals(region(expected)));
		// a copy is independent of its source
		const rfb::Region2D copy(result);
		result.clear();
		QCOMPARE(text(copy), expected);
	}

	void containsAndEquals()
	{
		const auto r = region(QStringLiteral("0,0,10,10;20,0,30,10"));
		QVERIFY(r.contains(0, 0));
		QVERIFY(r.contains(9, 9));
		QVERIFY(!r.contains(10, 0));
		QVERIFY(!r.contains(15, 5));
		QVERIFY(r.contains(29, 9));
		QVERIFY(!r.contains(30, 9));
		QVERIFY(r.equals(region(QStringLiteral("20,0,30,10;0,0,10,5;0,5,10,10"))));
		QVERIFY(!r.equals(region(QStringLiteral("0,0,10,10"))));
	}

	void rectOrders_data()
	{
		QTest::addColumn<bool>("left2right");
		QTest::addColumn<bool>("topdown");
		QTest::addColumn<QString>("expected");

		QTest::newRow("left to right, top down") << true << true << "0,0,10,10;20,0,30,10;0,20,10,30;20,20,30,30";
		QTest::newRow("right to left, top down") << false << true << "20,0,30,10;0,0,10,10;20,20,30,30;0,20,10,30";
		QTest::newRow("left to right, bottom up") << true << false << "0,20,10,30;20,20,30,30;0,0,10,10;20,0,30,10";
		QTest::newRow("right to left, bottom up") << false << false << "20,20,30,30;0,20,10,30;20,0,30,10;0,0,10,10";
	}

	void rectOrders()
	{
		QFETCH(bool, left2right);
		QFETCH(bool, topdown);
		QFETCH(QString, expected);

		const auto r = region(QStringLiteral("0,0,10,10;20,0,30,10;0,20,10,30;20,20,30,30"));
		rfb::RectVector rects { rfb::Rect(1, 1, 2, 2) };
		QVERIFY(r.get_rects(rects, left2right, topdown));
		QCOMPARE(text(rects), expected);
	}

	void emptyRegionLeavesListAlone()
	{
		rfb::RectVector rects { rfb::Rect(1, 2, 3, 4), rfb::Rect(5, 6, 7, 8) };
		QVERIFY(!rfb::Region2D().get_rects(rects, true, true));
		QCOMPARE(text(rects), QStringLiteral("1,2,3,4;5,6,7,8"));
	}

	void trackerRules_data()
	{
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QString>("changed");
		QTest::addColumn<QString>("copied");
		QTest::addColumn<QString>("delta");
		QTest::addColumn<QString>("cached");

		QTest::newRow("changed and cached accumulate")
			<< "X 0,0,10,10 | X 10,0,20,10 | H 50,50,60,60" << "0,0,20,10" << "" << "0,0" << "50,50,60,60";
		QTest::newRow("an empty copy is ignored") << "K 0,0,0,0 5,5" << "" << "" << "0,0" << "";
		QTest::newRow("two scrolls of one window chain")
			<< "K 0,0,100,80 0,-20 | X 0,80,100,100 | K 0,0,100,80 0,-20 | X 0,80,100,100"
			<< "0,60,100,100" << "0,0,100,60" << "0,-40" << "";
		QTest::newRow("a smaller copy elsewhere becomes changed")
			<< "K 200,0,300,100 200,0 | K 500,500,510,510 10,10" << "500,500,510,510" << "200,0,300,100" << "200,0" << "";
		QTest::newRow("a larger copy elsewhere replaces the pending one")
			<< "K 500,500,510,510 10,10 | K 200,0,300,100 200,0" << "500,500,510,510" << "200,0,300,100" << "200,0" << "";
		QTest::newRow("an equally large copy replaces the pending one")
			<< "K 500,0,600,100 100,0 | K 0,500,100,600 0,100" << "500,0,600,100" << "0,500,100,600" << "0,100" << "";
		QTest::newRow("a copy from changed area stays changed")
			<< "X 0,0,50,10 | K 100,0,200,100 100,0" << "0,0,50,10;100,0,150,10" << "150,0,200,10;100,10,200,100"
			<< "100,0" << "";
		QTest::newRow("copied area that is also changed counts as changed")
			<< "K 0,0,100,100 -10,0 | X 0,0,100,50" << "0,0,100,50" << "0,50,100,100" << "-10,0" << "";
		QTest::newRow("a copy to the right is listed right to left")
			<< "K 0,0,10,10;20,0,30,10 10,0" << "" << "20,0,30,10;0,0,10,10" << "10,0" << "";
		QTest::newRow("a copy downward is listed bottom up")
			<< "K 0,0,10,10;0,20,10,30 0,10" << "" << "0,20,10,30;0,0,10,10" << "0,10" << "";
	}

	void trackerRules()
	{
		QFETCH(QString, steps);
		QFETCH(QString, changed);
		QFETCH(QString, copied);
		QFETCH(QString, delta);
		QFETCH(QString, cached);

		rfb::SimpleUpdateTracker tracker(true);
		apply(tracker, steps);

		rfb::UpdateInfo info;
		tracker.get_update(info);
		QCOMPARE(text(info.changed), changed);
		QCOMPARE(text(info.copied), copied);
		QCOMPARE(QStringLiteral("%1,%2").arg(info.copy_delta.x).arg(info.copy_delta.y), delta);
		QCOMPARE(text(info.cached), cached);
		// reading the whole state leaves it in place
		QCOMPARE(tracker.is_empty(), changed.isEmpty() && copied.isEmpty() && cached.isEmpty());

		// the clipped form moves everything inside the clip out of the tracker
		rfb::UpdateInfo moved;
		tracker.get_update(moved, region(QStringLiteral("-1000,-1000,1000,1000")));
		QCOMPARE(text(moved.changed), changed);
		QCOMPARE(text(moved.copied), copied);
		QCOMPARE(text(moved.cached), cached);
		QVERIFY(tracker.is_empty());
	}

	void withoutCopySupportCopiesAreChanged()
	{
		CountingTracker tracker;
		tracker.add_copied(region(QStringLiteral("10,10,20,20")), rfb::Point(5, 5));
		QCOMPARE(tracker.changedCalls, 1);
		QCOMPARE(text(tracker.get_changed_region()), QStringLiteral("10,10,20,20"));
		QVERIFY(tracker.get_copied_region().is_empty());

		// switching copies on touches no region
		tracker.enable_copyrect(true);
		QCOMPARE(text(tracker.get_changed_region()), QStringLiteral("10,10,20,20"));
		tracker.add_copied(region(QStringLiteral("50,50,60,60")), rfb::Point(5, 5));
		QCOMPARE(tracker.changedCalls, 1);
		QCOMPARE(text(tracker.get_copied_region()), QStringLiteral("50,50,60,60"));
	}

	void clippedUpdate()
	{
		rfb::SimpleUpdateTracker tracker(true);
		apply(tracker, QStringLiteral("X 0,0,10,10 | K 5,0,20,10 -5,0 | H 0,50,100,60"));

		// a clip apart from all pending area hands out nothing; copied area that is also changed drops out
		rfb::UpdateInfo info;
		info.changed.push_back(rfb::Rect(1, 1, 2, 2));
		tracker.get_update(info, region(QStringLiteral("200,200,300,300")));
		QVERIFY(info.changed.empty());
		QVERIFY(info.copied.empty());
		QVERIFY(info.cached.empty());
		QCOMPARE(text(tracker.get_changed_region()), QStringLiteral("0,0,10,10"));
		QCOMPARE(text(tracker.get_copied_region()), QStringLiteral("10,0,20,10"));
		QCOMPARE(text(tracker.get_cached_region()), QStringLiteral("0,50,100,60"));

		// a clip over part of it moves that part and keeps the delta for the rest
		tracker.get_update(info, region(QStringLiteral("0,0,15,100")));
		QCOMPARE(text(info.changed), QStringLiteral("0,0,10,10"));
		QCOMPARE(text(info.copied), QStringLiteral("10,0,15,10"));
		QCOMPARE(text(info.cached), QStringLiteral("0,50,15,60"));
		QCOMPARE(info.copy_delta.x, -5);
		QCOMPARE(text(tracker.get_copied_region()), QStringLiteral("15,0,20,10"));
		QCOMPARE(text(tracker.get_cached_region()), QStringLiteral("15,50,100,60"));
		QCOMPARE(tracker.get_copy_delta().x, -5);

		// clear empties the regions and keeps the delta
		tracker.clear();
		QVERIFY(tracker.is_empty());
		QCOMPARE(tracker.get_copy_delta().x, -5);
	}

	void flushUpdate()
	{
		rfb::SimpleUpdateTracker tracker(true);
		apply(tracker, QStringLiteral("H 0,50,100,60 | X 0,0,10,10 | K 50,0,60,10 10,0"));

		RecordingTracker whole;
		tracker.flush_update(whole);
		QCOMPARE(whole.calls, QStringList({ "copied 50,0,60,10 by 10,0", "changed 0,0,10,10", "cached 0,50,100,60" }));
		QVERIFY(!tracker.is_empty());

		RecordingTracker clipped;
		tracker.flush_update(clipped, region(QStringLiteral("0,0,55,55")));
		QCOMPARE(clipped.calls, QStringList({ "copied 50,0,55,10 by 10,0", "changed 0,0,10,10", "cached 0,50,55,55" }));
		QCOMPARE(text(tracker.get_copied_region()), QStringLiteral("55,0,60,10"));
		QVERIFY(tracker.get_changed_region().is_empty());
		QCOMPARE(text(tracker.get_cached_region()), QStringLiteral("55,50,100,55;0,55,100,60"));

		// nothing inside the clip: no call at all
		RecordingTracker none;
		tracker.flush_update(none, region(QStringLiteral("500,500,600,600")));
		QVERIFY(none.calls.isEmpty());
	}

	void clippedTracker_data()
	{
		QTest::addColumn<QString>("steps");
		QTest::addColumn<QStringList>("calls");

		QTest::newRow("changed and cached are clipped")
			<< "X 50,50,150,150 | H 90,0,110,10" << QStringList({ "changed 50,50,100,100", "cached 90,0,100,10" });
		QTest::newRow("changed outside the clip is passed on empty") << "X 200,200,300,300" << QStringList({ "changed " });
		QTest::newRow("a copy inside the clip is passed on")
			<< "K 50,0,150,50 20,0" << QStringList({ "copied 50,0,100,50 by 20,0" });
		QTest::newRow("a copy whose source lies outside the clip is changed")
			<< "K 10,10,50,50 200,0" << QStringList({ "changed 10,10,50,50" });
		QTest::newRow("a copy from partly outside the clip is split")
			<< "K 0,0,50,50 30,0" << QStringList({ "copied 30,0,50,50 by 30,0", "changed 0,0,30,50" });
		QTest::newRow("a copy entirely outside the clip passes nothing") << "K 200,200,300,300 -150,-150" << QStringList();
	}

	void clippedTracker()
	{
		QFETCH(QString, steps);
		QFETCH(QStringList, calls);

		RecordingTracker child;
		rfb::ClippedUpdateTracker clipped(child, region(QStringLiteral("0,0,100,100")));
		apply(clipped, steps);
		QCOMPARE(child.calls, calls);
	}

	void clipRegionIsReplaced()
	{
		RecordingTracker child;
		rfb::ClippedUpdateTracker clipped(child, region(QStringLiteral("0,0,100,100")));
		clipped.set_clip_region(region(QStringLiteral("200,200,300,300")));
		clipped.add_changed(region(QStringLiteral("0,0,300,300")));
		QCOMPARE(child.calls, QStringList({ "changed 200,200,300,300" }));
	}
};

QTEST_GUILESS_MAIN(IvncRegionsTest)
#include "tst_IvncRegions.moc"
