// The polling grids against a screen in memory: the points of each offset, the first pass of an offset,
// a change found at its own point also after earlier changes in the pass, and the back-off's sleeps.
// Natively and under Wine.
#include "vncPollGrid.h"

#include <QTest>

#include <map>
#include <utility>
#include <vector>

namespace {

// every pixel 0 unless set
struct MemoryScreen
{
	uint32_t at(int x, int y) const
	{
		const auto found = pixels.find({x, y});
		return found == pixels.end() ? 0 : found->second;
	}
	std::map<std::pair<int, int>, uint32_t> pixels;
};

using PointList = std::vector<std::pair<int, int>>;

} // namespace

Q_DECLARE_METATYPE(PointList)

class tst_IvncPollGrid : public QObject
{
	Q_OBJECT

private slots:
	void points_data()
	{
		QTest::addColumn<int>("offset");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<int>("columns");
		QTest::addColumn<int>("rows");
		QTest::addColumn<int>("firstX");
		QTest::addColumn<int>("lastX");
		QTest::addColumn<int>("firstY");
		QTest::addColumn<int>("lastY");

		QTest::newRow("1920x1080 at offset 0") << 0 << 1920 << 1080 << 60 << 34 << 0 << 1888 << 0 << 1056;
		QTest::newRow("1920x1080 at offset 7") << 7 << 1920 << 1080 << 60 << 33 << 28 << 1916 << 28 << 1052;
		// the last row must lie above the bottom line
		QTest::newRow("a row on the bottom line is left out") << 0 << 64 << 33 << 2 << 1 << 0 << 32 << 0 << 0;
		QTest::newRow("a column on the right edge stays") << 0 << 33 << 64 << 2 << 2 << 0 << 32 << 0 << 32;
	}

	void points()
	{
		QFETCH(int, offset);
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(int, columns);
		QFETCH(int, rows);
		QFETCH(int, firstX);
		QFETCH(int, lastX);
		QFETCH(int, firstY);
		QFETCH(int, lastY);

		vncPollGrid grid;
		grid.SetOffset(offset);
		PointList visited;
		const auto pass = grid.Scan(rfb::Rect(0, 0, width, height), [&](int x, int y) {
			visited.push_back({x, y});
			return 0u;
		});
		QVERIFY(pass.firstPass);
		QCOMPARE(pass.visited, columns * rows);
		QCOMPARE(int(visited.size()), columns * rows);
		QCOMPARE(visited.front(), std::make_pair(firstX, firstY));
		QCOMPARE(visited.back(), std::make_pair(lastX, lastY));
		QCOMPARE(visited[size_t(columns - 1)].first, lastX);
		QCOMPARE(grid.Offset(), (offset + 1) % vncPollGrid::OffsetCount);
	}

	// each offset's first pass records and reports no single point; the ninth pass compares with the first
	void firstPassOfEachOffset()
	{
		MemoryScreen screen;
		vncPollGrid grid;
		const rfb::Rect rect(0, 0, 256, 128);
		const auto sample = [&](int x, int y) { return screen.at(x, y); };
		for (int i = 0; i < vncPollGrid::OffsetCount; ++i) {
			const auto pass = grid.Scan(rect, sample);
			QVERIFY(pass.firstPass);
			QVERIFY(pass.changed.empty());
		}
		const auto pass = grid.Scan(rect, sample);
		QVERIFY(!pass.firstPass);
		QVERIFY(pass.changed.empty());
	}

	// changed points of offset 0 in a 256x128 screen; the later ones come after earlier changes in the scan
	void changesFoundAtTheirPoints_data()
	{
		QTest::addColumn<PointList>("changes");

		QTest::newRow("one point") << PointList{{64, 32}};
		QTest::newRow("first and last point") << PointList{{0, 0}, {224, 96}};
		QTest::newRow("a row of points then one later")
			<< PointList{{0, 32}, {32, 32}, {64, 32}, {160, 96}};
		QTest::newRow("a pixel between points is not seen") << PointList{};
	}

	void changesFoundAtTheirPoints()
	{
		QFETCH(PointList, changes);

		MemoryScreen screen;
		screen.pixels[{5, 5}] = 7;
		vncPollGrid grid;
		const rfb::Rect rect(0, 0, 256, 128);
		const auto sample = [&](int x, int y) { return screen.at(x, y); };
		for (int i = 0; i < vncPollGrid::OffsetCount; ++i) {
			grid.Scan(rect, sample);
		}
		screen.pixels[{6, 6}] = 9;
		for (const auto& point : changes) {
			screen.pixels[point] = 0x00FF00;
		}
		auto pass = grid.Scan(rect, sample);
		QCOMPARE(int(pass.changed.size()), int(changes.size()));
		for (size_t i = 0; i < changes.size(); ++i) {
			QCOMPARE(std::make_pair(int(pass.changed[i].x), int(pass.changed[i].y)), changes[i]);
		}
		// stored: eight passes later the same screen shows no change
		for (int i = 0; i < vncPollGrid::OffsetCount - 1; ++i) {
			grid.Scan(rect, sample);
		}
		pass = grid.Scan(rect, sample);
		QVERIFY(pass.changed.empty());
	}

	// another rectangle (a display change without a reset) starts that offset's grid again
	void anotherRectangleStartsAfresh()
	{
		vncPollGrid grid;
		const auto sample = [](int, int) { return 1u; };
		grid.Scan(rfb::Rect(0, 0, 256, 128), sample);
		grid.SetOffset(0);
		const auto pass = grid.Scan(rfb::Rect(0, 0, 512, 256), sample);
		QVERIFY(pass.firstPass);
		QCOMPARE(pass.visited, 16 * 8);
	}

	void backoff()
	{
		vncPollGrid grid;
		std::vector<uint32_t> sleeps;
		for (int i = 0; i < 10; ++i) {
			sleeps.push_back(grid.Backoff(false));
		}
		QCOMPARE(sleeps, (std::vector<uint32_t>{0, 0, 0, 0, 25, 30, 35, 40, 45, 50}));
		QCOMPARE(grid.Backoff(true), 0u);
		QCOMPARE(grid.BackoffValue(), 0u);
		uint32_t last = 0;
		for (int i = 0; i < 300; ++i) {
			last = grid.Backoff(false);
		}
		QCOMPARE(last, 1005u);
		QCOMPARE(grid.BackoffValue(), 1000u);
	}
};

QTEST_APPLESS_MAIN(tst_IvncPollGrid)
#include "tst_IvncPollGrid.moc"
