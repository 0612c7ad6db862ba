// The integrated VNC server's reading of the Windows cursor: a monochrome cursor made with CreateCursor
// goes out as the X-style shape its planes describe, a colour cursor as a full-colour shape, and the
// cursor size of the user's settings enlarges a 32 x 32 cursor.
#include "VSocketQueue.h"
#include "vncCursorSource.h"
#include "vncEncoder.h"

#include <QElapsedTimer>
#include <QTest>

#include <windows.h>

#include <cstring>

namespace {

constexpr rfbPixelFormat Local888 = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
constexpr int CursorSizeBound = 15000;

class RecordingQueue : public VSocketQueue
{
public:
	bool SendExactQueue(const char* buffer, unsigned int length) override
	{
		bytes.append(buffer, int(length));
		return true;
	}
	QByteArray bytes;
};

// stands in for the desktop: draws a square of black on the magenta key
class CursorDesktop : public vncCursorSource
{
public:
	explicit CursorDesktop(HCURSOR cursor) : m_cursor(cursor) {}
	void* currentCursor() override { return m_cursor; }
	bool GetRichCursorData(uint8_t* pixels, void*, int w, int h, bool) override
	{
		drawnWidth = w;
		for (int y = 0; y < h; ++y) {
			for (int x = 0; x < w; ++x) {
				const uint32_t value = (x < 4 && y < 4) ? 0x00000000u : 0x00ff00ffu;
				std::memcpy(pixels + (y * w + x) * 4, &value, 4);
			}
		}
		return true;
	}
	int drawnWidth = 0;

private:
	HCURSOR m_cursor;
};

void setCursorBaseSize(DWORD size)
{
	HKEY key;
	QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Cursors", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
				 nullptr),
		LONG(ERROR_SUCCESS));
	RegSetValueExA(key, "CursorBaseSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof(size));
	RegCloseKey(key);
}

} // namespace

class IvncCursorOnWindowsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		setCursorBaseSize(32);
	}

	void monochromeCursor()
	{
		// column groups of 8: black (AND 0, XOR 0), white (0, 1), transparent (1, 0), inverting (1, 1)
		BYTE andPlane[32 * 4];
		BYTE xorPlane[32 * 4];
		for (int row = 0; row < 32; ++row) {
			const BYTE andBits[4] = { 0x00, 0x00, 0xff, 0xff };
			const BYTE xorBits[4] = { 0x00, 0xff, 0x00, 0xff };
			std::memcpy(andPlane + row * 4, andBits, 4);
			std::memcpy(xorPlane + row * 4, xorBits, 4);
		}
		HCURSOR cursor = CreateCursor(GetModuleHandleA(nullptr), 5, 6, 32, 32, andPlane, xorPlane);
		QVERIFY(cursor != nullptr);

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Local888));
		encoder.EnableXCursor(true);
		CursorDesktop desktop(cursor);
		RecordingQueue queue;
		const bool sent = encoder.SendCursorShape(&queue, &desktop);
		DestroyCursor(cursor);
		QVERIFY(sent);
		QCOMPARE(queue.bytes.size(), 12 + 6 + 128 + 128);
		QCOMPARE(queue.bytes.mid(8, 4).toHex(), QByteArray("ffffff10"));
		QCOMPARE(queue.bytes.mid(0, 8).toHex(), QByteArray("0005000600200020"));
		QCOMPARE(queue.bytes.mid(18, 4).toHex(), QByteArray("ff00ffff"));
		QCOMPARE(queue.bytes.mid(18 + 128, 4).toHex(), QByteArray("ffff00ff"));
	}

	void colourCursorIsSentInFullColour()
	{
		// a 16 x 16 colour cursor: a 32-bit bitmap and its mask
		BITMAPV5HEADER header {};
		header.bV5Size = sizeof(header);
		header.bV5Width = 16;
		header.bV5Height = -16;
		header.bV5Planes = 1;
		header.bV5BitCount = 32;
		header.bV5Compression = BI_RGB;
		void* bits = nullptr;
		HDC screen = GetDC(nullptr);
		HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
		ReleaseDC(nullptr, screen);
		QVERIFY(colour != nullptr);
		std::memset(bits, 0x40, 16 * 16 * 4);
		HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
		ICONINFO info {};
		info.fIcon = FALSE;
		info.xHotspot = 2;
		info.yHotspot = 3;
		info.hbmColor = colour;
		info.hbmMask = mask;
		HCURSOR cursor = CreateIconIndirect(&info);
		DeleteObject(colour);
		DeleteObject(mask);
		QVERIFY(cursor != nullptr);

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Local888));
		CursorDesktop desktop(cursor);

		// with X-style shapes only, a colour cursor is not sent
		encoder.EnableXCursor(true);
		RecordingQueue none;
		QVERIFY(!encoder.SendCursorShape(&none, &desktop));
		QVERIFY(none.bytes.isEmpty());

		encoder.EnableRichCursor(true);
		RecordingQueue queue;
		const bool sent = encoder.SendCursorShape(&queue, &desktop);
		DestroyCursor(cursor);
		QVERIFY(sent);
		QCOMPARE(queue.bytes.left(8).toHex(), QByteArray("0002000300100010"));
		QCOMPARE(queue.bytes.mid(8, 4).toHex(), QByteArray("ffffff11"));
		QCOMPARE(queue.bytes.size(), 12 + 16 * 16 * 4 + 2 * 16);
		// the mask from the drawn pixels: the black corner only
		QCOMPARE(queue.bytes.right(32).left(2).toHex(), QByteArray("f000"));
	}

	void configuredSizeEnlargesTheCursor()
	{
		setCursorBaseSize(48);
		// the size is read again at most every five seconds
		QElapsedTimer timer;
		timer.start();
		while (configuredCursorSize() != 48 && timer.elapsed() < CursorSizeBound) {
			QTest::qWait(200);
		}
		QCOMPARE(configuredCursorSize(), 48U);

		BYTE andPlane[32 * 4];
		BYTE xorPlane[32 * 4];
		std::memset(andPlane, 0, sizeof(andPlane));
		std::memset(xorPlane, 0, sizeof(xorPlane));
		HCURSOR cursor = CreateCursor(GetModuleHandleA(nullptr), 10, 21, 32, 32, andPlane, xorPlane);
		QVERIFY(cursor != nullptr);
		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Local888));
		encoder.EnableRichCursor(true);
		CursorDesktop desktop(cursor);
		RecordingQueue queue;
		const bool sent = encoder.SendCursorShape(&queue, &desktop);
		DestroyCursor(cursor);
		setCursorBaseSize(32);
		QVERIFY(sent);
		QCOMPARE(desktop.drawnWidth, 48);
		// 48 x 48 with the hot spot scaled by 1.5
		QCOMPARE(queue.bytes.left(8).toHex(), QByteArray("000f001f00300030"));
		QCOMPARE(queue.bytes.size(), 12 + 48 * 48 * 4 + 6 * 48);
	}
};

QTEST_GUILESS_MAIN(IvncCursorOnWindowsTest)
#include "tst_IvncCursorOnWindows.moc"
