// The integrated VNC server's Raw, RRE, CoRRE and Hextile encoders and cursor-shape records, byte by
// byte: golden descriptions, tile orders and sizes, the buffer sizes they need, and what they refuse.
#include "IvncTestFormats.h"
#include "VSocketQueue.h"
#include "vncCursorSource.h"
#include "vncEncodeCoRRE.h"
#include "vncEncodeHexT.h"
#include "vncEncodeRRE.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>

using namespace IvncTestFormats;

Q_DECLARE_METATYPE(rfbPixelFormat)

namespace {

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

// draws a cursor as the desktop would: a square of one colour on the magenta key
class TestCursorSource : public vncCursorSource
{
public:
	void* currentCursor() override { return this; }
	bool GetRichCursorData(uint8_t* pixels, void*, int w, int h, bool) override
	{
		drawnWidth = w;
		drawnHeight = h;
		const int rowLength = (w * 4 + 3) & ~3;
		for (int y = 0; y < h; ++y) {
			for (int x = 0; x < w; ++x) {
				const bool inside = x >= squareLeft && x < squareRight && y >= squareTop && y < squareBottom;
				const uint32_t value = inside ? squareColour : 0x00ff00ffu;
				std::memcpy(pixels + y * rowLength + x * 4, &value, 4);
			}
		}
		return true;
	}

	int squareLeft = 0, squareTop = 0, squareRight = 4, squareBottom = 4;
	uint32_t squareColour = 0x00000000u;
	int drawnWidth = 0;
	int drawnHeight = 0;
};

// a screen of 32-bit local pixels
struct Screen
{
	Screen(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}
	void fill(int x1, int y1, int x2, int y2, uint32_t colour)
	{
		for (int y = y1; y < y2; ++y) {
			for (int x = x1; x < x2; ++x) {
				pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
			}
		}
	}
	const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }

	int width;
	int height;
	std::vector<uint32_t> pixels;
};

// a 16-bit screen
struct Screen16
{
	Screen16(int w, int h, uint16_t colour) : width(w), pixels(size_t(w) * size_t(h), colour) {}
	void set(int x, int y, uint16_t colour) { pixels[size_t(y) * size_t(width) + size_t(x)] = colour; }
	const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }
	int width;
	std::vector<uint16_t> pixels;
};

std::unique_ptr<vncEncoder> makeEncoder(const QString& kind)
{
	if (kind == QLatin1String("RRE")) {
		return std::make_unique<vncEncodeRRE>();
	}
	if (kind == QLatin1String("CoRRE")) {
		return std::make_unique<vncEncodeCoRRE>();
	}
	if (kind == QLatin1String("Hextile")) {
		return std::make_unique<vncEncodeHexT>();
	}
	return std::make_unique<vncEncoder>();
}

QByteArray encode(vncEncoder& encoder, const uint8_t* source, const rfb::Rect& rect, uint64_t room = 1 << 20)
{
	QByteArray out(int(room), 0);
	const auto n = encoder.EncodeRect(source, reinterpret_cast<uint8_t*>(out.data()), room, rect);
	out.truncate(int(n));
	return out;
}

QByteArray header(int x, int y, int w, int h, int32_t encoding)
{
	uint8_t bytes[12];
	vncWriteRectHeader(bytes, x, y, w, h, encoding);
	return QByteArray(reinterpret_cast<const char*>(bytes), 12);
}

QByteArray big16(int v)
{
	return bytes({ (v >> 8) & 0xff, v & 0xff });
}

QByteArray big32(uint32_t v)
{
	return bytes({ int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff) });
}

// the sub-encoding bytes of a Hextile rectangle's tiles
QList<int> hextileSubEncodings(const QByteArray& data, int w, int h, int bytesPerPixel)
{
	QList<int> result;
	int at = 12;
	for (int ty = 0; ty < h; ty += 16) {
		for (int tx = 0; tx < w; tx += 16) {
			const int tw = qMin(16, w - tx);
			const int th = qMin(16, h - ty);
			const int sub = uchar(data.at(at++));
			result.append(sub);
			if (sub & vncEncodeHexT::Raw) {
				at += tw * th * bytesPerPixel;
				continue;
			}
			at += (sub & vncEncodeHexT::BackgroundSpecified) ? bytesPerPixel : 0;
			at += (sub & vncEncodeHexT::ForegroundSpecified) ? bytesPerPixel : 0;
			if (sub & vncEncodeHexT::AnySubrects) {
				const int count = uchar(data.at(at++));
				at += count * ((sub & vncEncodeHexT::SubrectsColoured) ? bytesPerPixel + 2 : 2);
			}
		}
	}
	return at == data.size() ? result : QList<int>({ -1 });
}

Screen noise(int w, int h)
{
	Screen screen(w, h);
	QRandomGenerator random(42);
	for (auto& p : screen.pixels) {
		p = random.generate();
	}
	return screen;
}

Screen checkerboard(int w, int h)
{
	Screen screen(w, h);
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			screen.pixels[size_t(y * w + x)] = ((x + y) & 1) ? 0x00ffffffu : 0x00102030u;
		}
	}
	return screen;
}

} // namespace

class IvncEncodersTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void raw()
	{
		vncEncoder encoder;
		Screen screen(4, 2);
		screen.fill(0, 0, 4, 2, 0x00112233);
		screen.fill(2, 1, 3, 2, 0x00445566);
		QVERIFY(encoder.SetScreenFormat(Local888, 4, 2));
		QVERIFY(encoder.SetClientFormat(Local888));
		encoder.SetMonitorOffset(1, 0);
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(1, 0, 3, 2)).toHex(),
			(header(0, 0, 2, 2, 0) + pixelBytes(0x112233, 4) + pixelBytes(0x112233, 4) + pixelBytes(0x112233, 4) +
				pixelBytes(0x445566, 4))
				.toHex());
		QCOMPARE(encoder.OutputBufferSize(4, 2), uint64_t(12 + 4 * 2 * 4));
	}

	void rre()
	{
		// colour X with the corner rows (X, Y, Y) and (X, Y, X)
		const uint16_t X = 0x1111, Y = 0x2222;
		Screen16 screen(16, 16, X);
		screen.set(1, 0, Y);
		screen.set(2, 0, Y);
		screen.set(1, 1, Y);
		vncEncodeRRE encoder;
		QVERIFY(encoder.SetScreenFormat(Format565, 16, 16));
		QVERIFY(encoder.SetClientFormat(Format565));
		const auto out = encode(encoder, screen.data(), rfb::Rect(0, 0, 16, 16));
		QCOMPARE(out.size(), 38);
		QCOMPARE(out.toHex(), (header(0, 0, 16, 16, 2) + big32(2) + pixelBytes(X, 2) + pixelBytes(Y, 2) + big16(1) + big16(0) +
								  big16(1) + big16(2) + pixelBytes(Y, 2) + big16(2) + big16(0) + big16(1) + big16(1))
								  .toHex());

		// a single colour: no sub-rectangles, 16 + B bytes
		Screen16 solid(16, 16, X);
		QCOMPARE(encode(encoder, solid.data(), rfb::Rect(0, 0, 16, 16)).toHex(),
			(header(0, 0, 16, 16, 2) + big32(0) + pixelBytes(X, 2)).toHex());
	}

	void rreBackgroundOfEightBitPixels()
	{
		// A, then 128 B, then 127 A: both reach 128, B first
		const uint8_t A = 0x07, B = 0x38;
		std::vector<uint8_t> pixels(256, A);
		std::fill(pixels.begin() + 1, pixels.begin() + 129, B);
		vncEncodeRRE encoder;
		QVERIFY(encoder.SetScreenFormat(FormatBGR233, 16, 16));
		QVERIFY(encoder.SetClientFormat(FormatBGR233));
		const auto out = encode(encoder, pixels.data(), rfb::Rect(0, 0, 16, 16));
		QCOMPARE(int(uchar(out.at(16))), int(B));
		QCOMPARE(out.mid(12, 4).toHex(), big32(3).toHex());
		QCOMPARE(out.size(), 16 + 1 + 3 * 9);
	}

	void checkerboardIsSentRaw_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::newRow("RRE") << "RRE";
		QTest::newRow("CoRRE") << "CoRRE";
	}

	void checkerboardIsSentRaw()
	{
		QFETCH(QString, kind);
		auto encoder = makeEncoder(kind);
		const auto screen = checkerboard(16, 16);
		QVERIFY(encoder->SetScreenFormat(Local888, 16, 16));
		QVERIFY(encoder->SetClientFormat(Client888));
		const auto out = encode(*encoder, screen.data(), rfb::Rect(0, 0, 16, 16));
		QCOMPARE(out.left(12).toHex(), header(0, 0, 16, 16, 0).toHex());
		QCOMPARE(out.size(), 12 + 16 * 16 * 4);
	}

	void correTiles()
	{
		vncEncodeCoRRE encoder;
		Screen screen(50, 30);
		screen.fill(0, 0, 50, 30, 0x00203040);
		QVERIFY(encoder.SetScreenFormat(Local888, 50, 30));
		QVERIFY(encoder.SetClientFormat(Local888));
		const rfb::Rect rect(0, 0, 50, 30);
		QCOMPARE(encoder.CodedRectCount(rect), 6U);
		const auto out = encode(encoder, screen.data(), rect);
		const QByteArray tile = big32(0) + pixelBytes(0x203040, 4);
		QCOMPARE(out.toHex(), (header(0, 0, 24, 24, 4) + tile + header(24, 0, 24, 24, 4) + tile + header(48, 0, 2, 24, 4) + tile +
								  header(0, 24, 24, 6, 4) + tile + header(24, 24, 24, 6, 4) + tile + header(48, 24, 2, 6, 4) + tile)
								  .toHex());

		// the first adjustment of a new encoder counts as a success: the tiles grow
		QCOMPARE(encoder.tileWidth(), 24U);
		encoder.CodedRectCount(rect);
		QCOMPARE(encoder.tileWidth(), 25U);
		QCOMPARE(encoder.tileHeight(), 25U);
		QCOMPARE(encoder.growthChance(), 51);

		// a rectangle of one tile is not counted for the adjustment
		vncEncodeCoRRE single;
		QVERIFY(single.SetScreenFormat(Local888, 50, 30));
		QVERIFY(single.SetClientFormat(Local888));
		QCOMPARE(single.CodedRectCount(rfb::Rect(0, 0, 24, 24)), 1U);
		encode(single, screen.data(), rfb::Rect(0, 0, 24, 24));
		single.CodedRectCount(rfb::Rect(0, 0, 24, 24));
		QCOMPARE(single.tileWidth(), 24U);
	}

	void correTileSizeStaysInBounds()
	{
		vncEncodeCoRRE encoder;
		const auto screen = noise(300, 300);
		QVERIFY(encoder.SetScreenFormat(Local888, 300, 300));
		QVERIFY(encoder.SetClientFormat(Format565));
		const uint64_t room = encoder.OutputBufferSize(300, 300);
		QByteArray out(int(room), 0);
		for (int i = 0; i < 400; ++i) {
			const rfb::Rect rect(0, 0, 40 + (i * 7) % 260, 30 + (i * 13) % 270);
			encoder.CodedRectCount(rect);
			QVERIFY(encoder.tileWidth() >= 8 && encoder.tileWidth() <= 255);
			QVERIFY(encoder.growthChance() >= 5 && encoder.growthChance() <= 95);
			QVERIFY(encoder.EncodeRect(screen.data(), reinterpret_cast<uint8_t*>(out.data()), room, rect) > 0);
		}
	}

	void hextile()
	{
		vncEncodeHexT encoder;
		Screen screen(48, 32);
		screen.fill(0, 0, 48, 32, 0x00aabbcc);
		QVERIFY(encoder.SetScreenFormat(Local888, 48, 32));
		QVERIFY(encoder.SetClientFormat(Local888));

		// a solid tile: the sub-encoding and the background; the next one of the same colour one byte 0
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(0, 0, 16, 16)).toHex(),
			(header(0, 0, 16, 16, 5) + bytes({ 2 }) + pixelBytes(0xaabbcc, 4)).toHex());
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(0, 0, 32, 16)).size(), 12 + 5 + 1);

		// 17 x 17 is four tiles: 16 x 16, 1 x 16, 16 x 1, 1 x 1
		screen.fill(16, 0, 17, 16, 0x00000001);
		screen.fill(0, 16, 16, 17, 0x00000002);
		screen.fill(16, 16, 17, 17, 0x00000003);
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(0, 0, 17, 17)).toHex(),
			(header(0, 0, 17, 17, 5) + bytes({ 2 }) + pixelBytes(0xaabbcc, 4) + bytes({ 2 }) + pixelBytes(1, 4) + bytes({ 2 }) +
				pixelBytes(2, 4) + bytes({ 2 }) + pixelBytes(3, 4))
				.toHex());

		// a rectangle with a negative left edge is encoded from x = 0
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(-5, 0, 16, 16)).left(12).toHex(), header(0, 0, 16, 16, 5).toHex());
	}

	void hextileTwoColoursTie()
	{
		// as many pixels of each colour: the second colour met is the background
		vncEncodeHexT encoder;
		Screen screen(16, 16);
		screen.fill(0, 0, 16, 8, 0x00000011);
		screen.fill(0, 8, 16, 16, 0x00000022);
		QVERIFY(encoder.SetScreenFormat(Local888, 16, 16));
		QVERIFY(encoder.SetClientFormat(Local888));
		QCOMPARE(encode(encoder, screen.data(), rfb::Rect(0, 0, 16, 16)).toHex(),
			(header(0, 0, 16, 16, 5) + bytes({ 2 | 4 | 8 }) + pixelBytes(0x22, 4) + pixelBytes(0x11, 4) + bytes({ 1, 0x00, 0xf7 }))
				.toHex());
	}

	void hextileCarryOver_data()
	{
		QTest::addColumn<QString>("tiles");
		QTest::addColumn<QList<int>>("subEncodings");

		// each tile of a 16-pixel-high row: s = solid, t = two colours, c = three colours, n = noise
		QTest::newRow("the same two colours again: no colour repeated") << "tt" << QList<int>({ 2 | 4 | 8, 8 });
		QTest::newRow("coloured sub-rectangles, then the foreground again") << "ct" << QList<int>({ 2 | 8 | 16, 4 | 8 });
		QTest::newRow("raw, then the background again") << "ns" << QList<int>({ 1, 2 });
		QTest::newRow("solid after two colours keeps the background") << "ts" << QList<int>({ 2 | 4 | 8, 0 });
	}

	void hextileCarryOver()
	{
		QFETCH(QString, tiles);
		QFETCH(QList<int>, subEncodings);

		const int w = int(tiles.size()) * 16;
		Screen screen(w, 16);
		const auto random = noise(16, 16);
		for (int i = 0; i < tiles.size(); ++i) {
			const int x = i * 16;
			screen.fill(x, 0, x + 16, 16, 0x00000011);
			switch (tiles.at(i).toLatin1()) {
			case 't':
				screen.fill(x + 2, 2, x + 5, 5, 0x00000022);
				break;
			case 'c':
				screen.fill(x + 2, 2, x + 5, 5, 0x00000022);
				screen.fill(x + 8, 8, x + 9, 9, 0x00000033);
				break;
			case 'n':
				for (int y = 0; y < 16; ++y) {
					for (int px = 0; px < 16; ++px) {
						screen.pixels[size_t(y * w + x + px)] = random.pixels[size_t(y * 16 + px)];
					}
				}
				break;
			default:
				break;
			}
		}
		vncEncodeHexT encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, w, 16));
		QVERIFY(encoder.SetClientFormat(Local888));
		const auto out = encode(encoder, screen.data(), rfb::Rect(0, 0, w, 16));
		QCOMPARE(hextileSubEncodings(out, w, 16, 4), subEncodings);
	}

	void hextileBufferSize()
	{
		vncEncodeHexT encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 1920, 1080));
		QVERIFY(encoder.SetClientFormat(Local888));
		// the raw pixels, one byte per tile, and per tile the background, foreground and count bytes too
		QCOMPARE(encoder.OutputBufferSize(1920, 1080), uint64_t(8302640) + uint64_t(68 * 121) * (2 * 4 + 1));
	}

	void encodedSizeStaysWithinBuffer_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<QString>("image");

		for (const auto& kind : { "Raw", "RRE", "CoRRE", "Hextile" }) {
			for (const auto& image : { "noise", "checkerboard" }) {
				QTest::addRow("%s %s 888", kind, image) << kind << Client888 << image;
				QTest::addRow("%s %s 565", kind, image) << kind << Format565 << image;
				QTest::addRow("%s %s BGR233", kind, image) << kind << FormatBGR233 << image;
			}
		}
	}

	void encodedSizeStaysWithinBuffer()
	{
		QFETCH(QString, kind);
		QFETCH(rfbPixelFormat, client);
		QFETCH(QString, image);

		const int w = 203, h = 150;
		const auto screen = image == QLatin1String("noise") ? noise(w, h) : checkerboard(w, h);
		auto encoder = makeEncoder(kind);
		QVERIFY(encoder->SetScreenFormat(Local888, w, h));
		QVERIFY(encoder->SetClientFormat(client));
		const uint64_t room = encoder->OutputBufferSize(w, h);
		// a guard after the buffer must stay as it was
		QByteArray out(int(room) + 64, char(0x5a));
		for (const auto& rect : { rfb::Rect(0, 0, w, h), rfb::Rect(3, 5, 150, 149), rfb::Rect(200, 0, 203, 1) }) {
			encoder->CodedRectCount(rect);
			const auto n = encoder->EncodeRect(screen.data(), reinterpret_cast<uint8_t*>(out.data()), room, rect);
			QVERIFY(n > 0);
			QVERIFY(n <= room);
			QCOMPARE(out.mid(int(room)), QByteArray(64, char(0x5a)));
		}
	}

	void refusals_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<int>("left");
		QTest::addColumn<int>("right");
		QTest::addColumn<int>("room");
		QTest::addColumn<QString>("message");

		for (const auto& kind : { "Raw", "RRE", "CoRRE", "Hextile" }) {
			QTest::addRow("%s: worst case beyond the client buffer", kind)
				<< kind << 0 << 16 << 100 << "may take \\d+ bytes, more than the client buffer's 100";
			QTest::addRow("%s: beyond the screen", kind) << kind << 8 << 33 << 100000 << "lies outside the screen of 32x16";
		}
		QTest::newRow("Raw: left of the screen") << "Raw" << -1 << 8 << 100000 << "lies outside the screen";
	}

	void refusals()
	{
		QFETCH(QString, kind);
		QFETCH(int, left);
		QFETCH(int, right);
		QFETCH(int, room);
		QFETCH(QString, message);

		auto encoder = makeEncoder(kind);
		const auto screen = noise(32, 16);
		QVERIFY(encoder->SetScreenFormat(Local888, 32, 16));
		QVERIFY(encoder->SetClientFormat(Client888));
		QByteArray out(room + 64, char(0x5a));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
		QCOMPARE(encoder->EncodeRect(screen.data(), reinterpret_cast<uint8_t*>(out.data()), uint64_t(room),
					 rfb::Rect(left, 0, right, 16)),
			0U);
		QCOMPARE(out, QByteArray(room + 64, char(0x5a)));
	}

	void hiddenCursorShapes()
	{
		vncEncoder encoder;
		RecordingQueue xStyle;
		encoder.EnableXCursor(true);
		QVERIFY(encoder.SendHiddenCursorShape(&xStyle));
		QCOMPARE(xStyle.bytes.toHex(), QByteArray("0000000000000000ffffff10"));
		RecordingQueue rich;
		encoder.EnableXCursor(false);
		encoder.EnableRichCursor(true);
		QVERIFY(encoder.SendHiddenCursorShape(&rich));
		QCOMPARE(rich.bytes.toHex(), QByteArray("0000000000000000ffffff11"));
	}

	void xStyleCursor()
	{
		// a 32 x 32 monochrome cursor: AND rows, then XOR rows; column groups of 8 are black, white,
		// transparent and inverting
		vncCursorImage image;
		image.maskWidth = 32;
		image.maskHeight = 64;
		image.maskRowBytes = 4;
		image.hotX = 3;
		image.hotY = 7;
		image.maskBits.assign(4 * 64, 0);
		for (int row = 0; row < 32; ++row) {
			const uint8_t andBits[4] = { 0x00, 0x00, 0xff, 0xff };
			const uint8_t xorBits[4] = { 0x00, 0xff, 0x00, 0xff };
			std::memcpy(&image.maskBits[size_t(row * 4)], andBits, 4);
			std::memcpy(&image.maskBits[size_t((32 + row) * 4)], xorBits, 4);
		}

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Client888));
		encoder.EnableXCursor(true);
		TestCursorSource desktop;
		RecordingQueue queue;
		QVERIFY(encoder.SendCursorImage(&queue, image, &desktop, &desktop));
		QCOMPARE(queue.bytes.size(), 12 + 6 + 128 + 128);
		QCOMPARE(queue.bytes.left(18).toHex(), (header(3, 7, 32, 32, -240) + bytes({ 0, 0, 0, 255, 255, 255 })).toHex());
		// bitmap (foreground black): black, inverting; bitmask: all but transparent
		QCOMPARE(queue.bytes.mid(18, 4).toHex(), QByteArray("ff00ffff"));
		QCOMPARE(queue.bytes.mid(18 + 128, 4).toHex(), QByteArray("ffff00ff"));
		QCOMPARE(queue.bytes.mid(18 + 124, 4).toHex(), QByteArray("ff00ffff"));

		// with X-style shapes only, a colour cursor is not sent
		image.colour = true;
		image.colourWidth = 32;
		image.colourHeight = 32;
		image.maskHeight = 32;
		RecordingQueue none;
		QVERIFY(!encoder.SendCursorImage(&none, image, &desktop, &desktop));
		QVERIFY(none.bytes.isEmpty());
	}

	void richCursor()
	{
		vncCursorImage image;
		image.colour = true;
		image.colourWidth = image.colourHeight = 16;
		image.maskWidth = image.maskHeight = 16;
		image.maskRowBytes = 2;
		image.maskBits.assign(2 * 16, 0);
		image.hotX = 1;
		image.hotY = 2;

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Format565));
		encoder.EnableRichCursor(true);
		TestCursorSource desktop;
		desktop.squareColour = 0x00ff0000;
		RecordingQueue queue;
		QVERIFY(encoder.SendCursorImage(&queue, image, &desktop, &desktop));
		QCOMPARE(queue.bytes.size(), 12 + 16 * 16 * 2 + 2 * 16);
		QCOMPARE(queue.bytes.left(12).toHex(), header(1, 2, 16, 16, -239).toHex());
		// the red square is visible and red, the magenta key transparent and zeroed
		QCOMPARE(queue.bytes.mid(12, 2).toHex(), pixelBytes(0xf800, 2).toHex());
		QCOMPARE(queue.bytes.mid(12 + 4 * 2, 2).toHex(), pixelBytes(0, 2).toHex());
		const auto mask = queue.bytes.right(32);
		QCOMPARE(mask.left(2).toHex(), QByteArray("f000"));
		QCOMPARE(mask.mid(8, 2).toHex(), QByteArray("0000"));
	}

	void enlargedCursor_data()
	{
		QTest::addColumn<bool>("colour");
		QTest::addColumn<bool>("rich");
		QTest::addColumn<int>("expectedEncoding");

		QTest::newRow("colour cursor, full colour") << true << true << -239;
		QTest::newRow("monochrome cursor, full colour") << false << true << -239;
		QTest::newRow("monochrome cursor, X-style") << false << false << -240;
	}

	void enlargedCursor()
	{
		QFETCH(bool, colour);
		QFETCH(bool, rich);
		QFETCH(int, expectedEncoding);
#ifdef Q_OS_WIN
		QSKIP("the cursor size comes from the user's registry settings on Windows");
#endif
		setTestCursorSize(48);
		// the system's mask covers the unenlarged 32 pixels per row: exactly that much is there to read
		vncCursorImage image;
		image.colour = colour;
		image.colourWidth = image.colourHeight = colour ? 32 : 0;
		image.maskWidth = 32;
		image.maskHeight = colour ? 32 : 64;
		image.maskRowBytes = 4;
		image.maskBits.assign(size_t(4 * image.maskHeight), 0xff);
		image.hotX = 10;
		image.hotY = 21;

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 64, 64));
		QVERIFY(encoder.SetClientFormat(Client888));
		encoder.EnableXCursor(!rich);
		encoder.EnableRichCursor(rich);
		TestCursorSource desktop;
		desktop.squareLeft = 40;
		desktop.squareRight = 48;
		desktop.squareTop = 0;
		desktop.squareBottom = 1;
		RecordingQueue queue;
		const bool sent = encoder.SendCursorImage(&queue, image, &desktop, &desktop);
		setTestCursorSize(32);
		QVERIFY(sent);

		QCOMPARE(desktop.drawnWidth, 48);
		QCOMPARE(desktop.drawnHeight, 48);
		QCOMPARE(queue.bytes.left(12).toHex(), header(15, 31, 48, 48, expectedEncoding).toHex());
		// the mask comes from the drawn pixels: only the square, which lies beyond the system's 32 columns
		const int maskBytes = 6 * 48;
		QCOMPARE(queue.bytes.size(), 12 + (rich ? 48 * 48 * 4 + maskBytes : 6 + 2 * maskBytes));
		const auto mask = queue.bytes.right(maskBytes);
		QCOMPARE(mask.left(6).toHex(), QByteArray("0000000000ff"));
		QCOMPARE(mask.mid(6, 6).toHex(), QByteArray("000000000000"));
	}

	void cursorWithShortMaskIsRefused()
	{
		vncCursorImage image;
		image.maskWidth = 32;
		image.maskHeight = 64;
		image.maskRowBytes = 4;
		image.maskBits.assign(100, 0);
		vncEncoder encoder;
		encoder.EnableXCursor(true);
		TestCursorSource desktop;
		RecordingQueue queue;
		QVERIFY(!encoder.SendCursorImage(&queue, image, &desktop, &desktop));
		QVERIFY(queue.bytes.isEmpty());
		QVERIFY(!vncEncoder().SendCursorShape(&queue, &desktop));
	}
};

QTEST_GUILESS_MAIN(IvncEncodersTest)
#include "tst_IvncEncoders.moc"
