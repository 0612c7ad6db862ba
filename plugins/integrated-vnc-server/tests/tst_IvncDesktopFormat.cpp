// The desktop's format decisions at the DIB level, for the display formats Wine does not serve (1, 4 and
// 24 bits, palettes, 555 and unknown compressions), the palette's colour table, the small services (buffer
// size, cursor handles, waking the loop, the local input lock), the Windows version flags and the library
// function holder. Runs under Wine in the tests' own prefix.
#include "LibraryFunction.h"
#include "OsVersionInfo.h"
#include "ServerSettings.h"
#include "vncDesktop.h"

#include <QTest>

#include <cstring>

class vncDesktopTestAccess
{
public:
	static void setDisplay(vncDesktop& desktop, int bits, DWORD compression, bool trueColour, uint32_t red = 0,
		uint32_t green = 0, uint32_t blue = 0)
	{
		desktop.m_bitmapInfo = vncDesktop::DisplayFormat();
		auto& header = desktop.m_bitmapInfo.info.bmiHeader;
		header.biSize = sizeof(BITMAPINFOHEADER);
		header.biWidth = 1023;
		header.biHeight = -767;
		header.biPlanes = 1;
		header.biBitCount = WORD(bits);
		header.biCompression = compression;
		desktop.m_bitmapInfo.trueColour = trueColour ? 1 : 0;
		auto* masks = reinterpret_cast<uint32_t*>(desktop.m_bitmapInfo.info.bmiColors);
		masks[0] = red;
		masks[1] = green;
		masks[2] = blue;
		desktop.m_bitmapRect[2] = 1023;
		desktop.m_bitmapRect[3] = 767;
		// a DIB section stands in, so that the planar check of plain bitmaps is not asked
		desktop.m_dibBits = reinterpret_cast<uint8_t*>(&desktop.m_bitmapInfo);
	}
	static void clearDibBits(vncDesktop& desktop) { desktop.m_dibBits = nullptr; }
	static void setScreen(vncDesktop& desktop, uint16_t width, uint16_t height, uint8_t bits)
	{
		desktop.m_screenInfo.framebufferWidth = width;
		desktop.m_screenInfo.framebufferHeight = height;
		desktop.m_screenInfo.format.bitsPerPixel = bits;
	}
	static void setEngine(vncDesktop& desktop, bool present)
	{
		static int engineStandIn;
		desktop.m_engine = present ? reinterpret_cast<ScreenCapture*>(&engineStandIn) : nullptr;
	}
	static void useDIBSection(vncDesktop& desktop, HDC screen, HBITMAP bitmap, void* bits)
	{
		desktop.m_rootDC = screen;
		desktop.m_memBitmap = bitmap;
		desktop.m_dibBits = static_cast<uint8_t*>(bits);
	}
	static void setHooks(vncDesktop& desktop, HWND window, bool hooksSet)
	{
		desktop.m_hwnd = window;
		desktop.m_hooksSet = hooksSet ? 1 : 0;
	}
	static int lastBlockInput(const vncDesktop& desktop) { return desktop.m_lastBlockInput; }
	static void detachEngine(vncDesktop& desktop) { desktop.m_engine = nullptr; }
};

namespace {

class TestSettings : public ServerSettings
{
public:
	TestSettings() { setServerSettings(this); }
	~TestSettings() override { setServerSettings(nullptr); }
};

bool signalled(HANDLE event)
{
	return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

int s_alphaBlending = -1;

bool alphaBlendingProvider(const char* key, int* value)
{
	if (std::strcmp(key, "CaptureAlphaBlending") != 0 || s_alphaBlending < 0) {
		return false;
	}
	*value = s_alphaBlending;
	return true;
}

} // namespace

class tst_IvncDesktopFormat : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void formats_data()
	{
		QTest::addColumn<int>("bits");
		QTest::addColumn<uint>("compression");
		QTest::addColumn<bool>("trueColour");
		QTest::addColumn<uint>("redMask");
		QTest::addColumn<uint>("greenMask");
		QTest::addColumn<uint>("blueMask");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("format"); // bpp/depth/trueColour max r,g,b shift r,g,b
		QTest::addColumn<bool>("munged");
		QTest::newRow("24 bits: 32 bpp") << 24 << uint(BI_RGB) << true << 0u << 0u << 0u << true
										 << "32/24/1 255,255,255 16,8,0" << true;
		QTest::newRow("32 bits BI_RGB") << 32 << uint(BI_RGB) << true << 0u << 0u << 0u << true
										<< "32/24/1 255,255,255 16,8,0" << false;
		QTest::newRow("32 bits BI_BITFIELDS") << 32 << uint(BI_BITFIELDS) << true << 0xFFu << 0xFF00u << 0xFF0000u
											  << true << "32/24/1 255,255,255 0,8,16" << false;
		QTest::newRow("16 bits BI_RGB: 555") << 16 << uint(BI_RGB) << true << 0u << 0u << 0u << true
											 << "16/16/1 31,31,31 10,5,0" << false;
		QTest::newRow("16 bits BI_BITFIELDS 565") << 16 << uint(BI_BITFIELDS) << true << 0xF800u << 0x07E0u << 0x001Fu
												  << true << "16/16/1 31,63,31 11,5,0" << false;
		QTest::newRow("8 bits palette") << 8 << uint(BI_RGB) << false << 0u << 0u << 0u << true << "8/8/0 0,0,0 0,0,0"
										<< true;
		QTest::newRow("4 bits: 8-bit palette") << 4 << uint(BI_RGB) << false << 0u << 0u << 0u << true
											   << "8/8/0 0,0,0 0,0,0" << true;
		QTest::newRow("1 bit: 8-bit palette") << 1 << uint(BI_RGB) << true << 0u << 0u << 0u << true
											  << "8/8/0 0,0,0 0,0,0" << true;
		QTest::newRow("8 bits true colour refused") << 8 << uint(BI_RGB) << true << 0u << 0u << 0u << false << ""
													<< false;
		QTest::newRow("16 bits other compression refused") << 16 << uint(BI_JPEG) << true << 0u << 0u << 0u << false
														   << "" << false;
		QTest::newRow("32 bits empty masks refused") << 32 << uint(BI_BITFIELDS) << true << 0u << 0u << 0u << false
													 << "" << false;
	}
	void formats()
	{
		QFETCH(int, bits);
		QFETCH(uint, compression);
		QFETCH(bool, trueColour);
		QFETCH(uint, redMask);
		QFETCH(uint, greenMask);
		QFETCH(uint, blueMask);
		QFETCH(bool, accepted);
		QFETCH(QString, format);
		QFETCH(bool, munged);
		vncDesktop desktop;
		vncDesktopTestAccess::setDisplay(desktop, bits, compression, trueColour, redMask, greenMask, blueMask);
		QVERIFY(desktop.ThunkBitmapInfo());
		QCOMPARE(desktop.SetPixFormat(), DWORD(vncDesktop::ResultOk));
		QCOMPARE(bool(desktop.SetPixShifts()), accepted);
		if (!accepted) {
			return;
		}
		QCOMPARE(desktop.FormatMunged(), munged);
		const rfbPixelFormat& f = desktop.ScreenInfo().format;
		QCOMPARE(QStringLiteral("%1/%2/%3 %4,%5,%6 %7,%8,%9")
					 .arg(f.bitsPerPixel).arg(f.depth).arg(f.trueColour)
					 .arg(f.redMax).arg(f.greenMax).arg(f.blueMax)
					 .arg(f.redShift).arg(f.greenShift).arg(f.blueShift),
			format);
		QCOMPARE(int(f.bigEndian), 0);
		QCOMPARE(int(desktop.ScreenInfo().framebufferWidth), 1023);
		// rows padded to whole 32-bit words
		QCOMPARE(desktop.BytesPerRow(), rfb::framebufferRowBytes(1023, f.bitsPerPixel));
		QCOMPARE(desktop.BitmapInfo().bmiHeader.biSizeImage,
			DWORD(bits == 24 ? 1023 * 767 * 4 : (bits < 8 ? 1023 * 767 : 0)));
	}

	// entries the system does not supply follow the eight corners of the colour cube
	void paletteColourTable()
	{
		vncDesktop desktop;
		HDC screen = GetDC(nullptr);
		struct
		{
			BITMAPINFOHEADER header;
			RGBQUAD colours[256];
		} format {};
		format.header.biSize = sizeof(BITMAPINFOHEADER);
		format.header.biWidth = 16;
		format.header.biHeight = -16;
		format.header.biPlanes = 1;
		format.header.biBitCount = 8;
		format.header.biCompression = BI_RGB;
		void* bits = nullptr;
		HBITMAP section = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&format), DIB_RGB_COLORS, &bits,
			nullptr, 0);
		QVERIFY(section != nullptr);
		vncDesktopTestAccess::setDisplay(desktop, 8, BI_RGB, false);
		vncDesktopTestAccess::useDIBSection(desktop, screen, section, bits);
		PALETTEENTRY system[256];
		const UINT count = GetSystemPaletteEntries(screen, 0, 256, system);
		QVERIFY(desktop.SetPalette());

		HDC probe = CreateCompatibleDC(screen);
		HGDIOBJ previous = SelectObject(probe, section);
		RGBQUAD table[256];
		QCOMPARE(GetDIBColorTable(probe, 0, 256, table), 256u);
		SelectObject(probe, previous);
		DeleteDC(probe);
		qInfo("the system gives %u palette entries", count);
		for (UINT i = 0; i < 256; ++i) {
			if (i < count) {
				QCOMPARE(int(table[i].rgbRed), int(system[i].peRed));
				continue;
			}
			QCOMPARE(int(table[i].rgbRed), (i & 1) ? 255 : 0);
			QCOMPARE(int(table[i].rgbGreen), (i & 2) ? 255 : 0);
			QCOMPARE(int(table[i].rgbBlue), (i & 4) ? 255 : 0);
		}
		if (count <= 20) {
			QCOMPARE(int(table[20].rgbBlue), 255);
			QCOMPARE(int(table[20].rgbRed), 0);
			QCOMPARE(int(table[23].rgbRed + table[23].rgbGreen + table[23].rgbBlue), 3 * 255);
		}
		// the desktop's teardown releases the DC and deletes the section
	}

	void trueColourPalette()
	{
		vncDesktop desktop;
		vncDesktopTestAccess::setDisplay(desktop, 32, BI_RGB, true);
		QVERIFY(desktop.SetPalette());
		vncDesktopTestAccess::clearDibBits(desktop);
	}

	void screenBufferSize_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("height");
		QTest::addColumn<int>("bits");
		QTest::addColumn<uint>("size");
		QTest::newRow("1920x1080x32") << 1920 << 1080 << 32 << 8294400u;
		QTest::newRow("1023x767x16 padded") << 1023 << 767 << 16 << uint(2048 * 767);
		QTest::newRow("1023x767x8 padded") << 1023 << 767 << 8 << uint(1024 * 767);
	}
	void screenBufferSize()
	{
		QFETCH(int, width);
		QFETCH(int, height);
		QFETCH(int, bits);
		QFETCH(uint, size);
		vncDesktop desktop;
		vncDesktopTestAccess::setScreen(desktop, uint16_t(width), uint16_t(height), uint8_t(bits));
		QCOMPARE(desktop.ScreenBufferSize(), uint32_t(size));
	}

	void cursorHandles()
	{
		vncDesktop desktop;
		HCURSOR a = LoadCursor(nullptr, IDC_IBEAM);
		HCURSOR b = LoadCursor(nullptr, IDC_WAIT);
		QVERIFY(desktop.DefaultCursor() != nullptr);
		desktop.SetCursor(a);
		desktop.SetCursor(b);
		QCOMPARE(desktop.CurrentCursor(), b);
		QCOMPARE(desktop.PreviousCursor(), a);
		desktop.SetCursor(nullptr);
		QCOMPARE(desktop.CurrentCursor(), desktop.DefaultCursor());
		QCOMPARE(desktop.PreviousCursor(), a);
	}

	void wakeEvents()
	{
		vncDesktop desktop;
		vncDesktopTestAccess::setEngine(desktop, true);
		desktop.WakeCaptureLoop();
		QVERIFY(!signalled(desktop.Event(vncDesktop::EventTimer)));
		vncDesktopTestAccess::setEngine(desktop, false);
		desktop.WakeCaptureLoop();
		QVERIFY(signalled(desktop.Event(vncDesktop::EventTimer)));
		QVERIFY(!signalled(desktop.Event(vncDesktop::EventUser2)));
		desktop.RequestFullScreenUpdate();
		QVERIFY(signalled(desktop.Event(vncDesktop::EventUser2)));
		ResetEvent(desktop.Event(vncDesktop::EventTimer));
		ResetEvent(desktop.Event(vncDesktop::EventUser2));
	}

	// BlockInput fails under Wine; with access denied the hook filters take over once per change
	void localInputLock()
	{
		TestSettings settings;
		settings.LocalInputsDisabled = 1;
		HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
		QVERIFY(window != nullptr);
		vncDesktop desktop;
		vncDesktopTestAccess::setHooks(desktop, window, true);
		SetLastError(0);
		const BOOL blocked = BlockInput(TRUE);
		const DWORD error = GetLastError();
		BlockInput(FALSE);
		qInfo("BlockInput(TRUE) gives %d with error %lu", blocked, error);

		auto hookPosts = [window]() {
			int posts = 0;
			MSG message;
			while (PeekMessageA(&message, window, vncDesktop::HookControlMessage, vncDesktop::HookControlMessage,
				PM_REMOVE)) {
				posts += message.wParam == 2 ? 1 : 0;
			}
			return posts;
		};
		desktop.UpdateLocalInputLock(true);
		QCOMPARE(vncDesktopTestAccess::lastBlockInput(desktop), 2);
		desktop.ApplyLocalInputLock();
		desktop.ApplyLocalInputLock();
		if (!blocked && error == ERROR_ACCESS_DENIED) {
			QCOMPARE(hookPosts(), 1);
			QCOMPARE(vncDesktopTestAccess::lastBlockInput(desktop), 1);
			// without hooks nothing blocks, recorded as not blocked
			vncDesktopTestAccess::setHooks(desktop, window, false);
			desktop.ApplyLocalInputLock();
			QCOMPARE(vncDesktopTestAccess::lastBlockInput(desktop), 0);
		} else {
			QCOMPARE(hookPosts(), 0);
			QCOMPARE(vncDesktopTestAccess::lastBlockInput(desktop), 1);
		}
		settings.LocalInputsDisabled = 0;
		desktop.ApplyLocalInputLock();
		QCOMPARE(vncDesktopTestAccess::lastBlockInput(desktop), 0);
		vncDesktopTestAccess::setHooks(desktop, nullptr, false);
		DestroyWindow(window);
	}

	void blitMode_data()
	{
		QTest::addColumn<int>("alphaBlending");
		QTest::addColumn<int>("autocapt");
		QTest::addColumn<uint>("rop");
		QTest::newRow("defaults") << -1 << 1 << uint(SRCCOPY);
		QTest::newRow("CaptureAlphaBlending 2") << 2 << 1 << uint(SRCCOPY | CAPTUREBLT);
		QTest::newRow("CaptureAlphaBlending 0") << 0 << 0 << uint(SRCCOPY);
		QTest::newRow("autocapt 2") << -1 << 2 << uint(SRCCOPY | CAPTUREBLT);
	}
	void blitMode()
	{
		QFETCH(int, alphaBlending);
		QFETCH(int, autocapt);
		QFETCH(uint, rop);
		TestSettings settings;
		settings.autocapt = autocapt;
		s_alphaBlending = alphaBlending;
		setIntegerSettingProvider(alphaBlendingProvider);
		vncDesktop desktop;
		desktop.SelectBlitMode();
		QCOMPARE(uint(desktop.BlitRop()), rop);
		QCOMPARE(OsVersionInfo::CaptureAlphaBlending(), alphaBlending > 0);
		setIntegerSettingProvider(nullptr);
		QVERIFY(!OsVersionInfo::CaptureAlphaBlending());
	}

	void versionFlags_data()
	{
		QTest::addColumn<uint>("platform");
		QTest::addColumn<uint>("major");
		QTest::addColumn<uint>("minor");
		QTest::addColumn<uint>("trueMajor");
		QTest::addColumn<uint>("trueBuild");
		// 10OrLater, Above19040, Win8, Win7, Vista, XPor2003, Win2000, Other, NT5, NotNT5
		QTest::addColumn<QString>("flags");
		QTest::newRow("10 hidden as 6.2, build 19041") << 2u << 6u << 2u << 10u << 19041u << "1100000001";
		QTest::newRow("10 hidden as 6.2, build 19040") << 2u << 6u << 2u << 10u << 19040u << "1000000001";
		QTest::newRow("10 reported as 10") << 2u << 10u << 0u << 10u << 19045u << "1100000001";
		QTest::newRow("8.1") << 2u << 6u << 3u << 6u << 9600u << "0010000001";
		QTest::newRow("6.2 without RtlGetVersion") << 2u << 6u << 2u << 0u << 0u << "0010000001";
		QTest::newRow("7") << 2u << 6u << 1u << 6u << 7601u << "0001000001";
		QTest::newRow("Vista") << 2u << 6u << 0u << 6u << 6002u << "0000100001";
		QTest::newRow("XP") << 2u << 5u << 1u << 5u << 2600u << "0000010010";
		QTest::newRow("2003") << 2u << 5u << 2u << 5u << 3790u << "0000010010";
		QTest::newRow("2000") << 2u << 5u << 0u << 5u << 2195u << "0000001010";
		QTest::newRow("NT 5.3") << 2u << 5u << 3u << 5u << 0u << "0000000101";
		QTest::newRow("NT 4") << 2u << 4u << 0u << 4u << 1381u << "0000000101";
		QTest::newRow("9x") << 1u << 4u << 10u << 0u << 0u << "0000000101";
		QTest::newRow("unknown platform") << 3u << 10u << 0u << 10u << 19045u << "0000000001";
	}
	void versionFlags()
	{
		QFETCH(uint, platform);
		QFETCH(uint, major);
		QFETCH(uint, minor);
		QFETCH(uint, trueMajor);
		QFETCH(uint, trueBuild);
		QFETCH(QString, flags);
		OsVersionInfo::Reported reported;
		reported.platform = platform;
		reported.major = major;
		reported.minor = minor;
		reported.trueMajor = trueMajor;
		reported.trueBuild = trueBuild;
		const OsVersionInfo v(reported);
		const uint8_t values[] = { v.isWin10OrLater, v.isBuildAbove19040, v.isWin8, v.isWin7, v.isVista, v.isXPor2003,
			v.isWin2000, v.isOtherWindows, v.isNT5, v.isNotNT5 };
		QString text;
		for (uint8_t value : values) {
			text += value ? QLatin1Char('1') : QLatin1Char('0');
		}
		QCOMPARE(text, flags);
	}

	// the version Wine is set to (the runner sets IVNC_EXPECT_VERSION after winecfg -v)
	void systemVersion()
	{
		const QByteArray expected = qgetenv("IVNC_EXPECT_VERSION");
		const OsVersionInfo::Reported reported = OsVersionInfo::readSystem();
		qInfo("the system reports platform %u, %u.%u; true major %u, build %u", reported.platform, reported.major,
			reported.minor, reported.trueMajor, reported.trueBuild);
		OsVersionInfo* record = osVersionInfo();
		QVERIFY(record != nullptr);
		QCOMPARE(osVersionInfo(), record);
		QCOMPARE(record->isNotNT5, uint8_t(record->isNT5 ? 0 : 1));
		if (expected.isEmpty()) {
			deleteOsVersionInfo();
			QSKIP("no Wine version set for this run");
		}
		if (expected == "winxp64") {
			QVERIFY(record->isXPor2003 && record->isNT5 && !record->isNotNT5);
		} else if (expected == "win7") {
			QVERIFY(record->isWin7 && !record->isWin8 && !record->isWin10OrLater);
		} else if (expected == "win81") {
			QVERIFY(record->isWin8 && !record->isWin10OrLater);
		} else if (expected == "win10") {
			QVERIFY(record->isWin10OrLater && !record->isWin8);
			QCOMPARE(bool(record->isBuildAbove19040), reported.trueBuild > 19040);
		} else {
			QFAIL(qPrintable(QStringLiteral("unknown version %1").arg(QString::fromLatin1(expected))));
		}
		deleteOsVersionInfo();
		// a later user builds a new record
		QVERIFY(osVersionInfo() != nullptr);
		deleteOsVersionInfo();
	}

	void libraryFunction_data()
	{
		QTest::addColumn<QByteArray>("library");
		QTest::addColumn<QByteArray>("function");
		QTest::addColumn<bool>("module");
		QTest::addColumn<bool>("found");
		QTest::newRow("USER32 SendInput") << QByteArray("USER32") << QByteArray("SendInput") << true << true;
		QTest::newRow("USER32 without the function") << QByteArray("USER32") << QByteArray("NoSuchFunction") << true
													 << false;
		QTest::newRow("missing library") << QByteArray("no-such-library-ivnc.dll") << QByteArray("SendInput") << false
										 << false;
	}
	void libraryFunction()
	{
		QFETCH(QByteArray, library);
		QFETCH(QByteArray, function);
		QFETCH(bool, module);
		QFETCH(bool, found);
		LibraryFunction holder(library.constData(), function.constData());
		QCOMPARE(holder.module() != nullptr, module);
		QCOMPARE(holder.function() != nullptr, found);
	}

	void windowUserPointer()
	{
		HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
		QVERIFY(window != nullptr);
		int first = 0;
		int second = 0;
		QCOMPARE(SetWindowUserPointer(window, &first), LONG_PTR(0));
		QCOMPARE(SetWindowUserPointer(window, &second), reinterpret_cast<LONG_PTR>(&first));
		DestroyWindow(window);
	}
};

QTEST_GUILESS_MAIN(tst_IvncDesktopFormat)
#include "tst_IvncDesktopFormat.moc"
