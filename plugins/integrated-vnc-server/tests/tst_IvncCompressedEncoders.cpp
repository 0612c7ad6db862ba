// The integrated VNC server's Zlib, ZlibHex, Tight, Ultra and Ultra2 encoders, byte by byte and decoded:
// where rectangles are cut, which form each piece takes, the control and sub-encoding bytes, the room
// compression needs, and that the reference decoder gets the translated source back.
#include "IvncReferenceDecoder.h"
#include "IvncTestFormats.h"
#include "VSocketQueue.h"
#include "vncDeflateStream.h"
#include "vncEncodeTight.h"
#include "vncEncodeUltra.h"
#include "vncEncodeUltra2.h"
#include "vncEncodeZlib.h"
#include "vncEncodeZlibHex.h"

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

struct Screen
{
	Screen(int w, int h, uint32_t colour = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), colour) {}
	void fill(int x1, int y1, int x2, int y2, uint32_t colour)
	{
		for (int y = std::max(y1, 0); y < std::min(y2, height); ++y) {
			for (int x = std::max(x1, 0); x < std::min(x2, width); ++x) {
				pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
			}
		}
	}
	void set(int x, int y, uint32_t colour) { pixels[size_t(y) * size_t(width) + size_t(x)] = colour; }
	const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }

	int width;
	int height;
	std::vector<uint32_t> pixels;
};

Screen noise(int w, int h, quint32 seed = 42)
{
	Screen screen(w, h);
	QRandomGenerator random(seed);
	for (auto& p : screen.pixels) {
		p = random.generate() & 0xffffff;
	}
	return screen;
}

// windows, text and a gradient: every Tight and ZlibHex form turns up
Screen mixed(int w, int h)
{
	Screen screen(w, h, 0x00306080);
	QRandomGenerator random(5);
	screen.fill(10, 10, w / 2, h / 2, 0x00f0f0f0);
	for (int y = 12; y < h / 2 - 2; y += 6) {
		for (int x = 12; x < w / 2 - 4; x += 3) {
			if (random.bounded(3) == 0) {
				screen.fill(x, y, x + 1, y + 4, 0x00101010);
			}
		}
	}
	for (int y = h / 2; y < h; ++y) {
		for (int x = w / 2; x < w; ++x) {
			screen.set(x, y, uint32_t(((x * 5) & 0xff) << 16 | ((y * 3) & 0xff) << 8 | ((x + y) & 0xff)));
		}
	}
	for (int i = 0; i < 20; ++i) {
		const int x = int(random.bounded(w - 8));
		const int y = int(random.bounded(h / 2)) + h / 2;
		screen.fill(x, y, x + 4 + int(random.bounded(4)), y + 3, random.generate() & 0xffffff);
	}
	return screen;
}

template<typename Encoder>
std::unique_ptr<Encoder> makeEncoder(int w, int h, const rfbPixelFormat& client)
{
	auto encoder = std::make_unique<Encoder>();
	encoder->SetScreenFormat(Local888, w, h);
	encoder->SetClientFormat(client);
	return encoder;
}

// what the client's framebuffer must hold: the screen translated into its format
std::vector<uint8_t> translated(const Screen& screen, const rfbPixelFormat& client)
{
	vncEncoder raw;
	raw.SetScreenFormat(Local888, screen.width, screen.height);
	raw.SetClientFormat(client);
	std::vector<uint8_t> out(size_t(screen.width) * size_t(screen.height) * (client.bitsPerPixel / 8));
	raw.Translate(screen.data(), out.data(), rfb::Rect(0, 0, screen.width, screen.height));
	return out;
}

// what went to the socket and then what is left in the client buffer
QByteArray encodeSplit(vncEncoder& encoder, const Screen& screen, const rfb::Rect& rect, int kind)
{
	const uint64_t room = encoder.OutputBufferSize(uint32_t(screen.width), uint32_t(screen.height));
	std::vector<uint8_t> dest(size_t(room) + 64, 0x5a);
	RecordingQueue socket;
	uint32_t n = 0;
	switch (kind) {
	case 0:
		n = encoder.EncodeRectQueued(screen.data(), &socket, dest.data(), room, rect, false);
		break;
	case 1:
		n = encoder.EncodeRectSplit(screen.data(), &socket, dest.data(), room, rect);
		break;
	default:
		n = encoder.EncodeRectToSocket(screen.data(), &socket, dest.data(), room, rect);
		break;
	}
	for (size_t i = size_t(room); i < dest.size(); ++i) {
		if (dest[i] != 0x5a) {
			return QByteArray("written past the client buffer");
		}
	}
	return socket.bytes + QByteArray(reinterpret_cast<const char*>(dest.data()), int(n));
}

QByteArray header(int x, int y, int w, int h, int32_t encoding)
{
	uint8_t bytes[12];
	vncWriteRectHeader(bytes, x, y, w, h, encoding);
	return QByteArray(reinterpret_cast<const char*>(bytes), 12);
}

uint32_t big32At(const QByteArray& data, int at)
{
	return (uint32_t(uchar(data.at(at))) << 24) | (uint32_t(uchar(data.at(at + 1))) << 16) |
		   (uint32_t(uchar(data.at(at + 2))) << 8) | uchar(data.at(at + 3));
}

bool decodeAll(IvncReferenceDecoder& decoder, const QByteArray& data, uint32_t count)
{
	return decoder.decode(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), count) &&
		   decoder.consumed() == size_t(data.size());
}

// the headers of a Tight stream's pieces, decoded along
QList<QList<int>> piecesOf(const QByteArray& data, int w, int h, const rfbPixelFormat& client)
{
	QList<QList<int>> pieces;
	IvncReferenceDecoder decoder(w, h, client);
	size_t at = 0;
	while (at < size_t(data.size())) {
		const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + at;
		if (!decoder.decode(p, size_t(data.size()) - at, 1)) {
			return { { -1 } };
		}
		pieces.append({ (p[0] << 8) | p[1], (p[2] << 8) | p[3], (p[4] << 8) | p[5], (p[6] << 8) | p[7] });
		at += decoder.consumed();
	}
	return pieces;
}

} // namespace

class IvncCompressedEncodersTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void deflateRoom_data()
	{
		QTest::addColumn<int>("size");
		QTest::addColumn<bool>("oldRoomFails");
		for (int size : { 25, 40, 100, 225 }) {
			QTest::addRow("%d noisy bytes", size) << size << true;
		}
		for (int size : { 1000, 65536 }) {
			QTest::addRow("%d noisy bytes", size) << size << false;
		}
	}

	void deflateRoom()
	{
		// raw + raw/100 + 8 is too small for small rectangles of noise: such a call fails, and the stream
		// is broken for good
		QFETCH(int, size);
		QFETCH(bool, oldRoomFails);
		QRandomGenerator random(size);
		std::vector<uint8_t> input(static_cast<size_t>(size));
		for (auto& b : input) {
			b = uint8_t(random.bounded(256));
		}
		std::vector<uint8_t> out(size_t(vncDeflateStream::outputBound(uint64_t(size))));
		if (oldRoomFails) {
			vncDeflateStream tight;
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("did not fit"));
			QCOMPARE(tight.compress(6, uint32_t(size), uint32_t(size + size / 100 + 8), input.data(), out.data()), 0U);
			QVERIFY(tight.isBroken());
		}

		vncDeflateStream stream;
		for (int level : { 6, 0, 9, 1 }) {
			QVERIFY(stream.compress(level, uint32_t(size), uint32_t(out.size()), input.data(), out.data()) > 0);
		}
	}

	void zlibGolden_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<int>("encoding");
		QTest::newRow("2x3 at 32 bits: 24 bytes go out Raw") << Client888 << 2 << 3 << 0;
		QTest::newRow("7x1 at 32 bits: 28 bytes are compressed") << Client888 << 7 << 1 << 6;
		QTest::newRow("24 pixels at 8 bits: Raw") << FormatBGR233 << 24 << 1 << 0;
		QTest::newRow("25 pixels at 8 bits: Zlib") << FormatBGR233 << 25 << 1 << 6;
	}

	void zlibGolden()
	{
		QFETCH(rfbPixelFormat, client);
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(int, encoding);
		const auto screen = noise(32, 8);
		auto encoder = makeEncoder<vncEncodeZlib>(32, 8, client);
		encoder->SetMonitorOffset(1, 1);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(3, 2, 3 + w, 2 + h), 0);
		QCOMPARE(out.left(12).toHex(), header(2, 1, w, h, encoding).toHex());
		const int raw = w * h * client.bitsPerPixel / 8;
		if (encoding == 0) {
			QCOMPARE(out.size(), 12 + raw);
		} else {
			QCOMPARE(int(big32At(out, 12)), out.size() - 16);
		}
		// the decoder draws it one pixel up and left, where the monitor offset put it
		IvncReferenceDecoder decoder(32, 8, client);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
		const auto expected = translated(screen, client);
		const int p = client.bitsPerPixel / 8;
		for (int row = 0; row < h; ++row) {
			QCOMPARE(std::memcmp(decoder.frame().data() + ((1 + row) * 32 + 2) * p, expected.data() + ((2 + row) * 32 + 3) * p,
						 size_t(w * p)),
				0);
		}
	}

	void zlibManySmallRectanglesAndLevels()
	{
		// 2000 noisy rectangles of 25 to 225 bytes, the level changing between them, through one stream
		const auto screen = noise(64, 64);
		auto encoder = makeEncoder<vncEncodeZlib>(64, 64, Client888);
		IvncReferenceDecoder decoder(64, 64, Client888);
		QRandomGenerator random(11);
		for (int i = 0; i < 2000; ++i) {
			const int pixels = 7 + int(random.bounded(50));
			const int w = 1 + int(random.bounded(std::min(pixels, 16)));
			const int h = std::max(1, pixels / w);
			const int x = int(random.bounded(64 - w));
			const int y = int(random.bounded(64 - h));
			encoder->SetCompressionLevel(i % 10);
			const auto out = encodeSplit(*encoder, screen, rfb::Rect(x, y, x + w, y + h), 0);
			QVERIFY2(decodeAll(decoder, out, 1), qPrintable(QStringLiteral("rectangle %1: %2").arg(i).arg(decoder.error().c_str())));
		}
		QVERIFY(!encoder->HasFailed());
	}

	void zlibHexTiles_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<int>("subEncoding");
		QTest::newRow("16x16 of 32 bits, too many sub-rectangles: zlib raw") << Client888 << 16 << 16 << 0x20;
		QTest::newRow("8x8 of 8 bits (64 bytes): plain raw") << FormatBGR233 << 8 << 8 << 0x01;
		QTest::newRow("9x8 of 8 bits (72 bytes): zlib raw") << FormatBGR233 << 9 << 8 << 0x20;
	}

	void zlibHexTiles()
	{
		QFETCH(rfbPixelFormat, client);
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(int, subEncoding);
		const auto screen = noise(32, 16);
		auto encoder = makeEncoder<vncEncodeZlibHex>(32, 16, client);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, w, h), 1);
		QCOMPARE(out.left(12).toHex(), header(0, 0, w, h, 8).toHex());
		QCOMPARE(int(uchar(out.at(12))), subEncoding);
		IvncReferenceDecoder decoder(32, 16, client);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
		const auto expected = translated(screen, client);
		const int p = client.bitsPerPixel / 8;
		for (int y = 0; y < h; ++y) {
			QCOMPARE(std::memcmp(decoder.frame().data() + y * 32 * p, expected.data() + y * 32 * p, size_t(w * p)), 0);
		}
	}

	void zlibHexCompressesLargeHextileData_data()
	{
		QTest::addColumn<int>("dots");
		QTest::addColumn<int>("subEncoding");
		QTest::addColumn<int>("dataSize");
		// one sub-rectangle of 2 bytes per separate dot, behind the count byte
		QTest::newRow("127 bytes stay plain") << 63 << (2 | 4 | 8) << 127;
		QTest::newRow("129 bytes are compressed") << 64 << (2 | 4 | 8 | 0x40) << 129;
	}

	void zlibHexCompressesLargeHextileData()
	{
		QFETCH(int, dots);
		QFETCH(int, subEncoding);
		QFETCH(int, dataSize);
		Screen screen(16, 16, 0x00000000);
		for (int i = 0; i < dots; ++i) {
			screen.set((i % 8) * 2, (i / 8) * 2, 0x00ffffff);
		}
		auto encoder = makeEncoder<vncEncodeZlibHex>(16, 16, FormatBGR233);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, 16, 16), 1);
		QCOMPARE(int(uchar(out.at(12))), subEncoding);
		if (!(subEncoding & 0x40)) {
			// sub-encoding, background, foreground, then the sub-rectangle data
			QCOMPARE(out.size(), 12 + 1 + 2 + dataSize);
		}
		IvncReferenceDecoder decoder(16, 16, FormatBGR233);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
		QVERIFY(decoder.frame() == translated(screen, FormatBGR233));
	}

	void zlibHexWritesHeaderItselfAndCountsExactly()
	{
		const auto screen = noise(64, 64);
		auto encoder = makeEncoder<vncEncodeZlibHex>(64, 64, Client888);
		const uint64_t room = encoder->OutputBufferSize(64, 64);
		std::vector<uint8_t> dest(static_cast<size_t>(room));
		RecordingQueue socket;
		const uint32_t n = encoder->EncodeRectSplit(screen.data(), &socket, dest.data(), room, rfb::Rect(0, 0, 16, 16));
		// a one-tile rectangle: the header went out, the tile is left for the caller
		QCOMPARE(socket.bytes.toHex(), header(0, 0, 16, 16, 8).toHex());
		QVERIFY(n > 0);
		QCOMPARE(encoder->CodedRectCountByValue(rfb::Rect(0, 0, 64, 64)), 1U);
		encoder->EnableLastRect(true);
		QCOMPARE(encoder->CodedRectCountByValue(rfb::Rect(0, 0, 64, 64)), 0U);
	}

	void tightPieces_data()
	{
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<bool>("lastRect");
		QTest::addColumn<QString>("image");
		QTest::addColumn<uint>("count");
		QTest::addColumn<QList<QList<int>>>("pieces");

		QTest::newRow("64x64 of one colour with LastRect: one fill")
			<< 64 << 64 << true << "solid" << 0U << QList<QList<int>>({ { 0, 0, 64, 64 } });
		QTest::newRow("64x64 of one colour without LastRect: one fill")
			<< 64 << 64 << false << "solid" << 1U << QList<QList<int>>({ { 0, 0, 64, 64 } });
		QTest::newRow("3000x10 without LastRect: 2048 and 952 wide")
			<< 3000 << 10 << false << "noise" << 2U << QList<QList<int>>({ { 0, 0, 2048, 10 }, { 2048, 0, 952, 10 } });
		QTest::newRow("100x700 with LastRect, no one-colour tile: 655 rows, then 45")
			<< 100 << 700 << true << "noise" << 0U << QList<QList<int>>({ { 0, 0, 100, 655 }, { 0, 655, 100, 45 } });
		QTest::newRow("a one-colour area in noise: above, left, the area, right, below")
			<< 200 << 100 << true << "window" << 0U
			<< QList<QList<int>>({ { 0, 0, 200, 20 }, { 0, 20, 30, 60 }, { 30, 20, 100, 60 }, { 130, 20, 70, 60 },
				   { 0, 80, 200, 20 } });
	}

	void tightPieces()
	{
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(bool, lastRect);
		QFETCH(QString, image);
		QFETCH(uint, count);
		QFETCH(QList<QList<int>>, pieces);

		Screen screen = image == QLatin1String("solid") ? Screen(w, h, 0x00123456) : noise(w, h);
		if (image == QLatin1String("window")) {
			screen.fill(30, 20, 130, 80, 0x00abcdef);
		}
		auto encoder = makeEncoder<vncEncodeTight>(w, h, Client888);
		encoder->EnableLastRect(lastRect);
		const rfb::Rect rect(0, 0, w, h);
		QCOMPARE(encoder->CodedRectCountByValue(rect), count);
		const auto out = encodeSplit(*encoder, screen, rect, 1);
		QCOMPARE(piecesOf(out, w, h, Client888), pieces);
		if (image == QLatin1String("solid")) {
			// header, fill control, three bytes of the packed pixel
			QCOMPARE(out.toHex(), (header(0, 0, w, h, 7) + bytes({ 0x80, 0x12, 0x34, 0x56 })).toHex());
		}
		IvncReferenceDecoder decoder(w, h, Client888);
		QVERIFY2(decodeAll(decoder, out, uint32_t(pieces.size())), decoder.error().c_str());
		QVERIFY(decoder.frame() == translated(screen, Client888));
	}

	void tightRoundTrip_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<int>("level");
		QTest::addColumn<bool>("lastRect");
		const char* names[] = { "888", "565", "BGR233", "888 depth 32", "565 big-endian" };
		rfbPixelFormat depth32 = Client888;
		depth32.depth = 32;
		const rfbPixelFormat formats[] = { Client888, Format565, FormatBGR233, depth32, bigEndian(Format565) };
		for (int f = 0; f < 5; ++f) {
			for (int level : { 0, 1, 5, 9 }) {
				QTest::addRow("%s level %d", names[f], level) << formats[f] << level << (level != 5);
			}
		}
	}

	void tightRoundTrip()
	{
		QFETCH(rfbPixelFormat, client);
		QFETCH(int, level);
		QFETCH(bool, lastRect);
		const auto screen = mixed(300, 200);
		auto encoder = makeEncoder<vncEncodeTight>(300, 200, client);
		encoder->SetCompressionLevel(level);
		encoder->EnableLastRect(lastRect);
		IvncReferenceDecoder decoder(300, 200, client);
		for (const auto& rect : { rfb::Rect(0, 0, 300, 200), rfb::Rect(5, 7, 140, 90), rfb::Rect(150, 100, 300, 200) }) {
			const uint32_t count = encoder->CodedRectCountByValue(rect);
			const auto out = encodeSplit(*encoder, screen, rect, 1);
			QVERIFY2(decodeAll(decoder, out, count == 0 ? IvncReferenceDecoder::LastRectMode : count) ||
						 (count == 0 && decoder.error() == "rectangle header cut short"),
				decoder.error().c_str());
		}
		QVERIFY(decoder.frame() == translated(screen, client));
		QCOMPARE(encoder->parameterRow(), vncEncodeTight::parameterRowFor(level));
		for (int control : decoder.tightControls) {
			if (level == 0) {
				QVERIFY2(control == 0x80 || control == 0x90 || control == 0xa0 || control == 0xe0, qPrintable(QString::number(control, 16)));
			} else {
				QVERIFY(control != 0xa0 && control != 0xe0);
			}
		}
		if (lastRect) {
			QVERIFY(decoder.tightControls.size() > 3);
		}
	}

	void tightParameterRows_data()
	{
		QTest::addColumn<int>("level");
		QTest::addColumn<int>("row");
		const int rows[] = { 0, 1, 2, 2, 2, 2, 2, 2, 2, 3 };
		for (int level = 0; level < 10; ++level) {
			QTest::addRow("level %d", level) << level << rows[level];
		}
	}

	void tightParameterRows()
	{
		QFETCH(int, level);
		QFETCH(int, row);
		QCOMPARE(vncEncodeTight::parameterRowFor(level), row);
	}

	void tightTwoColours_data()
	{
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("firstCount");
		QTest::addColumn<int>("control");
		QTest::addColumn<QByteArray>("colours");
		// at level 1 the palette limit is w x h / 96 = 0, raised to 2 from 32 pixels on
		QTest::newRow("32x1 of two colours: two-colour") << 32 << 16 << 0x50 << QByteArray("aaaaaabbbbbb");
		QTest::newRow("31x1 of two colours: full colour") << 31 << 15 << 0x00 << QByteArray();
		// the first colour met 16 times, the second 17: the second is the background
		QTest::newRow("the second colour more often: it is the background") << 33 << 16 << 0x50 << QByteArray("bbbbbbaaaaaa");
		QTest::newRow("both as often: the first is the background") << 32 << 16 << 0x50 << QByteArray("aaaaaabbbbbb");
	}

	void tightTwoColours()
	{
		QFETCH(int, w);
		QFETCH(int, firstCount);
		QFETCH(int, control);
		QFETCH(QByteArray, colours);
		Screen screen(64, 1, 0x00bbbbbb);
		screen.fill(0, 0, firstCount, 1, 0x00aaaaaa);
		auto encoder = makeEncoder<vncEncodeTight>(64, 1, Client888);
		encoder->SetCompressionLevel(1);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, w, 1), 1);
		QCOMPARE(int(uchar(out.at(12))), control);
		if (control == 0x50) {
			// filter, colours - 1, background, foreground
			QCOMPARE(out.mid(13, 2).toHex(), QByteArray("0101"));
			QCOMPARE(out.mid(15, 6).toHex(), colours);
		}
		IvncReferenceDecoder decoder(64, 1, Client888);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
	}

	void tightPixelSizes_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<bool>("packed");
		QTest::addColumn<int>("fillBytes");
		rfbPixelFormat depth32 = Client888;
		depth32.depth = 32;
		rfbPixelFormat wide16 = Format565;
		wide16.depth = 24;
		wide16.redMax = wide16.greenMax = wide16.blueMax = 255;
		QTest::newRow("32 bits of depth 24, maxima 255: 3 bytes") << Client888 << true << 3;
		QTest::newRow("32 bits of depth 32: 4 bytes") << depth32 << false << 4;
		QTest::newRow("16 bits claiming depth 24 and maxima 255: 2 bytes") << wide16 << false << 2;
	}

	void tightPixelSizes()
	{
		QFETCH(rfbPixelFormat, client);
		QFETCH(bool, packed);
		QFETCH(int, fillBytes);
		Screen screen(16, 16, 0x00405060);
		auto encoder = makeEncoder<vncEncodeTight>(16, 16, client);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, 16, 16), 1);
		QCOMPARE(encoder->packsTo24Bits(), packed);
		QCOMPARE(out.size(), 12 + 1 + fillBytes);
	}

	void tightJpeg_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<int>("subsampling");
		QTest::addColumn<bool>("jpeg");
		QTest::addColumn<int>("sampling");
		QTest::addColumn<bool>("greyscale");
		QTest::newRow("fine quality 90, subsampling 0: 1x1") << Client888 << 0 << true << 11 << false;
		QTest::newRow("subsampling 2: 2x1") << Client888 << 2 << true << 21 << false;
		QTest::newRow("subsampling 3: greyscale") << Client888 << 3 << true << 11 << true;
		QTest::newRow("565 client") << Format565 << 1 << true << 22 << false;
		QTest::newRow("8-bit client: no JPEG") << FormatBGR233 << 0 << false << 0 << false;
	}

	void tightJpeg()
	{
		QFETCH(rfbPixelFormat, client);
		QFETCH(int, subsampling);
		QFETCH(bool, jpeg);
		QFETCH(int, sampling);
		QFETCH(bool, greyscale);
		const auto screen = noise(64, 64);
		auto encoder = makeEncoder<vncEncodeTight>(64, 64, client);
		encoder->SetFineImageQuality(90);
		encoder->SetSubsampling(subsampling);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, 64, 64), 1);
		IvncReferenceDecoder decoder(64, 64, client);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
		QCOMPARE(decoder.jpegImages, jpeg ? 1 : 0);
		QCOMPARE(int(uchar(out.at(12))) == 0x90, jpeg);
		if (jpeg) {
			QCOMPARE(decoder.lumaSampling, sampling);
			QCOMPARE(decoder.greyscale, greyscale);
		}
	}

	void ultraPieces_data()
	{
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<QList<int>>("rows");
		QTest::newRow("100x400: 163, 163 and 74 rows") << 100 << 400 << QList<int>({ 163, 163, 74 });
		QTest::newRow("9000x10: two rows at a time") << 9000 << 10 << QList<int>({ 2, 2, 2, 2, 2 });
	}

	void ultraPieces()
	{
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(QList<int>, rows);
		Screen screen = noise(w, h);
		screen.fill(0, 0, w, h / 2, 0x00102030);
		auto encoder = makeEncoder<vncEncodeUltra>(w, h, Client888);
		QCOMPARE(encoder->CodedRectCount(rfb::Rect(0, 0, w, h)), uint32_t(rows.size()));
		const uint64_t room = encoder->OutputBufferSize(uint32_t(w), uint32_t(h));
		std::vector<uint8_t> dest(static_cast<size_t>(room));
		RecordingQueue socket;
		const uint32_t n = encoder->EncodeRectToSocket(screen.data(), &socket, dest.data(), room, rfb::Rect(0, 0, w, h));
		const auto all = socket.bytes + QByteArray(reinterpret_cast<const char*>(dest.data()), int(n));
		IvncReferenceDecoder decoder(w, h, Client888);
		QList<int> seen;
		size_t at = 0;
		while (at < size_t(all.size())) {
			const auto* p = reinterpret_cast<const uint8_t*>(all.constData()) + at;
			QVERIFY2(decoder.decode(p, size_t(all.size()) - at, 1), decoder.error().c_str());
			seen.append((p[6] << 8) | p[7]);
			at += decoder.consumed();
			// the last piece is the one left for the caller
			QCOMPARE(at > size_t(socket.bytes.size()), at == size_t(all.size()));
		}
		QCOMPARE(seen, rows);
		QVERIFY(decoder.frame() == translated(screen, Client888));
		QVERIFY(decoder.encodings[9] > 0);
		encoder->EnableLastRect(true);
		QCOMPARE(encoder->CodedRectCount(rfb::Rect(0, 0, w, h)), 0U);
	}

	void ultraSmallPieces_data()
	{
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<int>("encoding");
		QTest::newRow("2x3 (192 bits): Raw") << 2 << 3 << 0;
		QTest::newRow("3x3 (288 bits) of one colour: LZO") << 3 << 3 << 9;
	}

	void ultraSmallPieces()
	{
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(int, encoding);
		const Screen screen(64, 64, 0x00777777);
		auto encoder = makeEncoder<vncEncodeUltra>(64, 64, Client888);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, w, h), 2);
		QCOMPARE(out.left(12).toHex(), header(0, 0, w, h, encoding).toHex());
	}

	void ultra2_data()
	{
		QTest::addColumn<int>("w");
		QTest::addColumn<int>("h");
		QTest::addColumn<int>("quality");
		QTest::addColumn<QList<int>>("encodings");
		QTest::addColumn<int>("jpegQuality");
		QTest::addColumn<int>("sampling");
		QTest::newRow("8x8: quality 90 whatever was asked") << 8 << 8 << 2 << QList<int>({ 10 }) << 90 << 11;
		QTest::newRow("100x100 at level 5: quality 50, 2x2") << 100 << 100 << 5 << QList<int>({ 10 }) << 50 << 22;
		QTest::newRow("100x100 at level 9: quality 90, 1x1") << 100 << 100 << 9 << QList<int>({ 10 }) << 90 << 11;
		QTest::newRow("7x100: no JPEG") << 7 << 100 << 5 << QList<int>({ 9, 0 }) << 0 << 0;
		QTest::newRow("3x3 (288 bits): Raw") << 3 << 3 << 5 << QList<int>({ 0 }) << 0 << 0;
	}

	void ultra2()
	{
		QFETCH(int, w);
		QFETCH(int, h);
		QFETCH(int, quality);
		QFETCH(QList<int>, encodings);
		QFETCH(int, jpegQuality);
		QFETCH(int, sampling);
		const auto screen = mixed(256, 256);
		auto encoder = makeEncoder<vncEncodeUltra2>(256, 256, Client888);
		encoder->SetImageQuality(quality);
		const auto out = encodeSplit(*encoder, screen, rfb::Rect(64, 64, 64 + w, 64 + h), 2);
		QVERIFY(out.size() >= 12);
		QVERIFY(encodings.contains(int(big32At(out, 8))));
		IvncReferenceDecoder decoder(256, 256, Client888);
		QVERIFY2(decodeAll(decoder, out, 1), decoder.error().c_str());
		const auto expected = translated(screen, Client888);
		int worst = 0;
		int64_t total = 0;
		for (int y = 64; y < 64 + h; ++y) {
			for (int x = 64; x < 64 + w; ++x) {
				for (int c = 0; c < 3; ++c) {
					const size_t at = (size_t(y) * 256 + size_t(x)) * 4 + size_t(c);
					const int difference = std::abs(int(decoder.frame()[at]) - int(expected[at]));
					worst = std::max(worst, difference);
					total += difference;
				}
			}
		}
		if (jpegQuality == 0) {
			QCOMPARE(worst, 0);
			return;
		}
		QCOMPARE(encoder->jpegSettings(int64_t(w) * h).quality, jpegQuality);
		QCOMPARE(encoder->jpegSettings(int64_t(w) * h).fastDct, jpegQuality < 90);
		QCOMPARE(decoder.lumaSampling, sampling);
		// a JPEG tolerance: the mean difference per channel over text, edges and gradients
		const double mean = double(total) / (3.0 * w * h);
		QVERIFY2(mean < (jpegQuality >= 90 ? 3.0 : 8.0), qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
	}

	void bufferSizesHoldTheWorstCase_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<rfbPixelFormat>("client");
		for (const auto& kind : { "Zlib", "ZlibHex", "Tight", "Ultra", "Ultra2" }) {
			QTest::addRow("%s 888", kind) << kind << Client888;
			QTest::addRow("%s 565", kind) << kind << Format565;
			QTest::addRow("%s BGR233", kind) << kind << FormatBGR233;
		}
	}

	void bufferSizesHoldTheWorstCase()
	{
		QFETCH(QString, kind);
		QFETCH(rfbPixelFormat, client);
		const int w = 203, h = 150;
		const auto screen = noise(w, h);
		std::unique_ptr<vncEncoder> encoder;
		int entry = 1;
		if (kind == QLatin1String("Zlib")) {
			encoder = makeEncoder<vncEncodeZlib>(w, h, client);
			entry = 0;
		} else if (kind == QLatin1String("ZlibHex")) {
			encoder = makeEncoder<vncEncodeZlibHex>(w, h, client);
		} else if (kind == QLatin1String("Tight")) {
			encoder = makeEncoder<vncEncodeTight>(w, h, client);
		} else if (kind == QLatin1String("Ultra")) {
			encoder = makeEncoder<vncEncodeUltra>(w, h, client);
			entry = 2;
		} else {
			encoder = makeEncoder<vncEncodeUltra2>(w, h, client);
			encoder->SetImageQuality(9);
			entry = 2;
		}
		IvncReferenceDecoder decoder(w, h, client);
		for (int level : { 0, 9 }) {
			encoder->SetCompressionLevel(level);
			const auto out = encodeSplit(*encoder, screen, rfb::Rect(0, 0, w, h), entry);
			QVERIFY(out != "written past the client buffer");
			const uint32_t count = entry == 1 ? encoder->CodedRectCountByValue(rfb::Rect(0, 0, w, h))
											  : encoder->CodedRectCount(rfb::Rect(0, 0, w, h));
			QVERIFY2(decodeAll(decoder, out, count), decoder.error().c_str());
		}
		if (kind != QLatin1String("Ultra2") || client.bitsPerPixel != 32) {
			QVERIFY(decoder.frame() == translated(screen, client));
		}
	}
};

QTEST_GUILESS_MAIN(IvncCompressedEncodersTest)
#include "tst_IvncCompressedEncoders.moc"
