// The readers of the hook library's shared record and of a capture engine's change buffer, over a
// record in memory: which entries a counter selects around the ring's wrap, what a view too short is
// refused for, how rectangles are moved, clipped and turned into copies, and the coarsening of a region
// of many rectangles.
#include "IvncTestRegions.h"
#include "vncChangeRings.h"

#include <QTest>

#include <climits>
#include <cstring>
#include <vector>

using namespace vncChangeRings;
using IvncTestRegions::region;
using IvncTestRegions::text;

namespace {

// a hook record or a change buffer as the writer leaves it
class Ring
{
public:
	explicit Ring(uint64_t size) : m_bytes(size_t(size), 0) {}

	RingView view(uint64_t size = 0) const { return RingView { m_bytes.data(), size ? size : m_bytes.size() }; }

	template <typename T>
	void put(uint64_t offset, T value)
	{
		std::memcpy(m_bytes.data() + offset, &value, sizeof(value));
	}

	void hookEntry(uint32_t i, const rfb::Rect& r, uint16_t flag = 0)
	{
		const uint64_t at = HookRectOffset + HookRectStride * i;
		put(at, r.left);
		put(at + 4, r.top);
		put(at + 8, r.right);
		put(at + 12, r.bottom);
		put(HookFlagOffset + 2 * uint64_t(i), flag);
	}

	void engineEntry(uint32_t i, uint32_t type, const rfb::Rect& r, int32_t dx = 0, int32_t dy = 0)
	{
		const uint64_t at = EngineRecordOffset + EngineRecordStride * i;
		put(at, type);
		put(at + 4, r.left);
		put(at + 8, r.top);
		put(at + 12, r.right);
		put(at + 16, r.bottom);
		put(at + 20, dx);
		put(at + 24, dy);
	}

private:
	std::vector<uint8_t> m_bytes;
};

// a tracker that keeps what it was given
class RecordingTracker : public rfb::UpdateTracker
{
public:
	void add_changed(const rfb::Region2D& region) override { changed.assign_union(region); }
	void add_cached(const rfb::Region2D& region) override { cached.assign_union(region); }
	void add_copied(const rfb::Region2D& dest, const rfb::Point& delta) override
	{
		copied.assign_union(dest);
		this->delta = delta;
		++copies;
	}

	rfb::Region2D changed;
	rfb::Region2D cached;
	rfb::Region2D copied;
	rfb::Point delta;
	int copies = 0;
};

// entry i of the test rings draws a 1-pixel column at x = i, so the region tells which entries were read
rfb::Rect column(uint32_t i)
{
	return rfb::Rect(int32_t(i), 0, int32_t(i) + 1, 1);
}

QString columns(const QList<int>& entries)
{
	rfb::Region2D r;
	for (int i : entries) {
		r.assign_union(rfb::Region2D(column(uint32_t(i))));
	}
	return text(r);
}

// wide enough for the test rings' columns
const rfb::Rect Screen(0, 0, 4000, 1080);

} // namespace

class tst_IvncChangeRings : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void hookRing_data()
	{
		QTest::addColumn<int>("last");
		QTest::addColumn<int>("counter");
		QTest::addColumn<QList<int>>("skipped");
		QTest::addColumn<QString>("expected");
		QTest::addColumn<int>("lastAfter");

		QTest::newRow("5 after 3: 4 and 5") << 3 << 5 << QList<int>() << columns({ 4, 5 }) << 5;
		QTest::newRow("2 after 1998: 1999, 1 and 2") << 1998 << 2 << QList<int>() << columns({ 1999, 1, 2 }) << 2;
		QTest::newRow("3 after 1999: 1 to 3") << 1999 << 3 << QList<int>() << columns({ 1, 2, 3 }) << 3;
		QTest::newRow("a flag not 0 skips its entry") << 3 << 6 << QList<int>({ 5 }) << columns({ 4, 6 }) << 6;
		QTest::newRow("every entry flagged: nothing, counter taken") << 3 << 4 << QList<int>({ 4 }) << QString() << 4;
		QTest::newRow("unchanged counter") << 7 << 7 << QList<int>() << QString() << 7;
		QTest::newRow("counter 0 ignored") << 7 << 0 << QList<int>() << QString() << 7;
		QTest::newRow("counter 2000 ignored") << 7 << 2000 << QList<int>() << QString() << 7;
		QTest::newRow("negative counter ignored") << 7 << -1 << QList<int>() << QString() << 7;
		QTest::newRow("first read from 0: 1 to 3") << 0 << 3 << QList<int>() << columns({ 1, 2, 3 }) << 3;
	}

	void hookRing()
	{
		QFETCH(int, last);
		QFETCH(int, counter);
		QFETCH(QList<int>, skipped);
		QFETCH(QString, expected);
		QFETCH(int, lastAfter);

		Ring ring(HookRecordSize);
		for (uint32_t i = 0; i < 2000; ++i) {
			ring.hookEntry(i, column(i), skipped.contains(int(i)) ? 1 : 0);
		}
		ring.put<int16_t>(0, int16_t(counter));
		rfb::Region2D changed;
		uint32_t lastHookCounter = uint32_t(last);
		const bool added = ReadHookRects(changed, ring.view(), lastHookCounter, rfb::Point(), Screen);
		QCOMPARE(text(changed), expected);
		QCOMPARE(added, !expected.isEmpty());
		QCOMPARE(int(lastHookCounter), lastAfter);
	}

	// rectangles are moved by the captured area's origin and clipped to the monitor shown, in 64 bits
	void hookRectangles_data()
	{
		QTest::addColumn<QString>("rect");
		QTest::addColumn<QString>("origin");
		QTest::addColumn<QString>("screen");
		QTest::addColumn<QString>("expected");

		QTest::newRow("as drawn") << "10,20,30,40" << "0,0" << "0,0,1920,1080" << "10,20,30,40";
		QTest::newRow("moved by the origin") << "-1270,20,-1250,40" << "-1280,0" << "0,0,1920,1080" << "10,20,30,40";
		QTest::newRow("clipped to the monitor") << "1900,1000,2000,1200" << "0,0" << "0,0,1920,1080" << "1900,1000,1920,1080";
		QTest::newRow("clipped to a second monitor's part") << "10,10,2000,20" << "0,0" << "1920,0,3840,1080" << "1920,10,2000,20";
		QTest::newRow("wholly outside") << "2000,10,2100,20" << "0,0" << "0,0,1920,1080" << "";
		QTest::newRow("left equal to right") << "30,20,30,40" << "0,0" << "0,0,1920,1080" << "";
		QTest::newRow("edges past 32 bits after the origin")
			<< QStringLiteral("%1,0,%2,10").arg(INT_MIN).arg(INT_MAX) << "100,-100" << "0,0,1920,1080" << "0,100,1920,110";
	}

	void hookRectangles()
	{
		QFETCH(QString, rect);
		QFETCH(QString, origin);
		QFETCH(QString, screen);
		QFETCH(QString, expected);

		Ring ring(HookRecordSize);
		ring.hookEntry(1, IvncTestRegions::rect(rect));
		ring.put<int16_t>(0, 1);
		rfb::Region2D changed;
		uint32_t last = 0;
		ReadHookRects(changed, ring.view(), last, IvncTestRegions::point(origin), IvncTestRegions::rect(screen));
		QCOMPARE(text(changed), expected);
	}

	// a record mapped shorter than the reader's layout (made first by another side) is never read
	void shortViews_data()
	{
		QTest::addColumn<bool>("engine");
		QTest::addColumn<int>("size");
		QTest::addColumn<bool>("read");
		QTest::newRow("hook record of 68008 bytes") << false << int(HookRecordSize) << true;
		QTest::newRow("hook record one byte short") << false << int(HookRecordSize - 1) << false;
		QTest::newRow("hook record of one page") << false << 4096 << false;
		QTest::newRow("change buffer of 56004 bytes") << true << int(EngineBufferSize) << true;
		QTest::newRow("change buffer one byte short") << true << int(EngineBufferSize - 1) << false;
		QTest::newRow("change buffer of two bytes") << true << 2 << false;
	}

	void shortViews()
	{
		QFETCH(bool, engine);
		QFETCH(int, size);
		QFETCH(bool, read);

		// the record itself is whole; only the view says how much of it may be touched
		Ring ring(HookRecordSize);
		rfb::Region2D pending;
		uint32_t last = 1;
		if (engine) {
			ring.engineEntry(2, 12, rfb::Rect(10, 10, 20, 20));
			ring.put<uint32_t>(0, 2);
			int checks = 0;
			const bool processed = ReadEngineRing(ring.view(uint64_t(size)), last, 1920, 1080,
				[&] { ++checks; return false; },
				[&](uint32_t i) { pending.assign_union(rfb::Region2D(engineRecord(ring.view(uint64_t(size)), i).rect)); },
				pending);
			QCOMPARE(processed, read);
			QCOMPARE(checks, read ? 1 : 0);
		} else {
			ring.hookEntry(2, rfb::Rect(10, 10, 20, 20));
			ring.put<int16_t>(0, 2);
			QCOMPARE(ReadHookRects(pending, ring.view(uint64_t(size)), last, rfb::Point(), Screen), read);
		}
		QCOMPARE(text(pending), read ? QStringLiteral("10,10,20,20") : QString());
		QCOMPARE(last, read ? 2u : 1u);
	}

	void engineRing_data()
	{
		QTest::addColumn<int>("last");
		QTest::addColumn<int>("counter");
		QTest::addColumn<QString>("expected");
		QTest::addColumn<int>("lastAfter");
		QTest::addColumn<int>("checks");

		QTest::newRow("5 after 3: 4 and 5") << 3 << 5 << columns({ 4, 5 }) << 5 << 1;
		QTest::newRow("3 after 1999: 1 to 3") << 1999 << 3 << columns({ 1, 2, 3 }) << 3 << 1;
		QTest::newRow("2 after 1998: 1999, 1 and 2") << 1998 << 2 << columns({ 1999, 1, 2 }) << 2 << 1;
		QTest::newRow("unchanged: not even the move check") << 9 << 9 << QString() << 9 << 0;
		QTest::newRow("counter 0") << 9 << 0 << QString() << 9 << 0;
		QTest::newRow("counter 2000") << 9 << 2000 << QString() << 9 << 0;
	}

	void engineRing()
	{
		QFETCH(int, last);
		QFETCH(int, counter);
		QFETCH(QString, expected);
		QFETCH(int, lastAfter);
		QFETCH(int, checks);

		Ring ring(EngineBufferSize);
		for (uint32_t i = 0; i < 2000; ++i) {
			ring.engineEntry(i, 12, column(i));
		}
		ring.put<uint32_t>(0, uint32_t(counter));
		rfb::Region2D pending;
		RecordingTracker tracker;
		uint32_t lastCounter = uint32_t(last);
		int moveChecks = 0;
		const RingView view = ring.view();
		const bool processed = ReadEngineRing(view, lastCounter, Screen.right, Screen.bottom, [&] { ++moveChecks; return false; },
			[&](uint32_t i) { ProcessEngineRecord(engineRecord(view, i), Screen.right, Screen.bottom, false, pending, tracker); },
			pending);
		QCOMPARE(text(pending), expected);
		QCOMPARE(processed, checks > 0);
		QCOMPARE(int(lastCounter), lastAfter);
		QCOMPARE(moveChecks, checks);
	}

	void engineRecords_data()
	{
		QTest::addColumn<int>("type");
		QTest::addColumn<QString>("rect");
		QTest::addColumn<QString>("offset");
		QTest::addColumn<bool>("windowMoved");
		QTest::addColumn<QString>("pending");
		QTest::addColumn<QString>("copied");
		QTest::addColumn<QString>("delta");

		QTest::newRow("drawing") << 12 << "10,10,50,50" << "0,0" << false << "10,10,50,50" << "" << "";
		QTest::newRow("drawing of type 18") << 18 << "10,10,50,50" << "0,0" << false << "10,10,50,50" << "" << "";
		QTest::newRow("type 16 ignored") << 16 << "10,10,50,50" << "0,0" << false << "" << "" << "";
		QTest::newRow("clipped to the captured area") << 12 << "-10,-5,30,2000" << "0,0" << false << "0,0,30,1080" << "" << "";
		QTest::newRow("wholly outside") << 12 << "2000,0,2100,10" << "0,0" << false << "" << "" << "";
		QTest::newRow("copy along x") << 11 << "100,100,200,150" << "40,0" << false << "100,100,200,150" << "100,100,200,150"
									  << "-40,0";
		QTest::newRow("copy along y") << 11 << "100,100,200,150" << "0,-30" << false << "100,100,200,150"
									  << "100,100,200,150" << "0,30";
		QTest::newRow("copy along both axes: changed only") << 11 << "100,100,200,150" << "40,40" << false
															<< "100,100,200,150" << "" << "";
		QTest::newRow("copy while the window moved: changed only") << 11 << "100,100,200,150" << "40,0" << true
																   << "100,100,200,150" << "" << "";
		QTest::newRow("copy from outside: destination changed only") << 11 << "100,100,200,150" << "3000,0" << false
																	 << "100,100,200,150" << "" << "";
		QTest::newRow("copy from partly outside: the part inside") << 11 << "1800,0,1900,10" << "50,0" << false
																   << "1800,0,1900,10" << "1800,0,1870,10" << "-50,0";
		QTest::newRow("copy offset past 32 bits") << 11 << "100,100,200,150" << QStringLiteral("%1,0").arg(INT_MAX) << false
												  << "100,100,200,150" << "" << "";
	}

	void engineRecords()
	{
		QFETCH(int, type);
		QFETCH(QString, rect);
		QFETCH(QString, offset);
		QFETCH(bool, windowMoved);
		QFETCH(QString, pending);
		QFETCH(QString, copied);
		QFETCH(QString, delta);

		EngineRecord record;
		record.type = uint32_t(type);
		record.rect = IvncTestRegions::rect(rect);
		const rfb::Point point = IvncTestRegions::point(offset);
		record.dx = point.x;
		record.dy = point.y;
		rfb::Region2D region;
		RecordingTracker tracker;
		ProcessEngineRecord(record, 1920, 1080, windowMoved, region, tracker);
		QCOMPARE(text(region), pending);
		QCOMPARE(text(tracker.copied), copied);
		if (!delta.isEmpty()) {
			QCOMPARE(text(rfb::Rect(tracker.delta.x, tracker.delta.y, 0, 0)),
				text(rfb::Rect(IvncTestRegions::point(delta).x, IvncTestRegions::point(delta).y, 0, 0)));
		}
		QCOMPARE(tracker.copies, copied.isEmpty() ? 0 : 1);
	}

	// more than 150 rectangles become 32-pixel blocks; more than 50 blocks their bounding rectangle
	void coarsening_data()
	{
		QTest::addColumn<int>("count");
		QTest::addColumn<int>("columnStep");
		QTest::addColumn<QString>("expected");

		// dots and the rectangle 33,70-40,75
		QTest::newRow("150 rectangles stay") << 149 << 0 << "";
		QTest::newRow("151 rectangles: blocks") << 150 << 0 << "blocks";
		QTest::newRow("151 rectangles in many blocks: bounding") << 150 << 64 << "bounding";
	}

	void coarsening()
	{
		QFETCH(int, count);
		QFETCH(int, columnStep);
		QFETCH(QString, expected);

		// the dots sit in one column of blocks (one block row each 64 pixels) unless spread across
		Ring ring(EngineBufferSize);
		const rfb::Rect named(33, 70, 40, 75);
		ring.engineEntry(1, 12, named);
		for (int i = 0; i < count; ++i) {
			const int32_t x = columnStep ? 100 + (i % 25) * columnStep : 2 + (i % 2) * 4;
			const int32_t y = columnStep ? 200 + (i / 25) * 64 : 200 + (i / 2) * 4;
			ring.engineEntry(uint32_t(i + 2), 12, rfb::Rect(x, y, x + 1, y + 1));
		}
		ring.put<uint32_t>(0, uint32_t(count + 1));
		rfb::Region2D pending;
		RecordingTracker tracker;
		uint32_t last = 0;
		const RingView view = ring.view();
		ReadEngineRing(view, last, 1920, 1080, [] { return false; },
			[&](uint32_t i) { ProcessEngineRecord(engineRecord(view, i), 1920, 1080, false, pending, tracker); }, pending);
		if (expected.isEmpty()) {
			QCOMPARE(pending.rect_count(), count + 1);
			QVERIFY(pending.intersect(rfb::Region2D(named)).equals(rfb::Region2D(named)));
			QVERIFY(pending.intersect(rfb::Region2D(32, 64, 64, 96)).equals(rfb::Region2D(named)));
		} else if (expected == QLatin1String("blocks")) {
			QVERIFY(pending.rect_count() <= BoundingAbove);
			// the named rectangle's block, and no more of its neighbourhood
			QVERIFY(pending.intersect(rfb::Region2D(0, 0, 96, 192)).equals(rfb::Region2D(32, 64, 64, 96)));
			QVERIFY(pending.contains(0, 200));
			QVERIFY(pending.contains(31, 200 + 74 * 4));
		} else {
			// the last dot of each row lies at x 1636, of the last row at y 520
			QCOMPARE(text(pending), QStringLiteral("32,64,1664,544"));
		}
	}

	// the blocks end at the captured area's edges
	void coarseningAtTheEdges()
	{
		rfb::Region2D region(1900, 1060, 1910, 1070);
		Coarsen(region, 1910, 1075);
		QCOMPARE(text(region), QStringLiteral("1888,1056,1910,1075"));
	}
};

QTEST_GUILESS_MAIN(tst_IvncChangeRings)
#include "tst_IvncChangeRings.moc"
