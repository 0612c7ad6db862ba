// The integrated VNC server's encoders on the wire: ivnc-encoder-sender serves five kinds of image
// through its encoder manager, which picks the encoder from the viewer's list as the server does: Raw,
// RRE, CoRRE, Hextile, Zlib, Tight and Ultra are decoded by LibVNCClient, an independent decoder,
// ZlibHex and Ultra2 (which it does not know) by the reference decoder; the framebuffer must end up with
// the translated source pixel for pixel (within a JPEG tolerance for Ultra2).
#include "IvncWireReferenceClient.h"
#include "IvncTestFrames.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <rfb/rfbclient.h>

#include <array>

namespace {

constexpr int Width = 203;
constexpr int Height = 150;
constexpr int UpdateBound = 20000;

struct ClientFormat
{
	int bitsPerPixel;
	int depth;
	int redMax, greenMax, blueMax;
	int redShift, greenShift, blueShift;
};

const ClientFormat Format888 { 32, 24, 255, 255, 255, 0, 8, 16 };
const ClientFormat Format565 { 16, 16, 31, 63, 31, 11, 5, 0 };
const ClientFormat Format555 { 16, 15, 31, 31, 31, 10, 5, 0 };
const ClientFormat FormatBGR233 { 8, 8, 7, 7, 3, 0, 3, 6 };

uint32_t scale(uint32_t c, uint32_t outMax)
{
	return (c * outMax + 127) / 255;
}

uint32_t expectedPixel(const ClientFormat& f, uint32_t local)
{
	const uint32_t r = (local >> 16) & 0xff, g = (local >> 8) & 0xff, b = local & 0xff;
	return (scale(r, uint32_t(f.redMax)) << f.redShift) | (scale(g, uint32_t(f.greenMax)) << f.greenShift) |
		   (scale(b, uint32_t(f.blueMax)) << f.blueShift);
}

void quiet(const char*, ...)
{
}

int s_updatesTag;

void countUpdate(rfbClient* client)
{
	auto* updates = static_cast<int*>(rfbClientGetClientData(client, &s_updatesTag));
	++*updates;
}

rfbClient* newClient(const ClientFormat& f, const char* encodings, int level, int port, int* updates)
{
	rfbClient* client = rfbGetClient(8, 3, 4);
	client->format.bitsPerPixel = uint8_t(f.bitsPerPixel);
	client->format.depth = uint8_t(f.depth);
	client->format.redMax = uint16_t(f.redMax);
	client->format.greenMax = uint16_t(f.greenMax);
	client->format.blueMax = uint16_t(f.blueMax);
	client->format.redShift = uint8_t(f.redShift);
	client->format.greenShift = uint8_t(f.greenShift);
	client->format.blueShift = uint8_t(f.blueShift);
	client->format.trueColour = 1;
	client->format.bigEndian = 0;
	client->appData.encodingsString = encodings;
	// no JPEG: the framebuffer must equal the source exactly
	client->appData.enableJPEG = FALSE;
	if (level >= 0) {
		client->appData.compressLevel = level;
	}
	free(client->serverHost);
	client->serverHost = strdup("127.0.0.1");
	client->serverPort = port;
	rfbClientSetClientData(client, &s_updatesTag, updates);
	client->FinishedFrameBufferUpdate = countUpdate;
	// rfbInitClient frees the client when it fails
	return rfbInitClient(client, nullptr, nullptr) ? client : nullptr;
}

void deleteClient(rfbClient* client)
{
	free(client->frameBuffer);
	client->frameBuffer = nullptr;
	rfbClientCleanup(client);
}

bool waitForUpdates(rfbClient* client, const int& updates, int count)
{
	QElapsedTimer timer;
	timer.start();
	while (updates < count && timer.elapsed() < UpdateBound) {
		// bytes LibVNCClient read ahead wait in its own buffer, where the socket's readiness does not show
		const int ready = client->buffered > 0 ? 1 : WaitForMessage(client, 100000);
		if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client))) {
			return false;
		}
	}
	return updates >= count;
}

QString compareFrame(const uint8_t* frameBuffer, const ClientFormat& f, const IvncTestFrames::Frame& source, int tolerance = 0)
{
	const int bytesPerPixel = f.bitsPerPixel / 8;
	for (int y = 0; y < Height; ++y) {
		for (int x = 0; x < Width; ++x) {
			uint32_t received = 0;
			std::memcpy(&received, frameBuffer + (size_t(y) * Width + size_t(x)) * size_t(bytesPerPixel), size_t(bytesPerPixel));
			const uint32_t expected = expectedPixel(f, source.at(x, y));
			bool same = received == expected;
			if (!same && tolerance > 0) {
				same = true;
				const int shifts[3] = { f.redShift, f.greenShift, f.blueShift };
				const int maxima[3] = { f.redMax, f.greenMax, f.blueMax };
				for (int c = 0; c < 3; ++c) {
					const int a = int((received >> shifts[c]) & uint32_t(maxima[c]));
					const int b = int((expected >> shifts[c]) & uint32_t(maxima[c]));
					same = same && std::abs(a - b) * 255 / maxima[c] <= tolerance;
				}
			}
			if (!same) {
				return QStringLiteral("at %1,%2: %3 instead of %4").arg(x).arg(y).arg(received, 0, 16).arg(expected, 0, 16);
			}
		}
	}
	return {};
}

} // namespace

class IvncEncoderWireTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		rfbClientLog = quiet;
		rfbClientErr = quiet;
		QVERIFY(m_directory.isValid());
		QStringList arguments { QString::number(Width), QString::number(Height) };
		for (const auto& kind : IvncTestFrames::kinds()) {
			m_frames.push_back(IvncTestFrames::make(kind, Width, Height));
			QFile file(m_directory.filePath(kind + QStringLiteral(".frame")));
			QVERIFY(file.open(QFile::WriteOnly));
			QCOMPARE(file.write(reinterpret_cast<const char*>(m_frames.back().data()), qint64(m_frames.back().bytes())),
				qint64(m_frames.back().bytes()));
			arguments.append(file.fileName());
		}
		m_sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("UltraVNC.debug=false"));
		m_sender.setProcessEnvironment(environment);
		m_sender.start(QStringLiteral(IVNC_ENCODER_SENDER), arguments);
		QVERIFY(m_sender.waitForStarted());
		QElapsedTimer timer;
		timer.start();
		while (!m_sender.canReadLine() && timer.elapsed() < UpdateBound) {
			m_sender.waitForReadyRead(100);
		}
		const auto line = QString::fromLatin1(m_sender.readLine()).trimmed();
		QVERIFY2(line.startsWith(QLatin1String("port ")), qPrintable(line));
		m_port = line.mid(5).toInt();
		QVERIFY(m_port > 0);
	}

	void cleanupTestCase()
	{
		m_sender.closeWriteChannel();
		if (!m_sender.waitForFinished(10000)) {
			m_sender.kill();
			m_sender.waitForFinished();
		}
	}

	void framebufferEqualsTranslatedSource_data()
	{
		QTest::addColumn<QString>("encoding");
		QTest::addColumn<int>("format");
		QTest::addColumn<int>("level");

		const char* formats[] = { "888", "565", "555", "BGR233" };
		for (const auto& encoding : { "raw", "rre", "corre", "hextile" }) {
			for (int format = 0; format < 4; ++format) {
				QTest::addRow("%s %s", encoding, formats[format]) << QString::fromLatin1(encoding) << format << -1;
			}
		}
		for (int format : { 0, 1, 3 }) {
			QTest::addRow("zlib %s", formats[format]) << QStringLiteral("zlib") << format << -1;
			for (int level : { 0, 1, 5, 9 }) {
				QTest::addRow("tight %s level %d", formats[format], level) << QStringLiteral("tight") << format << level;
			}
			QTest::addRow("ultra %s", formats[format]) << QStringLiteral("ultra") << format << -1;
		}
	}

	void framebufferEqualsTranslatedSource()
	{
		QFETCH(QString, encoding);
		QFETCH(int, format);
		QFETCH(int, level);
		const ClientFormat f = std::array<ClientFormat, 4> { Format888, Format565, Format555, FormatBGR233 }[size_t(format)];

		const QByteArray encodings = encoding.toLatin1();
		int updates = 0;
		rfbClient* client = newClient(f, encodings.constData(), level, m_port, &updates);
		QVERIFY(client != nullptr);

		QString failure;
		for (int frame = 0; frame < int(m_frames.size()) && failure.isEmpty(); ++frame) {
			if (!waitForUpdates(client, updates, frame + 1)) {
				failure = QStringLiteral("no update with %1").arg(IvncTestFrames::kinds().at(frame));
				break;
			}
			failure = compareFrame(reinterpret_cast<const uint8_t*>(client->frameBuffer), f, m_frames[size_t(frame)]);
			if (!failure.isEmpty()) {
				failure.prepend(IvncTestFrames::kinds().at(frame) + QLatin1Char(' '));
			}
			if (failure.isEmpty() && frame + 1 < int(m_frames.size())) {
				// every frame is written over the last one: a stale pixel would show
				SendFramebufferUpdateRequest(client, 0, 0, Width, Height, FALSE);
			}
		}
		deleteClient(client);
		QVERIFY2(failure.isEmpty(), qPrintable(failure));
	}

	void levelsAndSwitches()
	{
		// 200 updates, the compression level changing every time and Zlib giving way to Hextile and back:
		// the kept Zlib encoder continues the stream LibVNCClient inflates
		int updates = 0;
		QByteArray encodings("zlib");
		rfbClient* client = newClient(Format888, encodings.constData(), 0, m_port, &updates);
		QVERIFY(client != nullptr);
		QString failure;
		for (int update = 0; update < 200 && failure.isEmpty(); ++update) {
			if (!waitForUpdates(client, updates, update + 1)) {
				failure = QStringLiteral("no update %1").arg(update);
				break;
			}
			failure = compareFrame(reinterpret_cast<const uint8_t*>(client->frameBuffer), Format888,
				m_frames[size_t(update) % m_frames.size()]);
			if (!failure.isEmpty()) {
				failure.prepend(QStringLiteral("update %1 ").arg(update));
				break;
			}
			encodings = (update >= 80 && update < 120) ? QByteArray("hextile") : QByteArray("zlib");
			client->appData.encodingsString = encodings.constData();
			client->appData.compressLevel = (update + 1) % 10;
			if (!SetFormatAndEncodings(client)) {
				failure = QStringLiteral("SetEncodings failed");
				break;
			}
			SendFramebufferUpdateRequest(client, 0, 0, Width, Height, FALSE);
		}
		deleteClient(client);
		QVERIFY2(failure.isEmpty(), qPrintable(failure));
	}

	void manySmallNoisyRectangles()
	{
		// 2000 rectangles of 25 to 225 bytes of noise: each compressed into the stream on its own
		int updates = 0;
		rfbClient* client = newClient(Format888, "zlib", -1, m_port, &updates);
		QVERIFY(client != nullptr);
		const int noise = int(IvncTestFrames::kinds().indexOf(QStringLiteral("noise")));
		QString failure;
		for (int frame = 0; frame < noise && failure.isEmpty(); ++frame) {
			if (!waitForUpdates(client, updates, frame + 1)) {
				failure = QStringLiteral("no frame %1").arg(frame);
			}
			SendFramebufferUpdateRequest(client, 0, 0, Width, Height, FALSE);
		}
		QVERIFY2(failure.isEmpty() && waitForUpdates(client, updates, noise + 1), qPrintable(failure));
		std::memset(client->frameBuffer, 0, size_t(Width) * Height * 4);
		QRandomGenerator random(23);
		int expected = updates;
		for (int batch = 0; batch < 40 && failure.isEmpty(); ++batch) {
			for (int i = 0; i < 50; ++i) {
				const int pixels = 7 + int(random.bounded(50));
				const int w = 1 + int(random.bounded(std::min(pixels, 30)));
				const int h = std::max(1, pixels / w);
				SendFramebufferUpdateRequest(client, int(random.bounded(Width - w)), int(random.bounded(Height - h)), w, h, FALSE);
			}
			expected += 50;
			if (!waitForUpdates(client, updates, expected)) {
				failure = QStringLiteral("batch %1 incomplete").arg(batch);
			}
		}
		// what was never asked for stays 0; everything asked for must be the noise
		const auto& source = m_frames[size_t(noise)];
		for (int y = 0; y < Height && failure.isEmpty(); ++y) {
			for (int x = 0; x < Width; ++x) {
				uint32_t received = 0;
				std::memcpy(&received, client->frameBuffer + (size_t(y) * Width + size_t(x)) * 4, 4);
				if (received != 0 && received != expectedPixel(Format888, source.at(x, y))) {
					failure = QStringLiteral("at %1,%2").arg(x).arg(y);
					break;
				}
			}
		}
		deleteClient(client);
		QVERIFY2(failure.isEmpty(), qPrintable(failure));
	}

	void referenceDecoder_data()
	{
		QTest::addColumn<int>("encoding");
		QTest::addColumn<int>("format");
		QTest::addColumn<bool>("lastRect");
		QTest::addColumn<int>("tolerance");
		const char* formats[] = { "888", "565", "555", "BGR233" };
		for (int format : { 0, 1, 3 }) {
			QTest::addRow("zlibhex %s", formats[format]) << 8 << format << false << 0;
			QTest::addRow("zlibhex %s with LastRect", formats[format]) << 8 << format << true << 0;
		}
		QTest::addRow("ultra2 888") << 10 << 0 << false << 64;
		QTest::addRow("ultra2 888 with LastRect") << 10 << 0 << true << 64;
	}

	void referenceDecoder()
	{
		QFETCH(int, encoding);
		QFETCH(int, format);
		QFETCH(bool, lastRect);
		QFETCH(int, tolerance);
		const ClientFormat f = std::array<ClientFormat, 4> { Format888, Format565, Format555, FormatBGR233 }[size_t(format)];
		std::vector<const IvncTestFrames::Frame*> frames;
		for (const auto& frame : m_frames) {
			frames.push_back(&frame);
		}
		const QString failure = decodeWithReferenceDecoder(m_port, encoding,
			{ f.bitsPerPixel, f.depth, f.redMax, f.greenMax, f.blueMax, f.redShift, f.greenShift, f.blueShift }, lastRect,
			frames, tolerance);
		QVERIFY2(failure.isEmpty(), qPrintable(failure));
	}

private:
	QTemporaryDir m_directory;
	std::vector<IvncTestFrames::Frame> m_frames;
	QProcess m_sender;
	int m_port = 0;
};

QTEST_GUILESS_MAIN(IvncEncoderWireTest)
#include "tst_IvncEncoderWire.moc"
