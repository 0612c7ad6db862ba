// The desktop's bitmap, format, screen copies, cursor and monitors against the real screen under Wine:
// the scene program paints a table of colours at a known place and the grabbed main buffer must hold
// them pixel for pixel, through the DIB section and through GetDIBits. The display's depth, size and
// monitor count come from the runner that started the X server (IVNC_EXPECT_*); a PNG of each grab is
// written to IVNC_ARTEFACTS when it is set.
#include "IvncScene.h"
#include "IvncSceneProcess.h"
#include "vncDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

class vncDesktopTestAccess
{
public:
	// the capture bitmap as a plain bitmap compatible with the screen: copies come through GetDIBits
	static bool useSlowBlits(vncDesktop& desktop)
	{
		HBITMAP bitmap = CreateCompatibleBitmap(desktop.m_rootDC, desktop.m_bitmapRect[2], desktop.m_bitmapRect[3]);
		if (bitmap == nullptr) {
			return false;
		}
		DeleteObject(desktop.m_memBitmap);
		desktop.m_memBitmap = bitmap;
		desktop.m_dibBits = nullptr;
		return true;
	}
	static rfb::Rect& cursorRect(vncDesktop& desktop) { return desktop.m_cursorRect; }
};

namespace {

constexpr char SceneEventName[] = "IvncSceneReady";

int envInt(const char* name, int fallback)
{
	bool ok = false;
	const int value = qEnvironmentVariableIntValue(name, &ok);
	return ok ? value : fallback;
}

int channelBits(uint16_t max)
{
	int bits = 0;
	while (max != 0) {
		bits += max & 1;
		max >>= 1;
	}
	return bits;
}

// what a 0xRRGGBB colour is in the local format: the screen keeps the top bits of each channel
uint32_t localPixel(uint32_t rgb, const rfbPixelFormat& f)
{
	const uint32_t r = (rgb >> 16) & 0xFF;
	const uint32_t g = (rgb >> 8) & 0xFF;
	const uint32_t b = rgb & 0xFF;
	return (r >> (8 - channelBits(f.redMax))) << f.redShift | (g >> (8 - channelBits(f.greenMax))) << f.greenShift |
		   (b >> (8 - channelBits(f.blueMax))) << f.blueShift;
}

uint32_t pixelAt(const uint8_t* buffer, uint32_t rowBytes, uint32_t bytes, int x, int y)
{
	uint32_t value = 0;
	std::memcpy(&value, buffer + size_t(y) * rowBytes + size_t(x) * bytes, bytes);
	return value;
}

QRgb toRgb(uint32_t pixel, const rfbPixelFormat& f)
{
	auto channel = [](uint32_t value, uint16_t max) { return max == 0 ? 0 : int(value * 255 / max); };
	return qRgb(channel((pixel >> f.redShift) & f.redMax, f.redMax), channel((pixel >> f.greenShift) & f.greenMax, f.greenMax),
		channel((pixel >> f.blueShift) & f.blueMax, f.blueMax));
}

void saveArtefact(const uint8_t* buffer, const vncScreenInfo& info, uint32_t rowBytes, const QString& name)
{
	const QString folder = qEnvironmentVariable("IVNC_ARTEFACTS");
	if (folder.isEmpty()) {
		return;
	}
	QDir().mkpath(folder);
	QImage image(info.framebufferWidth, info.framebufferHeight, QImage::Format_RGB32);
	const uint32_t bytes = info.format.bitsPerPixel / 8u;
	for (int y = 0; y < info.framebufferHeight; ++y) {
		for (int x = 0; x < info.framebufferWidth; ++x) {
			image.setPixel(x, y, toRgb(pixelAt(buffer, rowBytes, bytes, x, y), info.format));
		}
	}
	image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// the start-up's bitmap and format steps in their order; false names the step that failed
QString runSteps(vncDesktop& desktop, bool slowBlits)
{
	if (desktop.InitBitmap() != 0) {
		return QStringLiteral("InitBitmap");
	}
	desktop.ThunkBitmapInfo();
	if (slowBlits ? !vncDesktopTestAccess::useSlowBlits(desktop) : desktop.EnableOptimisedBlits() != 0) {
		return QStringLiteral("capture bitmap");
	}
	if (desktop.SetPixFormat() != 0) {
		return QStringLiteral("SetPixFormat");
	}
	if (!desktop.SetPixShifts()) {
		return QStringLiteral("SetPixShifts");
	}
	if (!desktop.SetPalette()) {
		return QStringLiteral("SetPalette");
	}
	desktop.SelectBlitMode();
	return QString();
}

// the scene's rectangle of the screen as an independent plain BitBlt and GetDIBits read it
std::vector<uint8_t> referenceGrab(vncDesktop& desktop, uint32_t rowBytes)
{
	std::vector<uint8_t> pixels(size_t(rowBytes) * IvncScene::Height, 0);
	HDC screen = GetDC(nullptr);
	HDC memory = CreateCompatibleDC(screen);
	HBITMAP bitmap = CreateCompatibleBitmap(screen, IvncScene::Width, IvncScene::Height);
	HGDIOBJ previous = SelectObject(memory, bitmap);
	BitBlt(memory, 0, 0, IvncScene::Width, IvncScene::Height, screen, IvncScene::Left, IvncScene::Top, SRCCOPY);
	SelectObject(memory, previous);
	struct
	{
		BITMAPINFO info;
		RGBQUAD more[255];
	} format {};
	std::memcpy(&format.info, &desktop.BitmapInfo(), sizeof(BITMAPINFOHEADER) + 3 * sizeof(RGBQUAD));
	format.info.bmiHeader.biWidth = IvncScene::Width;
	format.info.bmiHeader.biHeight = -IvncScene::Height;
	GetDIBits(memory, bitmap, 0, IvncScene::Height, pixels.data(), &format.info, DIB_RGB_COLORS);
	DeleteObject(bitmap);
	DeleteDC(memory);
	ReleaseDC(nullptr, screen);
	return pixels;
}

} // namespace

class tst_IvncDesktopCapture : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase()
	{
		const auto started = m_scene.start(SceneEventName);
		QVERIFY2(started.isEmpty(), qPrintable(started));
		// the cursor away from the scene
		QVERIFY(SetCursorPos(2, 2));
	}

	// the local format of the display the runner started
	void startupFormat()
	{
		vncDesktop desktop;
		QCOMPARE(runSteps(desktop, false), QString());
		const vncScreenInfo& info = desktop.ScreenInfo();
		const int bits = envInt("IVNC_EXPECT_BITS", 32);
		QCOMPARE(int(info.framebufferWidth), envInt("IVNC_EXPECT_WIDTH", GetSystemMetrics(SM_CXSCREEN)));
		QCOMPARE(int(info.framebufferHeight), envInt("IVNC_EXPECT_HEIGHT", GetSystemMetrics(SM_CYSCREEN)));
		QCOMPARE(int(info.format.bitsPerPixel), bits);
		QCOMPARE(int(info.format.trueColour), 1);
		QCOMPARE(int(info.format.bigEndian), 0);
		QVERIFY(desktop.DibBits() != nullptr);
		QCOMPARE(desktop.BytesPerRow(), rfb::framebufferRowBytes(info.framebufferWidth, info.format.bitsPerPixel));
		QCOMPARE(desktop.ScreenBufferSize(), desktop.BytesPerRow() * info.framebufferHeight);
		if (bits == 32) {
			QCOMPARE(int(info.format.depth), 24);
			QCOMPARE(int(info.format.redShift), 16);
			QCOMPARE(int(info.format.greenShift), 8);
			QCOMPARE(int(info.format.blueShift), 0);
			QCOMPARE(int(info.format.redMax), 255);
		} else {
			QCOMPARE(int(info.format.depth), 16);
			QCOMPARE(int(info.format.redMax), 31);
			QCOMPARE(int(info.format.blueMax), 31);
			QCOMPARE(int(info.format.blueShift), 0);
			QVERIFY(info.format.greenMax == 63 || info.format.greenMax == 31);
		}
		qInfo("display format: %d bpp, depth %d, compression %lu, maxima %d/%d/%d, shifts %d/%d/%d, munged %d",
			info.format.bitsPerPixel, info.format.depth, desktop.BitmapInfo().bmiHeader.biCompression,
			info.format.redMax, info.format.greenMax, info.format.blueMax, info.format.redShift,
			info.format.greenShift, info.format.blueShift, int(desktop.FormatMunged()));
	}

	void grabMatchesScene_data()
	{
		QTest::addColumn<bool>("slowBlits");
		QTest::newRow("DIB section") << false;
		QTest::newRow("GetDIBits") << true;
	}
	void grabMatchesScene()
	{
		QFETCH(bool, slowBlits);
		vncDesktop desktop;
		QCOMPARE(runSteps(desktop, slowBlits), QString());
		QCOMPARE(desktop.DibBits() == nullptr, slowBlits);
		vncBuffer& buffer = desktop.Buffer();
		QVERIFY(buffer.SetDesktop(&desktop));
		QCOMPARE(buffer.OwnsMainBuffer(), slowBlits);
		const vncScreenInfo& info = desktop.ScreenInfo();
		const rfbPixelFormat& f = info.format;
		const uint32_t bytes = f.bitsPerPixel / 8u;
		const uint32_t rowBytes = buffer.BytesPerRow();

		rfb::Region2D all(rfb::Rect(0, 0, info.framebufferWidth, info.framebufferHeight));
		buffer.GrabRegion(all, false, true);
		const uint8_t* main = buffer.MainBuffer();
		saveArtefact(main, info, rowBytes,
			QStringLiteral("grab-%1bpp-%2x%3-%4")
				.arg(f.bitsPerPixel)
				.arg(info.framebufferWidth)
				.arg(info.framebufferHeight)
				.arg(slowBlits ? QStringLiteral("getdibits") : QStringLiteral("dibsection")));

		const auto reference = referenceGrab(desktop, rfb::framebufferRowBytes(IvncScene::Width, f.bitsPerPixel));
		const uint32_t referenceRow = rfb::framebufferRowBytes(IvncScene::Width, f.bitsPerPixel);
		int textPixels = 0;
		for (int y = 0; y < IvncScene::Height; ++y) {
			for (int x = 0; x < IvncScene::Width; ++x) {
				const uint32_t grabbed = pixelAt(main, rowBytes, bytes, IvncScene::Left + x, IvncScene::Top + y);
				if (IvncScene::inTextArea(x, y)) {
					const uint32_t expected = pixelAt(reference.data(), referenceRow, bytes, x, y);
					if (grabbed != expected) {
						QFAIL(qPrintable(QStringLiteral("text area %1,%2: grabbed %3, plain copy %4")
											 .arg(x).arg(y).arg(grabbed, 0, 16).arg(expected, 0, 16)));
					}
					textPixels += grabbed == localPixel(IvncScene::TextColour, f) ? 1 : 0;
					continue;
				}
				const uint32_t expected = localPixel(IvncScene::colourAt(x, y), f);
				if (grabbed != expected) {
					QFAIL(qPrintable(QStringLiteral("scene %1,%2: grabbed %3, painted %4 (%5)")
										 .arg(x).arg(y).arg(grabbed, 0, 16).arg(expected, 0, 16)
										 .arg(IvncScene::colourAt(x, y), 6, 16, QLatin1Char('0'))));
				}
			}
		}
		QVERIFY2(textPixels > 100, qPrintable(QStringLiteral("only %1 text pixels").arg(textPixels)));

		// the comparison finds the whole scene new and gives the back buffer the same pixels
		rfb::Region2D changed;
		rfb::Region2D cached;
		buffer.SetCompareStep(1);
		buffer.CheckRegion(changed, cached, all, false);
		QVERIFY(changed.contains(IvncScene::Left + 1, IvncScene::Top + 1));
		const uint8_t* back = buffer.BackBuffer();
		for (int y = IvncScene::Top; y < IvncScene::Top + IvncScene::Height; ++y) {
			QVERIFY(std::memcmp(back + size_t(y) * rowBytes + size_t(IvncScene::Left) * bytes,
						main + size_t(y) * rowBytes + size_t(IvncScene::Left) * bytes,
						size_t(IvncScene::Width) * bytes) == 0);
		}
		// a second pass over an unchanged screen finds nothing
		rfb::Region2D again(rfb::Rect(0, 0, info.framebufferWidth, info.framebufferHeight));
		buffer.GrabRegion(again, false, true);
		rfb::Region2D changedAgain;
		buffer.CheckRegion(changedAgain, cached, again, false);
		QVERIFY2(changedAgain.is_empty(), "an unchanged screen was found changed");
	}

	// the cursor is drawn only where its corner lies strictly inside the captured area
	void cursorDrawing()
	{
		vncDesktop desktop;
		QCOMPARE(runSteps(desktop, false), QString());
		vncBuffer& buffer = desktop.Buffer();
		QVERIFY(buffer.SetDesktop(&desktop));
		ICONINFO icon;
		QVERIFY(GetIconInfo(desktop.CurrentCursor(), &icon));
		DeleteObject(icon.hbmMask);
		if (icon.hbmColor != nullptr) {
			DeleteObject(icon.hbmColor);
		}
		const int hotX = int(icon.xHotspot);
		const int hotY = int(icon.yHotspot);

		QVERIFY(SetCursorPos(hotX, hotY));
		buffer.GrabMouse();
		QCOMPARE(vncDesktopTestAccess::cursorRect(desktop).equals(rfb::Rect(0, 0, 16, 16)), true);

		// inside the scene's white text area, away from the text
		const int x = IvncScene::Left + IvncScene::Width - 60;
		const int y = IvncScene::Top + IvncScene::TextTop + 4;
		rfb::Region2D all(rfb::Rect(0, 0, desktop.ScreenInfo().framebufferWidth, desktop.ScreenInfo().framebufferHeight));
		buffer.GrabRegion(all, false, true);
		QVERIFY(SetCursorPos(x, y));
		buffer.GrabMouse();
		const rfb::Rect drawn = desktop.CursorRect();
		QCOMPARE(drawn.left, x - hotX);
		QCOMPARE(drawn.top, y - hotY);
		QCOMPARE(drawn.width(), GetSystemMetrics(SM_CXCURSOR));
		QCOMPARE(drawn.height(), GetSystemMetrics(SM_CYCURSOR));
		const uint32_t bytes = desktop.ScreenInfo().format.bitsPerPixel / 8u;
		const uint32_t white = localPixel(IvncScene::TextBackground, desktop.ScreenInfo().format);
		int cursorPixels = 0;
		for (int cy = drawn.top; cy < drawn.bottom; ++cy) {
			for (int cx = drawn.left; cx < drawn.right; ++cx) {
				cursorPixels += pixelAt(buffer.MainBuffer(), buffer.BytesPerRow(), bytes, cx, cy) != white ? 1 : 0;
			}
		}
		QVERIFY2(cursorPixels > 10, qPrintable(QStringLiteral("%1 cursor pixels drawn").arg(cursorPixels)));

		// back at the corner: the rectangle inside is kept, nothing is drawn
		QVERIFY(SetCursorPos(hotX, hotY));
		buffer.GrabMouse();
		QVERIFY(desktop.CursorRect().equals(drawn));
		QVERIFY(SetCursorPos(2, 2));
	}

	void richCursor_data()
	{
		QTest::addColumn<int>("bits");
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("rowBytes");
		QTest::newRow("32 bpp, 32 wide") << 32 << 32 << 128;
		QTest::newRow("16 bpp, 15 wide") << 16 << 15 << 32;
	}
	void richCursor()
	{
		QFETCH(int, bits);
		QFETCH(int, width);
		QFETCH(int, rowBytes);
		vncDesktop desktop;
		QCOMPARE(runSteps(desktop, false), QString());
		if (desktop.ScreenInfo().format.bitsPerPixel != bits) {
			QSKIP("the display runs at another depth");
		}
		constexpr int Height = 32;
		constexpr uint8_t Sentinel = 0xA5;
		std::vector<uint8_t> pixels(size_t(rowBytes) * Height + 64, Sentinel);
		QVERIFY(desktop.GetRichCursorData(pixels.data(), desktop.DefaultCursor(), width, Height, true));
		for (size_t i = size_t(rowBytes) * Height; i < pixels.size(); ++i) {
			QCOMPARE(int(pixels[i]), int(Sentinel));
		}
		const rfbPixelFormat& f = desktop.ScreenInfo().format;
		const uint32_t key = localPixel(0xFF00FF, f);
		const uint32_t bytes = uint32_t(bits / 8);
		// the arrow's tip is drawn, its far corner is the key colour
		QVERIFY(pixelAt(pixels.data(), uint32_t(rowBytes), bytes, 0, 1) != key);
		QCOMPARE(pixelAt(pixels.data(), uint32_t(rowBytes), bytes, width - 1, 1), key);
		QCOMPARE(pixelAt(pixels.data(), uint32_t(rowBytes), bytes, width - 1, Height - 1), key);
		// the black pass leaves black where the arrow is transparent
		QVERIFY(desktop.GetRichCursorData(pixels.data(), desktop.DefaultCursor(), width, Height, false));
		QCOMPARE(pixelAt(pixels.data(), uint32_t(rowBytes), bytes, width - 1, Height - 1), 0u);
	}

	void monitors()
	{
		vncDesktop desktop;
		desktop.EnumerateMonitors();
		const int expected = envInt("IVNC_EXPECT_MONITORS", 1);
		qInfo("%d monitors, %d found", GetSystemMetrics(SM_CMONITORS), desktop.MonitorCount());
		DISPLAY_DEVICEA device {};
		device.cb = sizeof(device);
		for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &device, 0); ++number) {
			DEVMODEA mode {};
			mode.dmSize = sizeof(mode);
			const BOOL read = EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
			qInfo("device %lu %s flags %08lX: mode read %d, %lux%lu at %ld,%ld", number, device.DeviceName,
				device.StateFlags, read, mode.dmPelsWidth, mode.dmPelsHeight, mode.dmPosition.x, mode.dmPosition.y);
			device = {};
			device.cb = sizeof(device);
		}
		QCOMPARE(desktop.MonitorCount(), expected);
		const vncMonitor& primary = desktop.Monitor(0);
		const vncMonitor& all = desktop.Monitor(vncDesktop::AllMonitors);
		QCOMPARE(primary.x, 0);
		QCOMPARE(primary.y, 0);
		QCOMPARE(all.x, GetSystemMetrics(SM_XVIRTUALSCREEN));
		QCOMPARE(all.width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
		QCOMPARE(all.depth, primary.depth);
		const auto& byName = desktop.MonitorsByName();
		QCOMPARE(int(byName.size()), expected + 1);
		QVERIFY(byName.count(vncDesktop::AllMonitorsName) == 1);
		if (expected == 1) {
			QCOMPARE(all.width, primary.width);
			QCOMPARE(all.height, primary.height);
			QCOMPARE(all.x, primary.x);
			QCOMPARE(all.y, primary.y);
			return;
		}
		const vncMonitor& second = desktop.Monitor(1);
		qInfo("monitors: %dx%d at %d,%d and %dx%d at %d,%d; virtual screen %dx%d at %d,%d", primary.width,
			primary.height, primary.x, primary.y, second.width, second.height, second.x, second.y, all.width,
			all.height, all.x, all.y);
		// the second record is that device's current mode as Wine reports it (under Xinerama Wine gives it
		// no mode and keeps the virtual screen at the primary's size)
		auto named = byName.find("\\\\.\\DISPLAY2");
		QVERIFY(named != byName.end());
		QCOMPARE(named->second.width, second.width);
		QCOMPARE(named->second.x, second.x);
		QVERIFY(all.width >= primary.width);
		// with both monitors wanted the bitmap covers the virtual screen
		vncDesktop both;
		QCOMPARE(both.InitBitmap(), DWORD(0));
		QVERIFY(both.AllMonitorsShown());
		QCOMPARE(both.CaptureOrigin().x, all.x);
		QCOMPARE(int(both.BitmapInfo().bmiHeader.biWidth), all.width);
	}

private:
	IvncSceneProcess m_scene;
};

QTEST_GUILESS_MAIN(tst_IvncDesktopCapture)
#include "tst_IvncDesktopCapture.moc"
