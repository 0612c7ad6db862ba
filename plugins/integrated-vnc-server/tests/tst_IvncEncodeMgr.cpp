// The integrated VNC server's encoder manager: which encoder each encoding number gives, which encoders
// are kept with their compression state, the quality tables, the client formats it refuses, the client
// buffer and the rectangles it encodes or refuses.
#include "IvncMemoryBuffer.h"
#include "IvncReferenceDecoder.h"
#include "IvncTestFormats.h"
#include "VSocketQueue.h"
#include "vncEncodeHexT.h"
#include "vncEncodeMgr.h"
#include "vncEncodeTight.h"
#include "vncEncodeUltra.h"
#include "vncEncodeZlib.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace IvncTestFormats;

Q_DECLARE_METATYPE(rfbPixelFormat)
Q_DECLARE_METATYPE(rfb::Rect)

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

void fillNoise(IvncMemoryBuffer& buffer, quint32 seed)
{
	QRandomGenerator random(seed);
	for (auto& byte : buffer.data()) {
		byte = uint8_t(random.bounded(256));
	}
}

} // namespace

class IvncEncodeMgrTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void sameEncodingKeepsEncoder()
	{
		IvncMemoryBuffer buffer(64, 32, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, false));
		vncEncoder* zlib = manager.GetEncoder();
		const int resets = buffer.bufferResets;
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, false));
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, true));
		QCOMPARE(manager.GetEncoder(), zlib);
		// nothing was selected anew: the screen was not invalidated again
		QCOMPARE(buffer.bufferResets, resets);
	}

	void keptEncoderContinuesItsStream()
	{
		// Zlib, Hextile, Zlib: the second Zlib rectangle continues the first one's deflate stream, so one
		// inflate stream decodes both
		IvncMemoryBuffer buffer(64, 32, Local888);
		fillNoise(buffer, 3);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, false));
		vncEncoder* zlib = manager.GetEncoder();
		RecordingQueue socket;
		const rfb::Rect rect(0, 0, 64, 32);
		uint32_t n = manager.EncodeRect(rect, &socket);
		QVERIFY(n > 0);
		QByteArray first(reinterpret_cast<const char*>(manager.GetClientBuffer()), int(n));

		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingHextile, false));
		QVERIFY(dynamic_cast<vncEncodeHexT*>(manager.GetEncoder()) != nullptr);
		QVERIFY(manager.EncodeRect(rect, &socket) > 0);

		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, false));
		QCOMPARE(manager.GetEncoder(), zlib);
		n = manager.EncodeRect(rect, &socket);
		QByteArray second(reinterpret_cast<const char*>(manager.GetClientBuffer()), int(n));

		IvncReferenceDecoder decoder(64, 32, Local888);
		QVERIFY2(decoder.decode(reinterpret_cast<const uint8_t*>(first.constData()), size_t(first.size()), 1),
			decoder.error().c_str());
		QVERIFY2(decoder.decode(reinterpret_cast<const uint8_t*>(second.constData()), size_t(second.size()), 1),
			decoder.error().c_str());
		QCOMPARE(decoder.encodings[6], 2);
		QVERIFY(decoder.frame() == buffer.data());
	}

	void selections_data()
	{
		QTest::addColumn<rfbPixelFormat>("screen");
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<uint>("encoding");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("log");
		QTest::addColumn<QString>("encoder");

		QTest::newRow("Ultra2 on a 16-bit screen is Hextile")
			<< Format565 << Format565 << 10U << true << "Hextile encoder requested" << "Hextile";
		QTest::newRow("Ultra2 for a 16-bit viewer is refused")
			<< Local888 << Format565 << 10U << false << "jpeg encoder is only supported on 32-bit color display" << "";
		QTest::newRow("Ultra2 on 32 bits both sides") << Local888 << Client888 << 10U << true << "Ultra encoder requested"
													  << "Ultra2";
		QTest::newRow("ZRLE is refused") << Local888 << Client888 << 16U << false << "unknown encoder requested: 16" << "";
		QTest::newRow("1 is refused") << Local888 << Client888 << 1U << false << "unknown encoder requested: 1" << "";
		QTest::newRow("Tight") << Local888 << Format565 << 7U << true << "Tight encoder requested" << "Tight";
		QTest::newRow("ZlibHex") << Local888 << FormatBGR233 << 8U << true << "ZlibHex encoder requested" << "ZlibHex";
		QTest::newRow("a client format the encoder cannot translate to")
			<< Local888 << Palette16 << 6U << false << "client pixel format is not supported" << "";
	}

	void selections()
	{
		QFETCH(rfbPixelFormat, screen);
		QFETCH(rfbPixelFormat, client);
		QFETCH(uint, encoding);
		QFETCH(bool, accepted);
		QFETCH(QString, log);
		QFETCH(QString, encoder);

		IvncMemoryBuffer buffer(32, 16, screen);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		if (client.trueColour) {
			QVERIFY(manager.SetClientFormat(client));
		} else {
			// the encoder refuses it: the manager's raw encoder already does
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only 8-bit palette format supported remotely"));
			QVERIFY(!manager.SetClientFormat(client));
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only 8-bit palette format supported remotely"));
		}
		QTest::ignoreMessage(accepted ? QtDebugMsg : (log.startsWith("unknown") || log.startsWith("client") ? QtInfoMsg : QtDebugMsg),
			QRegularExpression(QRegularExpression::escape(log)));
		QCOMPARE(manager.SetEncoding(encoding, false), accepted);
		if (!accepted) {
			// nothing is encoded until a selection succeeds
			QVERIFY(manager.GetEncoder() == nullptr);
			RecordingQueue socket;
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("no encoder in use"));
			QCOMPARE(manager.EncodeRect(rfb::Rect(0, 0, 8, 8), &socket), 0U);
			QVERIFY(manager.LastEncodeFailed());
			QVERIFY(!manager.UsesNonRawEncoding());
			return;
		}
		const char* names[] = { "Hextile", "Tight", "ZlibHex", "Ultra2" };
		const bool matches[] = { dynamic_cast<vncEncodeHexT*>(manager.GetEncoder()) != nullptr,
			dynamic_cast<vncEncodeTight*>(manager.GetEncoder()) != nullptr,
			manager.GetCurrentEncoding() == 8 && manager.GetEncoder() != nullptr,
			manager.GetCurrentEncoding() == 10 && manager.GetEncoder() != nullptr };
		for (int i = 0; i < 4; ++i) {
			if (encoder == QLatin1String(names[i])) {
				QVERIFY2(matches[i], names[i]);
			}
		}
	}

	void ultraSwitchesCursorShapesAndCacheOff()
	{
		IvncMemoryBuffer buffer(32, 16, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		manager.EnableXStyleCursor(true);
		manager.EnableFullColourCursor(true);
		manager.EnableCache(true);
		QVERIFY(buffer.cacheEnabled);
		buffer.cursorUpdatePending = false;
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingUltra, false));
		QVERIFY(!manager.IsXStyleCursorEnabled());
		QVERIFY(!manager.IsFullColourCursorEnabled());
		QVERIFY(!manager.GetEncoder()->WantsCursorShapes());
		QVERIFY(!manager.IsCacheRequested());
		QVERIFY(!buffer.cacheEnabled);
		QVERIFY(buffer.cursorUpdatePending);
	}

	void qualityTables_data()
	{
		QTest::addColumn<int>("quality");
		QTest::addColumn<int>("fine");
		QTest::addColumn<int>("subsampling");
		const int fine[] = { 15, 29, 41, 42, 62, 77, 79, 86, 92, 100 };
		const int sub[] = { 1, 1, 1, 2, 2, 2, 0, 0, 0, 0 };
		for (int q = 0; q < 10; ++q) {
			QTest::addRow("quality %d", q) << q << fine[q] << sub[q];
		}
	}

	void qualityTables()
	{
		QFETCH(int, quality);
		QFETCH(int, fine);
		QFETCH(int, subsampling);
		IvncMemoryBuffer buffer(32, 16, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingTight, false));
		manager.SetImageQuality(quality);
		QCOMPARE(manager.GetFineImageQuality(), fine);
		QCOMPARE(manager.GetSubsampling(), subsampling);
		QCOMPARE(manager.GetEncoder()->GetImageQuality(), quality);
		QCOMPARE(manager.GetEncoder()->GetFineImageQuality(), fine);
		QCOMPARE(manager.GetEncoder()->GetSubsampling(), subsampling);
	}

	void clientFormats_data()
	{
		QTest::addColumn<rfbPixelFormat>("format");
		QTest::addColumn<bool>("accepted");

		rfbPixelFormat maximumZero = Client888;
		maximumZero.greenMax = 0;
		rfbPixelFormat shift32 = Client888;
		shift32.redShift = 32;
		rfbPixelFormat shiftBeyond = Client888;
		shiftBeyond.blueShift = 28;
		rfbPixelFormat notAllOnes = Format565;
		notAllOnes.redMax = 30;
		rfbPixelFormat byteOrder2 = Client888;
		byteOrder2.bigEndian = 2;
		rfbPixelFormat depth24At16 = Format565;
		depth24At16.depth = 24;

		QTest::newRow("888") << Client888 << true;
		QTest::newRow("565, big-endian") << bigEndian(Format565) << true;
		QTest::newRow("BGR233") << FormatBGR233 << true;
		QTest::newRow("8-bit palette") << Palette8 << true;
		QTest::newRow("a maximum of 0") << maximumZero << false;
		QTest::newRow("a shift of 32") << shift32 << false;
		QTest::newRow("a shift that puts bits beyond the pixel") << shiftBeyond << false;
		QTest::newRow("a maximum of 30") << notAllOnes << false;
		QTest::newRow("24 bits per pixel") << withBits(Client888, 24) << false;
		QTest::newRow("byte order 2") << byteOrder2 << false;
		QTest::newRow("depth 24 at 16 bits") << depth24At16 << false;
	}

	void clientFormats()
	{
		QFETCH(rfbPixelFormat, format);
		QFETCH(bool, accepted);
		IvncMemoryBuffer buffer(32, 16, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingTight, false));
		const rfbPixelFormat before = manager.GetClientFormat();
		if (!accepted) {
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused a pixel format with"));
		}
		QCOMPARE(manager.SetClientFormat(format), accepted);
		if (!accepted) {
			// the format in use stays
			QCOMPARE(std::memcmp(&manager.GetClientFormat(), &before, sizeof(before)), 0);
		}
	}

	void clientBufferFollowsEncoder()
	{
		IvncMemoryBuffer buffer(40, 30, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		QCOMPARE(manager.GetClientBufferSize(), uint64_t(40 * 30 * 4 + 12));
		const uint8_t* raw = manager.GetClientBuffer();
		QVERIFY(manager.SetEncoding(vncEncodeMgr::EncodingZlib, false));
		QVERIFY(manager.GetClientBufferSize() > uint64_t(40 * 30 * 4 + 16));
		const uint64_t size = manager.GetClientBufferSize();
		const uint8_t* zlib = manager.GetClientBuffer();
		QVERIFY(raw != nullptr);
		for (uint64_t i = 0; i < size; ++i) {
			QCOMPARE(int(zlib[i]), 0);
		}
		// the same size again: the buffer stays
		QVERIFY(manager.CheckBuffer());
		QCOMPARE(manager.GetClientBuffer(), zlib);
	}

	void rectangleEdges_data()
	{
		QTest::addColumn<rfb::Rect>("rect");
		QTest::addColumn<bool>("encoded");
		QTest::newRow("right edge at the width") << rfb::Rect(30, 0, 40, 30) << true;
		QTest::newRow("one pixel beyond the width") << rfb::Rect(30, 0, 41, 30) << false;
		QTest::newRow("one pixel beyond the height") << rfb::Rect(0, 20, 10, 31) << false;
		QTest::newRow("left of the screen: encoded from its edge") << rfb::Rect(-5, 0, 10, 10) << true;
	}

	void rectangleEdges()
	{
		QFETCH(rfb::Rect, rect);
		QFETCH(bool, encoded);
		IvncMemoryBuffer buffer(40, 30, Local888);
		fillNoise(buffer, 9);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		for (uint32_t encoding : { 0U, 5U, 6U, 7U, 8U, 9U, 10U }) {
			QVERIFY(manager.SetEncoding(encoding, false));
			RecordingQueue socket;
			const uint32_t n = manager.EncodeRect(rect, &socket);
			QCOMPARE(!manager.LastEncodeFailed(), encoded);
			if (!encoded) {
				QCOMPARE(n, 0U);
				QVERIFY(socket.bytes.isEmpty());
				continue;
			}
			QByteArray all = socket.bytes + QByteArray(reinterpret_cast<const char*>(manager.GetClientBuffer()), int(n));
			IvncReferenceDecoder decoder(40, 30, Local888);
			const uint32_t count = manager.CodedRectCount(rfb::Rect(std::max(rect.left, 0), rect.top, rect.right, rect.bottom));
			QVERIFY2(decoder.decode(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()),
						 count == 0 ? IvncReferenceDecoder::LastRectMode : count) ||
						 (count == 0 && decoder.error() == "rectangle header cut short"),
				decoder.error().c_str());
			QCOMPARE(decoder.consumed(), size_t(all.size()));
		}
	}

	void noBackBuffer()
	{
		IvncMemoryBuffer buffer(40, 30, Local888);
		vncEncodeMgr manager;
		QVERIFY(manager.AttachBuffer(&buffer));
		buffer.hasBackBuffer = false;
		RecordingQueue socket;
		QTest::ignoreMessage(QtInfoMsg, "no client back-buffer available in EncodeRect\n");
		QCOMPARE(manager.EncodeRect(rfb::Rect(0, 0, 10, 10), &socket), 0U);
		QVERIFY(manager.LastEncodeFailed());
	}

	void paletteWithoutEncoder()
	{
		vncEncodeMgr manager;
		rfb::PaletteEntry entries[256];
		QTest::ignoreMessage(QtDebugMsg, QRegularExpression("GetPalette called but no encoder set"));
		QVERIFY(!manager.GetPalette(entries, 256));
	}
};

QTEST_GUILESS_MAIN(IvncEncodeMgrTest)
#include "tst_IvncEncodeMgr.moc"
