// The framebuffer copies against a desktop served from memory: row strides of odd widths, the tile sizes
// and rules of the comparison (chunks, rotating phase, force, cache), scaling and grey levels, band
// merging of grabs and moves inside the back buffer. The same tables run natively and under Wine.
#include "IvncTestFormats.h"
#include "IvncTestRegions.h"
#include "vncBuffer.h"
#include "vncBufferDesktop.h"

#include <QTest>

#include <cstring>
#include <vector>

using namespace IvncTestRegions;

namespace {

// a screen in memory in the framebuffer's layout; grabs copy from it and are written down
class MemoryDesktop : public vncBufferDesktop
{
public:
	MemoryDesktop(int width, int height, const rfbPixelFormat& format, bool dibSection = false)
	{
		info.framebufferWidth = uint16_t(width);
		info.framebufferHeight = uint16_t(height);
		info.format = format;
		rowBytes = rfb::framebufferRowBytes(uint32_t(width), format.bitsPerPixel);
		screen.assign(size_t(rowBytes) * height, 0);
		if (dibSection) {
			dib.assign(screen.size(), 0);
		}
		screenRect = rfb::Rect(0, 0, width, height);
	}

	void GetDisplayInfo(vncScreenInfo& out) override { out = info; }
	uint32_t ScreenBufferSize() override { return uint32_t(screen.size()); }
	uint8_t* DibBits() override { return dib.empty() ? nullptr : dib.data(); }
	rfb::Rect GetScreenRect() override { return rfb::Rect(0, 0, info.framebufferWidth, info.framebufferHeight); }
	rfb::Rect ScreenRect() override { return screenRect; }
	rfb::Rect CursorRect() override { return cursorRect; }
	bool UltraInUse() override { return ultra; }
	void CaptureScreen(const rfb::Rect& r, uint8_t* destination, uint32_t, uint32_t blit) override
	{
		grabs.append(text(r) + (blit ? QString() : QStringLiteral(" noblit")));
		const uint32_t p = info.format.bitsPerPixel / 8;
		for (int y = r.top; y < r.bottom; ++y) {
			std::memcpy(destination + size_t(y) * rowBytes + size_t(r.left) * p,
				screen.data() + size_t(y) * rowBytes + size_t(r.left) * p, size_t(r.width()) * p);
		}
	}
	void CaptureMouse(uint8_t*, uint32_t) override { grabs.append(QStringLiteral("mouse")); }
	void RequestFullScreenUpdate() override { ++fullUpdates; }
	void RedrawAllWindows() override {}

	void setPixel(int x, int y, uint32_t value)
	{
		const uint32_t p = info.format.bitsPerPixel / 8;
		for (uint32_t i = 0; i < p; ++i) {
			screen[size_t(y) * rowBytes + size_t(x) * p + i] = uint8_t(value >> (8 * i));
		}
	}
	void fill(uint32_t value)
	{
		for (int y = 0; y < info.framebufferHeight; ++y) {
			for (int x = 0; x < info.framebufferWidth; ++x) {
				setPixel(x, y, value);
			}
		}
	}

	vncScreenInfo info;
	uint32_t rowBytes = 0;
	std::vector<uint8_t> screen;
	std::vector<uint8_t> dib;
	rfb::Rect screenRect;
	rfb::Rect cursorRect;
	bool ultra = false;
	QStringList grabs;
	int fullUpdates = 0;
};

uint32_t pixelAt(const uint8_t* buffer, uint32_t rowBytes, uint32_t bytes, int x, int y)
{
	uint32_t value = 0;
	for (uint32_t i = 0; i < bytes; ++i) {
		value |= uint32_t(buffer[size_t(y) * rowBytes + size_t(x) * bytes + i]) << (8 * i);
	}
	return value;
}

// grabs the whole screen into the main buffer and compares it with the back buffer
QString grabAndCheck(vncBuffer& buffer, MemoryDesktop& desktop, const rfb::Rect& area, bool force = false,
	QString* cachedText = nullptr)
{
	rfb::Region2D grab(rfb::Rect(0, 0, desktop.info.framebufferWidth, desktop.info.framebufferHeight));
	buffer.GrabRegion(grab, false, true);
	rfb::Region2D changed;
	rfb::Region2D cached;
	buffer.CheckRect(changed, cached, area, force);
	if (cachedText != nullptr) {
		*cachedText = text(cached);
	}
	return text(changed);
}

} // namespace

class tst_IvncBuffer : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void rowStrides_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("bits");
		QTest::addColumn<int>("rowBytes");
		QTest::newRow("1024 at 32") << 1024 << 32 << 4096;
		QTest::newRow("1023 at 16 padded") << 1023 << 16 << 2048;
		QTest::newRow("13 at 16 padded") << 13 << 16 << 28;
		QTest::newRow("10 at 8 padded") << 10 << 8 << 12;
		QTest::newRow("1023 at 32") << 1023 << 32 << 4092;
	}
	// a change in the last pixel of a row is found and copied to the same place of the back buffer
	void rowStrides()
	{
		QFETCH(int, width);
		QFETCH(int, bits);
		QFETCH(int, rowBytes);
		const rfbPixelFormat format = bits == 32 ? IvncTestFormats::Local888
												 : (bits == 16 ? IvncTestFormats::Format565 : IvncTestFormats::Palette8);
		MemoryDesktop desktop(width, 20, format);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		QCOMPARE(buffer.BytesPerRow(), uint32_t(rowBytes));
		QCOMPARE(buffer.BackBufferSize(), uint32_t(rowBytes * 20));
		QVERIFY(buffer.OwnsMainBuffer());
		buffer.SetCompareStep(1);
		desktop.setPixel(width - 1, 7, 0x5A);
		desktop.setPixel(width - 1, 19, 0x3C);
		const QString changed = grabAndCheck(buffer, desktop, rfb::Rect(0, 0, width, 20));
		QVERIFY2(!changed.isEmpty(), "the change at the row's end was not seen");
		const uint32_t p = uint32_t(bits / 8);
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), p, width - 1, 7), 0x5Au);
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), p, width - 1, 19), 0x3Cu);
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), p, 0, 8), 0u);
	}

	void tileSizes_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("changeX");
		QTest::addColumn<int>("changeY");
		QTest::addColumn<QString>("changed");
		QTest::newRow("10 wide: 8 tiles from the changed row") << 10 << 3 << 5 << "0,5,8,8";
		QTest::newRow("10 wide: cut last tile") << 10 << 9 << 2 << "8,2,10,8";
		QTest::newRow("20 wide: whole 16 tiles") << 20 << 3 << 5 << "0,0,16,16";
		QTest::newRow("20 wide: cut last tile") << 20 << 18 << 20 << "16,16,20,32";
		QTest::newRow("40 wide: whole 32 tiles") << 40 << 33 << 40 << "32,32,40,48";
		QTest::newRow("40 wide: first tile") << 40 << 31 << 31 << "0,0,32,32";
	}
	void tileSizes()
	{
		QFETCH(int, width);
		QFETCH(int, changeX);
		QFETCH(int, changeY);
		QFETCH(QString, changed);
		MemoryDesktop desktop(64, 48, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		buffer.SetCompareStep(1);
		desktop.setPixel(changeX, changeY, 0xFF0000);
		QCOMPARE(grabAndCheck(buffer, desktop, rfb::Rect(0, 0, width, 48)), changed);
		// the back buffer now holds it: a second pass finds nothing
		QCOMPARE(grabAndCheck(buffer, desktop, rfb::Rect(0, 0, width, 48)), QString());
	}

	void compareChunks_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("step");
		QTest::addColumn<int>("changeX");
		QTest::addColumn<int>("passesAtMost");
		// a one-pixel caret: 4 bytes in 8 chunks is a chunk of 0 bytes, compared as the whole row
		QTest::newRow("caret 1 px, step 8") << 1 << 8 << 0 << 1;
		QTest::newRow("3 px at 32 bpp, step 8: left-over bytes") << 3 << 8 << 2 << 8;
		QTest::newRow("32 px, step 4, chunk 0") << 32 << 4 << 2 << 4;
		QTest::newRow("32 px, step 4, chunk 2") << 32 << 4 << 20 << 4;
		QTest::newRow("32 px, step 4, chunk 3") << 32 << 4 << 31 << 4;
		QTest::newRow("32 px, step 8, chunk 7") << 32 << 8 << 30 << 8;
	}
	// the phase rotates from row to row and pass to pass: every chunk is looked at within step passes
	void compareChunks()
	{
		QFETCH(int, width);
		QFETCH(int, step);
		QFETCH(int, changeX);
		QFETCH(int, passesAtMost);
		MemoryDesktop desktop(64, 4, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		buffer.SetCompareStep(step);
		desktop.setPixel(changeX, 0, 0x00FF00);
		int passes = 0;
		QString changed;
		while (changed.isEmpty() && passes < 2 * step) {
			++passes;
			changed = grabAndCheck(buffer, desktop, rfb::Rect(0, 0, width, 4));
		}
		QVERIFY2(!changed.isEmpty(), "the change was never seen");
		QVERIFY2(passes <= passesAtMost, qPrintable(QStringLiteral("seen after %1 passes").arg(passes)));
		QVERIFY(buffer.ComparePhase() >= 0 && buffer.ComparePhase() < step);
	}

	void forceMarksEveryTile()
	{
		MemoryDesktop desktop(40, 40, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		desktop.fill(0x123456);
		grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 40, 40));
		// unchanged screen: only the force flag reports it, every tile from its top row
		QCOMPARE(grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 40, 40)), QString());
		QCOMPARE(grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 40, 40), true), QStringLiteral("0,0,40,40"));
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), 4, 39, 39), 0x123456u);
	}

	void cachedRegion_data()
	{
		QTest::addColumn<bool>("ultra");
		QTest::addColumn<QString>("changedBack");
		QTest::addColumn<QString>("cachedBack");
		QTest::newRow("cache") << false << "" << "0,0,32,32";
		QTest::newRow("an Ultra viewer keeps no cache") << true << "0,0,32,32" << "";
	}
	// a tile that returns to its content before the last change is cached, not changed
	void cachedRegion()
	{
		QFETCH(bool, ultra);
		QFETCH(QString, changedBack);
		QFETCH(QString, cachedBack);
		MemoryDesktop desktop(32, 32, IvncTestFormats::Local888);
		desktop.ultra = ultra;
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		buffer.SetCompareStep(1);
		buffer.TakeCursorUpdateFlag();
		buffer.EnableCache(true);
		QVERIFY(buffer.TakeCursorUpdateFlag());
		QVERIFY(buffer.CacheBuffer() != nullptr);
		const rfb::Rect all(0, 0, 32, 32);
		QString cached;
		desktop.fill(0xAAAAAA);
		// the invalidation pattern never matches
		QCOMPARE(grabAndCheck(buffer, desktop, all, false, &cached), QStringLiteral("0,0,32,32"));
		QCOMPARE(cached, QString());
		desktop.fill(0x555555);
		QCOMPARE(grabAndCheck(buffer, desktop, all, false, &cached), QStringLiteral("0,0,32,32"));
		QCOMPARE(cached, QString());
		desktop.fill(0xAAAAAA);
		QCOMPARE(grabAndCheck(buffer, desktop, all, false, &cached), changedBack);
		QCOMPARE(cached, cachedBack);
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), 4, 5, 5), 0xAAAAAAu);
	}

	void invalidationPattern()
	{
		MemoryDesktop desktop(8, 300, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		buffer.EnableCache(true);
		const uint8_t* cache = buffer.CacheBuffer();
		QCOMPARE(int(cache[0]), 0);
		QCOMPARE(int(cache[31]), 0);
		QCOMPARE(int(cache[size_t(buffer.BytesPerRow()) * 254]), 254);
		QCOMPARE(int(cache[size_t(buffer.BytesPerRow()) * 255]), 0);
		buffer.ClearCacheRect(rfb::Rect(2, 10, 4, 12));
		QCOMPARE(int(cache[size_t(buffer.BytesPerRow()) * 10 + 8]), 0);
		QCOMPARE(int(cache[size_t(buffer.BytesPerRow()) * 11 + 8]), 1);
		// outside the rectangle the old pattern stays
		QCOMPARE(int(cache[size_t(buffer.BytesPerRow()) * 11]), 11);
	}

	void scaleHalves()
	{
		MemoryDesktop desktop(64, 32, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		desktop.fill(0x102030);
		grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 64, 32));
		QVERIFY(buffer.SetScale(2));
		QVERIFY(!buffer.SetScale(0));
		QCOMPARE(buffer.GetScale(), 2u);
		QCOMPARE(text(buffer.GetScaledRect()), QStringLiteral("0,0,32,16"));
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), 4, 0, 0), 0u);
		QCOMPARE(pixelAt(buffer.ScaledBuffer(), buffer.BytesPerRow(), 4, 0, 0), 0u);
		// a square of four pixels averages
		desktop.setPixel(10, 4, 0x000000);
		desktop.setPixel(11, 4, 0x040404);
		desktop.setPixel(10, 5, 0x080808);
		desktop.setPixel(11, 5, 0x0C0C0C);
		// a grab ending inside a square still reaches that output pixel
		desktop.setPixel(63, 31, 0xFFFFFF);
		buffer.SetCompareStep(1);
		rfb::Region2D changed;
		rfb::Region2D cached;
		rfb::Region2D grab(rfb::Rect(10, 4, 12, 6));
		grab.assign_union(rfb::Region2D(rfb::Rect(63, 31, 64, 32)));
		buffer.GrabRegion(grab, false, true);
		QCOMPARE(pixelAt(buffer.ScaledBuffer(), buffer.BytesPerRow(), 4, 5, 2), 0x060606u);
		QCOMPARE(pixelAt(buffer.ScaledBuffer(), buffer.BytesPerRow(), 4, 31, 15), (0xFFu + 3 * 0x10) / 4 << 16 |
			(0xFFu + 3 * 0x20) / 4 << 8 | (0xFFu + 3 * 0x30) / 4);
		buffer.CheckRect(changed, cached, rfb::Rect(0, 0, 64, 32), false);
		// the regions are in screen coordinates again
		QVERIFY(changed.contains(10, 4));
		QVERIFY(changed.contains(63, 31));
		QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), 4, 5, 2), 0x060606u);
	}

	void greyLevels_data()
	{
		QTest::addColumn<bool>("format565");
		QTest::addColumn<uint>("pixel");
		QTest::addColumn<uint>("expected");
		QTest::newRow("888 white") << false << 0xFFFFFFu << 0xF0F0F0u;
		QTest::newRow("888 black") << false << 0x000000u << 0x101010u;
		QTest::newRow("888 mid grey") << false << 0x808080u << 0x707070u;
		QTest::newRow("888 pure red") << false << 0xFF0000u << 0x505050u;
		QTest::newRow("565 white untouched") << true << 0xFFFFu << 0xFFFFu;
		QTest::newRow("565 colour untouched") << true << 0xF800u << 0xF800u;
	}
	void greyLevels()
	{
		QFETCH(bool, format565);
		QFETCH(uint, pixel);
		QFETCH(uint, expected);
		MemoryDesktop desktop(16, 16, format565 ? IvncTestFormats::Format565 : IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		buffer.SetGreyScale(true);
		buffer.SetCompareStep(1);
		desktop.setPixel(3, 3, pixel);
		grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 16, 16));
		const uint32_t p = format565 ? 2 : 4;
		QCOMPARE(uint(pixelAt(buffer.ScaledBuffer(), buffer.BytesPerRow(), p, 3, 3)), expected);
		QCOMPARE(uint(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), p, 3, 3)), expected);
	}

	void grabBands_data()
	{
		QTest::addColumn<QString>("region");
		QTest::addColumn<QString>("screenRect");
		QTest::addColumn<QStringList>("grabs");
		QTest::newRow("one band") << "0,0,10,10;20,0,30,10" << "0,0,64,64" << QStringList { "0,0,30,10" };
		QTest::newRow("touching rows merge") << "0,0,10,10;5,10,20,20" << "0,0,64,64" << QStringList { "0,0,20,20" };
		QTest::newRow("a gap splits") << "0,0,10,10;0,20,10,30" << "0,0,64,64"
									  << QStringList { "0,0,10,10", "0,20,10,30" };
		QTest::newRow("clipped to the monitor") << "50,50,80,80" << "0,0,60,60" << QStringList { "50,50,60,60" };
		QTest::newRow("outside: nothing") << "70,70,80,80" << "0,0,60,60" << QStringList {};
	}
	void grabBands()
	{
		QFETCH(QString, region);
		QFETCH(QString, screenRect);
		QFETCH(QStringList, grabs);
		MemoryDesktop desktop(64, 64, IvncTestFormats::Local888);
		desktop.screenRect = rect(screenRect);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		rfb::Region2D grab = IvncTestRegions::region(region);
		buffer.GrabRegion(grab, false, true);
		QCOMPARE(desktop.grabs, grabs);
	}

	// the DIB section is the main buffer; a new one is picked up by the next pixel operation
	void dibSectionMainBuffer()
	{
		MemoryDesktop desktop(16, 16, IvncTestFormats::Local888, true);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		QCOMPARE(buffer.MainBuffer(), desktop.dib.data());
		QVERIFY(!buffer.OwnsMainBuffer());
		desktop.dib.assign(desktop.screen.size(), 0x77);
		rfb::Region2D changed;
		rfb::Region2D cached;
		buffer.CheckRect(changed, cached, rfb::Rect(0, 0, 16, 16), false);
		QCOMPARE(buffer.MainBuffer(), desktop.dib.data());
		QCOMPARE(text(changed), QStringLiteral("0,0,16,16"));
		buffer.ResetBuffers();
		QCOMPARE(desktop.fullUpdates, 1);
		QCOMPARE(int(buffer.BackBuffer()[0]), 1);
	}

	void copyRect_data()
	{
		QTest::addColumn<QString>("destination");
		QTest::addColumn<QString>("delta");
		QTest::newRow("down, overlapping") << "0,4,8,12" << "0,2";
		QTest::newRow("up, overlapping") << "0,0,8,8" << "0,-2";
		QTest::newRow("right") << "3,0,11,8" << "3,0";
	}
	void copyRect()
	{
		QFETCH(QString, destination);
		QFETCH(QString, delta);
		MemoryDesktop desktop(16, 16, IvncTestFormats::Local888);
		vncBuffer buffer;
		QVERIFY(buffer.SetDesktop(&desktop));
		for (int y = 0; y < 16; ++y) {
			for (int x = 0; x < 16; ++x) {
				desktop.setPixel(x, y, uint32_t(y * 16 + x));
			}
		}
		grabAndCheck(buffer, desktop, rfb::Rect(0, 0, 16, 16), true);
		const rfb::Rect d = rect(destination);
		const rfb::Point m = point(delta);
		buffer.CopyRect(d, m);
		for (int y = d.top; y < d.bottom; ++y) {
			for (int x = d.left; x < d.right; ++x) {
				QCOMPARE(pixelAt(buffer.BackBuffer(), buffer.BytesPerRow(), 4, x, y),
					uint32_t((y - m.y) * 16 + (x - m.x)));
			}
		}
	}
};

QTEST_GUILESS_MAIN(tst_IvncBuffer)
#include "tst_IvncBuffer.moc"
