// The integrated VNC server's encoders on the wire: ivnc-encoder-sender serves five kinds of image
// through Raw, RRE, CoRRE and Hextile in four client pixel formats, and LibVNCClient, an independent
// decoder, must end up with the translated source pixel for pixel.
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

		const char* formats[] = { "888", "565", "555", "BGR233" };
		for (const auto& encoding : { "raw", "rre", "corre", "hextile" }) {
			for (int format = 0; format < 4; ++format) {
				QTest::addRow("%s %s", encoding, formats[format]) << QString::fromLatin1(encoding) << format;
			}
		}
	}

	void framebufferEqualsTranslatedSource()
	{
		QFETCH(QString, encoding);
		QFETCH(int, format);
		const ClientFormat f = std::array<ClientFormat, 4> { Format888, Format565, Format555, FormatBGR233 }[size_t(format)];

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
		const QByteArray encodings = encoding.toLatin1();
		client->appData.encodingsString = encodings.constData();
		free(client->serverHost);
		client->serverHost = strdup("127.0.0.1");
		client->serverPort = m_port;
		int updates = 0;
		rfbClientSetClientData(client, &s_updatesTag, &updates);
		client->FinishedFrameBufferUpdate = countUpdate;
		// rfbInitClient frees the client when it fails
		QVERIFY(rfbInitClient(client, nullptr, nullptr));

		const int bytesPerPixel = f.bitsPerPixel / 8;
		QString failure;
		for (int frame = 0; frame < int(m_frames.size()) && failure.isEmpty(); ++frame) {
			QElapsedTimer timer;
			timer.start();
			while (updates <= frame && timer.elapsed() < UpdateBound) {
				const int ready = WaitForMessage(client, 100000);
				if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client))) {
					break;
				}
			}
			if (updates <= frame) {
				failure = QStringLiteral("no update with %1").arg(IvncTestFrames::kinds().at(frame));
				break;
			}
			const auto& source = m_frames[size_t(frame)];
			for (int y = 0; y < Height && failure.isEmpty(); ++y) {
				for (int x = 0; x < Width; ++x) {
					uint32_t received = 0;
					std::memcpy(&received, client->frameBuffer + (size_t(y) * Width + size_t(x)) * size_t(bytesPerPixel),
						size_t(bytesPerPixel));
					const uint32_t expected = expectedPixel(f, source.at(x, y));
					if (received != expected) {
						failure = QStringLiteral("%1 at %2,%3: %4 instead of %5")
									  .arg(IvncTestFrames::kinds().at(frame))
									  .arg(x)
									  .arg(y)
									  .arg(received, 0, 16)
									  .arg(expected, 0, 16);
						break;
					}
				}
			}
			if (failure.isEmpty() && frame + 1 < int(m_frames.size())) {
				// every frame is written over the last one: a stale pixel would show
				SendFramebufferUpdateRequest(client, 0, 0, Width, Height, FALSE);
			}
		}
		free(client->frameBuffer);
		client->frameBuffer = nullptr;
		rfbClientCleanup(client);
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
