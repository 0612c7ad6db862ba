// Pixel translation of the integrated VNC server: which translator a pair of formats gets and what it
// writes, the colour maps of palette clients, and the long-lived deflate stream of the encoders.
#include "IvncTestFormats.h"
#include "SystemPalette.h"
#include "vncDeflateStream.h"
#include "vncEncoder.h"

#include <QTest>

#include <zlib.h>

using namespace IvncTestFormats;

Q_DECLARE_METATYPE(rfbPixelFormat)

namespace {

constexpr char Choice[] = "BOOL vncEncoder::SetTranslateFunction(): ";

QByteArray translate(vncEncoder& encoder, const QByteArray& source, int w, int h)
{
	const int outBytes = encoder.GetTranslateFormat().bitsPerPixel / 8;
	QByteArray out(w * h * outBytes, char(0x5a));
	encoder.Translate(reinterpret_cast<const uint8_t*>(source.constData()), reinterpret_cast<uint8_t*>(out.data()),
		rfb::Rect(0, 0, w, h));
	return out;
}

QByteArray inflateAll(z_stream& stream, const QByteArray& compressed)
{
	QByteArray out(1 << 20, 0);
	stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
	stream.avail_in = uInt(compressed.size());
	stream.next_out = reinterpret_cast<Bytef*>(out.data());
	stream.avail_out = uInt(out.size());
	const int result = inflate(&stream, Z_SYNC_FLUSH);
	if (result != Z_OK || stream.avail_in != 0) {
		return QByteArray("inflate failed");
	}
	out.truncate(out.size() - int(stream.avail_out));
	return out;
}

QByteArray compress(vncDeflateStream& stream, int level, const QByteArray& input, uint32_t capacity)
{
	QByteArray out(int(capacity), 0);
	const uint32_t n = stream.compress(level, uint32_t(input.size()), capacity,
		reinterpret_cast<const uint8_t*>(input.constData()), reinterpret_cast<uint8_t*>(out.data()));
	out.truncate(int(n));
	return out;
}

QByteArray sampleText(int copies)
{
	QByteArray text;
	for (int i = 0; i < copies; ++i) {
		text += "the integrated VNC server compresses rectangle " + QByteArray::number(i) + " of its screen; ";
	}
	return text;
}

} // namespace

class IvncTranslationTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void translation_data()
	{
		QTest::addColumn<rfbPixelFormat>("local");
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<QString>("log");
		QTest::addColumn<QString>("routine");
		QTest::addColumn<QByteArray>("source");
		QTest::addColumn<int>("width");
		QTest::addColumn<QByteArray>("expected");

		// blue, green, red, and bits outside the three components
		const auto white888 = bytes({ 0xff, 0xff, 0xff, 0xff });
		const auto red888 = bytes({ 0x00, 0x00, 0xff, 0x80 });
		const auto mixed888 = bytes({ 0x56, 0x34, 0x12, 0xff });

		QTest::newRow("identical formats copy")
			<< Local888 << Local888 << "no translation required\n" << "copy" << (mixed888 + red888) << 2 << (mixed888 + red888);
		QTest::newRow("32 bits, other byte order: triple tables, bytes reversed, nothing outside the components")
			<< Local888 << bigEndian(Local888) << "triple LUT used\n" << "triple" << mixed888 << 1 << bytes({ 0x00, 0x12, 0x34, 0x56 });
		QTest::newRow("32 bits to a client's 888")
			<< Local888 << Client888 << "triple LUT used\n" << "triple" << mixed888 << 1 << bytes({ 0x12, 0x34, 0x56, 0x00 });
		QTest::newRow("32 bits to 565") << Local888 << Format565 << "triple LUT used\n" << "triple" << (white888 + red888) << 2
										 << (pixelBytes(0xffff, 2) + pixelBytes(0xf800, 2));
		QTest::newRow("32 bits to big-endian 555")
			<< Local888 << bigEndian(Format555) << "triple LUT used\n" << "triple" << red888 << 1 << pixelBytes(0x7c00, 2, true);
		QTest::newRow("palette client gets BGR233: white 255, red 7")
			<< Local888 << Palette8 << "local truecolour, remote palettized. using BGR233 palette\n" << "triple"
			<< (white888 + red888) << 2 << bytes({ 255, 7 });
		QTest::newRow("565 to 32 bits: 31 to 255, 16 to 132")
			<< Format565 << Client888 << "single LUT used\n" << "single" << (pixelBytes(31 << 11, 2) + pixelBytes(16 << 11, 2))
			<< 2 << (pixelBytes(255, 4) + pixelBytes(132, 4));
		QTest::newRow("565 to 565 big-endian: single table, swapped")
			<< Format565 << bigEndian(Format565) << "single LUT used\n" << "single" << pixelBytes(0x1234, 2) << 1
			<< pixelBytes(0x1234, 2, true);
		QTest::newRow("8-bit true colour ignores byte order")
			<< FormatBGR233 << bigEndian(FormatBGR233) << "no translation required\n" << "copy" << bytes({ 0x3c }) << 1 << bytes({ 0x3c });
		QTest::newRow("8-bit true colour to 32 bits: triple tables")
			<< FormatBGR233 << Client888 << "triple LUT used\n" << "triple" << bytes({ 7 | (7 << 3) | (3 << 6) }) << 1
			<< pixelBytes(0xffffff, 4);
		QTest::newRow("both 8-bit palettes copy")
			<< Palette8 << Palette8 << "no encoding required - both 8-bit palettized\n" << "copy" << bytes({ 42 }) << 1 << bytes({ 42 });
		QTest::newRow("client of 0 bits per pixel: plain copy") << Local888 << withBits(Local888, 0) << "" << "copy" << QByteArray() << 0 << QByteArray();
	}

	void translation()
	{
		QFETCH(rfbPixelFormat, local);
		QFETCH(rfbPixelFormat, client);
		QFETCH(QString, log);
		QFETCH(QString, routine);
		QFETCH(QByteArray, source);
		QFETCH(int, width);
		QFETCH(QByteArray, expected);

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(local, qMax(width, 1), 1));
		if (!log.isEmpty()) {
			QTest::ignoreMessage(QtDebugMsg, qPrintable(Choice + log));
		}
		QVERIFY(encoder.SetClientFormat(client));

		const int localIndex = rfbTranslatorIndex(local.bitsPerPixel);
		const int clientIndex = rfbTranslatorIndex(encoder.GetTranslateFormat().bitsPerPixel);
		if (routine == QLatin1String("copy")) {
			QVERIFY(encoder.GetTranslateFunction() == &rfbCopyTranslate);
		} else if (routine == QLatin1String("single")) {
			QVERIFY(encoder.GetTranslateFunction() == rfbSingleLutTranslators[localIndex][clientIndex]);
		} else {
			QVERIFY(encoder.GetTranslateFunction() == rfbTripleLutTranslators[localIndex][clientIndex]);
		}
		if (width > 0) {
			QCOMPARE(translate(encoder, source, width, 1).toHex(), expected.toHex());
		}
	}

	void rowsArePacked()
	{
		// 2 x 2 pixels of a 3-pixel-wide screen: the output rows follow each other directly
		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 3, 2));
		QVERIFY(encoder.SetClientFormat(Local888));
		QByteArray screen;
		for (int i = 0; i < 6; ++i) {
			screen += pixelBytes(0x010101u * uint32_t(i + 1), 4);
		}
		QByteArray out(16, 0);
		encoder.Translate(reinterpret_cast<const uint8_t*>(screen.constData()), reinterpret_cast<uint8_t*>(out.data()),
			rfb::Rect(1, 0, 3, 2));
		QCOMPARE(out.toHex(), (screen.mid(4, 8) + screen.mid(16, 8)).toHex());
	}

	void everyTrueColourPixelTranslates_data()
	{
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::newRow("888") << Client888;
		QTest::newRow("565") << Format565;
		QTest::newRow("555") << Format555;
		QTest::newRow("BGR233") << FormatBGR233;
	}

	void everyTrueColourPixelTranslates()
	{
		QFETCH(rfbPixelFormat, client);
		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 256, 3));
		QVERIFY(encoder.SetClientFormat(client));
		// every value of each component once
		QByteArray screen;
		for (int component = 0; component < 3; ++component) {
			for (uint32_t v = 0; v < 256; ++v) {
				screen += pixelBytes(v << (16 - 8 * component), 4);
			}
		}
		const auto out = translate(encoder, screen, 256, 3);
		const int outBytes = client.bitsPerPixel / 8;
		for (int component = 0; component < 3; ++component) {
			for (uint32_t v = 0; v < 256; ++v) {
				const uint32_t expected = pixel(client, component == 0 ? v : 0, component == 1 ? v : 0, component == 2 ? v : 0);
				QCOMPARE(out.mid((component * 256 + int(v)) * outBytes, outBytes).toHex(), pixelBytes(expected, outBytes).toHex());
			}
		}
	}

	void refusedFormats_data()
	{
		QTest::addColumn<rfbPixelFormat>("local");
		QTest::addColumn<rfbPixelFormat>("client");
		QTest::addColumn<QString>("message");

		QTest::newRow("24-bit client") << Local888 << withBits(Client888, 24)
									   << "only 8, 16 or 32-bit supported remotely - 24 requested\n";
		QTest::newRow("24-bit screen") << withBits(Local888, 24) << Client888 << "only 8, 16 or 32-bit supported locally - 24 in use\n";
		QTest::newRow("16-bit palette client") << Local888 << withBits(Palette8, 16) << "only 8-bit palette format supported remotely\n";
		QTest::newRow("16-bit palette screen") << withBits(Palette8, 16) << Palette8 << "only 8-bit palette format supported locally\n";
		QTest::newRow("16-bit palette screen, true-colour client")
			<< withBits(Palette8, 16) << Client888 << "only 8-bit palette format supported locally\n";
	}

	void refusedFormats()
	{
		QFETCH(rfbPixelFormat, local);
		QFETCH(rfbPixelFormat, client);
		QFETCH(QString, message);

		vncEncoder encoder;
		encoder.SetScreenFormat(local, 4, 4);
		QTest::ignoreMessage(QtWarningMsg, qPrintable(Choice + message));
		QVERIFY(!encoder.SetClientFormat(client));

		// nothing is encoded with what is left of an earlier choice
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("no translation to the client's pixel format"));
		uint8_t source[64] = {};
		uint8_t dest[256] = {};
		QCOMPARE(encoder.EncodeRect(source, dest, sizeof(dest), rfb::Rect(0, 0, 1, 1)), 0U);
	}

	void colourMapTranslation()
	{
		// the system supplies three entries; the rest shows the eight-colour pattern
		const rfb::PaletteEntry test[3] = { { 0, 0, 0, 0 }, { 0x80, 0x40, 0x20, 0 }, { 255, 255, 255, 0 } };
		rfb::setTestSystemPalette(test, 3);
		const auto palette = rfb::readSystemPalette();

		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Palette8, 256, 1));
		QTest::ignoreMessage(QtDebugMsg, qPrintable(Choice + QStringLiteral("using 8-bit colourmap to truecolour translation\n")));
		QTest::ignoreMessage(QtDebugMsg,
			qPrintable(QStringLiteral("void rfbInitColourMapSingleTable32(char**, rfbPixelFormat*, rfbPixelFormat*): got %1 palette entries\n")
						   .arg(palette.count)));
		QVERIFY(encoder.SetClientFormat(Client888));

		QByteArray screen;
		for (int i = 0; i < 256; ++i) {
			screen += char(i);
		}
		const auto out = translate(encoder, screen, 256, 1);
		for (unsigned int i = 0; i < 256; ++i) {
			rfb::PaletteEntry entry;
			if (i < palette.count) {
				entry = palette.entries[i];
			} else {
				entry = { uint8_t((i & 4) ? 255 : 0), uint8_t((i & 2) ? 255 : 0), uint8_t((i & 1) ? 255 : 0), 0 };
			}
			QCOMPARE(out.mid(int(i) * 4, 4).toHex(), pixelBytes(pixel(Client888, entry.red, entry.green, entry.blue), 4).toHex());
		}
	}

	void remotePalette()
	{
		// a palette client on a true-colour screen: the BGR233 colour map
		vncEncoder encoder;
		QVERIFY(encoder.SetScreenFormat(Local888, 4, 4));
		QVERIFY(encoder.SetClientFormat(Palette8));
		rfb::PaletteEntry entries[256];
		QVERIFY(encoder.GetRemotePalette(entries, 256));
		QCOMPARE(int(entries[255].red), 255);
		QCOMPARE(int(entries[255].green), 255);
		QCOMPARE(int(entries[255].blue), 255);
		QCOMPARE(int(entries[7].red), 255);
		QCOMPARE(int(entries[7].green), 0);
		QCOMPARE(int(entries[7].blue), 0);
		QCOMPARE(int(entries[3 << 6].blue), 255);

		// a true-colour client needs none
		vncEncoder trueColour;
		QVERIFY(trueColour.SetScreenFormat(Local888, 4, 4));
		QVERIFY(trueColour.SetClientFormat(Client888));
		QVERIFY(!trueColour.GetRemotePalette(entries, 256));

		// an 8-bit palette screen gives a palette client its own palette as RGBQUADs
		const rfb::PaletteEntry test[2] = { { 1, 2, 3, 0 }, { 0x10, 0x20, 0x30, 0 } };
		rfb::setTestSystemPalette(test, 2);
		const auto palette = rfb::readSystemPalette();
		vncEncoder paletteScreen;
		QVERIFY(paletteScreen.SetScreenFormat(Palette8, 4, 4));
		QVERIFY(paletteScreen.SetClientFormat(Palette8));
		QVERIFY(!paletteScreen.GetRemotePalette(entries, 256));
		auto redGreenBlue = Palette8;
		redGreenBlue.redMax = redGreenBlue.greenMax = redGreenBlue.blueMax = 1;
		QVERIFY(paletteScreen.SetClientFormat(redGreenBlue));
		QVERIFY(paletteScreen.GetRemotePalette(entries, 256));
		const auto expected = palette.count > 1 ? palette.entries[1] : rfb::PaletteEntry { 0, 0, 255, 0 };
		QCOMPARE(int(entries[1].red), int(expected.red));
		QCOMPARE(int(entries[1].green), int(expected.green));
		QCOMPARE(int(entries[1].blue), int(expected.blue));
	}

	void levels_data()
	{
		QTest::addColumn<QString>("setter");
		QTest::addColumn<int>("value");
		QTest::addColumn<int>("stored");

		QTest::newRow("compression 9") << "compression" << 9 << 9;
		QTest::newRow("compression 10 gives 6") << "compression" << 10 << 6;
		QTest::newRow("compression -1 gives 6") << "compression" << -1 << 6;
		QTest::newRow("quality 0") << "quality" << 0 << 0;
		QTest::newRow("quality 10 gives -1") << "quality" << 10 << -1;
		QTest::newRow("fine quality 100") << "fine" << 100 << 100;
		QTest::newRow("fine quality 101 gives -1") << "fine" << 101 << -1;
		QTest::newRow("subsampling unchecked") << "subsampling" << 17 << 17;
	}

	void levels()
	{
		QFETCH(QString, setter);
		QFETCH(int, value);
		QFETCH(int, stored);

		vncEncoder encoder;
		if (setter == QLatin1String("compression")) {
			encoder.SetCompressionLevel(value);
			QCOMPARE(encoder.GetCompressionLevel(), stored);
		} else if (setter == QLatin1String("quality")) {
			encoder.SetImageQuality(value);
			QCOMPARE(encoder.GetImageQuality(), stored);
		} else if (setter == QLatin1String("fine")) {
			encoder.SetFineImageQuality(value);
			QCOMPARE(encoder.GetFineImageQuality(), stored);
		} else {
			encoder.SetSubsampling(value);
			QCOMPARE(encoder.GetSubsampling(), stored);
		}
	}

	void deflateStreamIsOneStream()
	{
		vncDeflateStream stream;
		QCOMPARE(stream.blockSizeFor(100), 8192U);
		QCOMPARE(stream.blockSizeFor(10000), 10000U);
		QCOMPARE(vncDeflateStream::minimumInputSize(), 25U);

		z_stream inflater {};
		QCOMPARE(inflateInit(&inflater), Z_OK);

		const auto first = sampleText(20);
		const auto second = sampleText(30);
		const auto third = QByteArray(5000, 'x') + sampleText(3);
		const uint32_t room = uint32_t(third.size() * 2 + 64);

		const auto firstBlock = compress(stream, 6, first, room);
		QVERIFY(!firstBlock.isEmpty());
		QVERIFY(stream.isOpen());
		QCOMPARE(inflateAll(inflater, firstBlock), first);
		// the dictionary carries over: the second block refers back to the first
		const auto secondBlock = compress(stream, 6, second, room);
		QVERIFY(!secondBlock.isEmpty());
		QVERIFY(secondBlock.size() < second.size() / 4);
		QCOMPARE(inflateAll(inflater, secondBlock), second);
		// a change of level keeps the stream, and the client's inflater follows it
		const auto thirdBlock = compress(stream, 1, third, room);
		QVERIFY(!thirdBlock.isEmpty());
		QCOMPARE(inflateAll(inflater, thirdBlock), third);
		const auto fourthBlock = compress(stream, 9, first, room);
		QCOMPARE(inflateAll(inflater, fourthBlock), first);
		inflateEnd(&inflater);
	}

	void deflateStreamFailures_data()
	{
		QTest::addColumn<int>("shortfall");
		QTest::addColumn<bool>("broken");

		QTest::newRow("no output room") << -1 << false;
		QTest::newRow("output filled exactly") << 0 << true;
		QTest::newRow("output too small") << 10 << true;
	}

	void deflateStreamFailures()
	{
		QFETCH(int, shortfall);
		QFETCH(bool, broken);

		const auto input = sampleText(10) + QByteArray(300, char(0x33));
		vncDeflateStream measure;
		const auto needed = compress(measure, 6, input, 100000).size();
		QVERIFY(needed > 20);

		vncDeflateStream stream;
		const uint32_t capacity = shortfall < 0 ? 0 : uint32_t(needed - shortfall);
		if (broken) {
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("did not fit into"));
		}
		QCOMPARE(compress(stream, 6, input, capacity).size(), 0);
		QCOMPARE(stream.isBroken(), broken);
		// a stream the client can no longer follow stays unused; one that took nothing goes on
		QCOMPARE(compress(stream, 6, input, 100000).isEmpty(), broken);
	}

	void invalidLevelLeavesStreamClosed()
	{
		vncDeflateStream stream;
		const auto input = sampleText(2);
		QCOMPARE(compress(stream, 42, input, 1000).size(), 0);
		QVERIFY(!stream.isOpen());
		QVERIFY(!compress(stream, 6, input, 1000).isEmpty());
		QVERIFY(stream.isOpen());
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression("changing the compression level to 42 failed"));
		QCOMPARE(compress(stream, 42, input, 1000).size(), 0);
		QVERIFY(!stream.isBroken());
	}
};

QTEST_GUILESS_MAIN(IvncTranslationTest)
#include "tst_IvncTranslation.moc"
