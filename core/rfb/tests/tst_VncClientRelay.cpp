// The RFB client engine against a real VNC server, and as a relay whose whole messages a real viewer decodes.
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <thread>

#include <rfb/rfbclient.h>

#include "TestVncPattern.h"
#include "VncClientProtocol.h"

namespace {

constexpr int WaitTimeout = 20000;
constexpr int PatternWidth = 203;
constexpr int PatternHeight = 150;
constexpr int ServerStartAttempts = 5;
constexpr int ViewerWaitMicroseconds = 50000;

// test-vnc-server on a port nobody else uses, ended with the test.
class TestVncServer
{
public:
	~TestVncServer()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.terminate();
			if (m_process.waitForFinished(WaitTimeout) == false)
			{
				m_process.kill();
				m_process.waitForFinished(WaitTimeout);
			}
		}
	}

	bool start(const QString& password = {})
	{
		const auto buildDirectory = qEnvironmentVariable("TALVO_BUILD_DIR");
		const auto program = buildDirectory.isEmpty() ?
								 QCoreApplication::applicationDirPath() + QStringLiteral("/bin/test-vnc-server") :
								 buildDirectory + QStringLiteral("/tests/bin/test-vnc-server");

		for (int attempt = 0; attempt < ServerStartAttempts; ++attempt)
		{
			// a port that was free a moment ago; another process may take it first, then try again
			QTcpServer probe;
			if (probe.listen(QHostAddress::LocalHost, 0) == false)
			{
				return false;
			}
			m_port = probe.serverPort();
			probe.close();

			QStringList arguments{QString::number(m_port), QString::number(PatternWidth), QString::number(PatternHeight)};
			if (password.isEmpty() == false)
			{
				arguments.append(password);
			}
			m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
			m_process.start(program, arguments);
			if (m_process.waitForStarted(WaitTimeout) == false)
			{
				qWarning() << "could not start" << program;
				return false;
			}

			const bool listening = QTest::qWaitFor([this]() {
				return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
			}, WaitTimeout) && m_process.readLine().startsWith("listening on");
			if (listening)
			{
				return true;
			}
			m_process.waitForFinished(WaitTimeout);
		}

		return false;
	}

	quint16 port() const
	{
		return m_port;
	}

private:
	QProcess m_process;
	quint16 m_port{0};

};



// A client engine connected to the server and driven the way a relay drives it.
class EngineConnection
{
public:
	EngineConnection(quint16 port, const QByteArray& password) :
		m_engine(&m_socket, password)
	{
		m_socket.connectToHost(QHostAddress::LocalHost, port);
		m_engine.start();
		QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this]() {
			while (m_engine.read())
			{
			}
		});
	}

	bool waitForRunning()
	{
		return QTest::qWaitFor([this]() {
			return m_engine.state() == VncClientProtocol::State::Running || m_socket.state() == QAbstractSocket::UnconnectedState;
		}, WaitTimeout) && m_engine.state() == VncClientProtocol::State::Running;
	}

	VncClientProtocol& engine()
	{
		return m_engine;
	}

	QTcpSocket& socket()
	{
		return m_socket;
	}

private:
	QTcpSocket m_socket;
	VncClientProtocol m_engine;

};



bool componentsMatch(uint32_t value, const rfbPixelFormat& format, TestVncPattern::Rgb expected, int tolerance)
{
	const auto matches = [&](int shift, int maximum, uint8_t component) {
		const int actual = int((value >> shift) & uint32_t(maximum));
		const int wanted = (component * maximum + 127) / 255;
		return qAbs(actual - wanted) <= tolerance;
	};
	return matches(format.redShift, format.redMax, expected.red) &&
		   matches(format.greenShift, format.greenMax, expected.green) &&
		   matches(format.blueShift, format.blueMax, expected.blue);
}



uint32_t pixelAt(const uint8_t* data, int bytesPerPixel)
{
	switch (bytesPerPixel)
	{
	case 1: return *data;
	case 2: return qFromLittleEndian<quint16>(data);
	default: break;
	}
	return qFromLittleEndian<quint32>(data);
}



// The viewer side: LibVNCClient on its own thread, connected to the relay.
struct Viewer
{
	int bitsPerSample{8};
	int bytesPerPixel{4};
	QByteArray encodings;
	bool jpeg{false};
	quint16 port{0};

	std::atomic<bool> stop{false};
	std::atomic<bool> failed{false};
	std::atomic<bool> matched{false};
	std::atomic<int> updates{0};
	std::atomic<int> mismatchX{-1};
	std::atomic<int> mismatchY{-1};
	std::atomic<uint32_t> mismatchValue{0};
	std::thread thread;

	static void ignoreLog(const char*, ...)
	{
	}

	static void finishedUpdate(rfbClient* client)
	{
		auto* viewer = static_cast<Viewer*>(rfbClientGetClientData(client, reinterpret_cast<void*>(&finishedUpdate)));
		++viewer->updates;

		const auto& format = client->format;
		const int pixelSize = format.bitsPerPixel / 8;
		// a component of fewer bits may round either way when the server converts it
		const int tolerance = format.redMax == 255 ? 0 : 1;
		for (int y = 0; y < client->height; ++y)
		{
			for (int x = 0; x < client->width; ++x)
			{
				const auto* data = client->frameBuffer + (qint64(y) * client->width + x) * pixelSize;
				if (componentsMatch(pixelAt(data, pixelSize), format, TestVncPattern::pixel(x, y, PatternWidth), tolerance) == false)
				{
					viewer->mismatchX = x;
					viewer->mismatchY = y;
					viewer->mismatchValue = pixelAt(data, pixelSize);
					viewer->matched = false;
					return;
				}
			}
		}
		viewer->matched = true;
	}

	void run()
	{
		rfbClientLog = ignoreLog;
		rfbClientErr = ignoreLog;

		auto* client = rfbGetClient(bitsPerSample, 3, bytesPerPixel);
		client->appData.encodingsString = encodings.constData();
		client->appData.enableJPEG = jpeg ? TRUE : FALSE;
		client->appData.useRemoteCursor = TRUE;
		free(client->serverHost);
		client->serverHost = strdup("127.0.0.1");
		client->serverPort = port;
		client->FinishedFrameBufferUpdate = finishedUpdate;
		rfbClientSetClientData(client, reinterpret_cast<void*>(&finishedUpdate), this);

		int argc = 0;
		if (rfbInitClient(client, &argc, nullptr) == false)
		{
			// the library has freed the client
			failed = true;
			return;
		}

		while (stop == false)
		{
			const auto result = WaitForMessage(client, ViewerWaitMicroseconds);
			if (result < 0 || (result > 0 && HandleRFBServerMessage(client) == false))
			{
				failed = true;
				break;
			}
		}

		free(client->frameBuffer);
		free(client->rcSource);
		free(client->rcMask);
		client->frameBuffer = nullptr;
		client->rcSource = nullptr;
		client->rcMask = nullptr;
		rfbClientCleanup(client);
	}

	void start()
	{
		thread = std::thread([this]() { run(); });
	}

	~Viewer()
	{
		stop = true;
		if (thread.joinable())
		{
			thread.join();
		}
	}
};



// Between the viewer and the VNC server: a bare RFB server handshake towards the viewer, then whole
// client messages one way and the engine's whole server messages the other, as the computer's proxy does.
class Relay
{
public:
	explicit Relay(EngineConnection& upstream) :
		m_upstream(upstream)
	{
		m_listener.listen(QHostAddress::LocalHost, 0);
		QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [this]() { accept(); });
		QObject::connect(&m_upstream.socket(), &QTcpSocket::readyRead, &m_listener, [this]() { relayServerMessages(); });
		QObject::connect(&m_upstream.socket(), &QTcpSocket::disconnected, &m_listener, [this]() {
			fail(QStringLiteral("VNC server connection closed"));
		});
	}

	quint16 port() const
	{
		return m_listener.serverPort();
	}

	const QString& failure() const
	{
		return m_failure;
	}

	int relayedServerMessages() const
	{
		return m_relayedServerMessages;
	}

private:
	enum class Stage { Version, SecurityType, ClientInit, Relaying };

	void fail(const QString& reason)
	{
		if (m_failure.isEmpty())
		{
			m_failure = reason;
		}
	}

	void accept()
	{
		m_viewer = m_listener.nextPendingConnection();
		QObject::connect(m_viewer, &QTcpSocket::readyRead, &m_listener, [this]() { readFromViewer(); });
		m_viewer->write("RFB 003.008\n");
	}

	void readFromViewer()
	{
		while (true)
		{
			switch (m_stage)
			{
			case Stage::Version:
				if (m_viewer->bytesAvailable() < 12)
				{
					return;
				}
				m_viewer->read(12);
				m_viewer->write(QByteArray::fromHex("0101"));
				m_stage = Stage::SecurityType;
				break;

			case Stage::SecurityType:
				if (m_viewer->bytesAvailable() < 1)
				{
					return;
				}
				m_viewer->read(1);
				m_viewer->write(QByteArray(4, 0));
				m_stage = Stage::ClientInit;
				break;

			case Stage::ClientInit:
				if (m_viewer->bytesAvailable() < 1)
				{
					return;
				}
				m_viewer->read(1);
				m_viewer->write(m_upstream.engine().serverInitMessage());
				m_stage = Stage::Relaying;
				break;

			case Stage::Relaying:
				if (relayClientMessage() == false)
				{
					return;
				}
				break;
			}
		}
	}

	bool relayClientMessage()
	{
		const auto header = m_viewer->peek(8);
		if (header.isEmpty())
		{
			return false;
		}

		qint64 size = 0;
		switch (uint8_t(header.at(0)))
		{
		case 0: size = 20; break;
		case 2: size = header.size() < 4 ? -1 : 4 + 4 * qint64(qFromBigEndian<quint16>(header.constData() + 2)); break;
		case 3: size = 10; break;
		case 4: size = 8; break;
		case 5: size = 6; break;
		case 6: size = header.size() < 8 ? -1 : 8 + qint64(qFromBigEndian<quint32>(header.constData() + 4)); break;
		case 250: size = 4; break;
		default:
			fail(QStringLiteral("unknown client message %1").arg(uint8_t(header.at(0))));
			m_viewer->readAll();
			return false;
		}

		if (size < 0 || m_viewer->bytesAvailable() < size)
		{
			return false;
		}

		const auto message = m_viewer->read(size);
		if (message.at(0) == 0)
		{
			// later pixel data comes in the viewer's format
			rfbPixelFormat format{};
			memcpy(&format, message.constData() + 4, sizeof(format));
			format.redMax = qFromBigEndian(format.redMax);
			format.greenMax = qFromBigEndian(format.greenMax);
			format.blueMax = qFromBigEndian(format.blueMax);
			m_upstream.engine().setPixelFormat(format);
		}
		m_upstream.socket().write(message);
		return true;
	}

	void relayServerMessages()
	{
		if (m_stage != Stage::Relaying)
		{
			return;
		}

		while (m_upstream.engine().receiveMessage())
		{
			m_viewer->write(m_upstream.engine().lastMessage());
			++m_relayedServerMessages;
		}

		if (m_upstream.socket().isOpen() == false)
		{
			fail(QStringLiteral("the engine refused a server message"));
		}
	}

	EngineConnection& m_upstream;
	QTcpServer m_listener;
	QTcpSocket* m_viewer{nullptr};
	Stage m_stage{Stage::Version};
	QString m_failure;
	int m_relayedServerMessages{0};

};

}


class tst_VncClientRelay : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void reachesRunning_data()
	{
		QTest::addColumn<QString>("serverPassword");
		QTest::addColumn<QByteArray>("clientPassword");
		QTest::addColumn<bool>("succeeds");

		QTest::newRow("no password") << QString() << QByteArray() << true;
		QTest::newRow("password") << QStringLiteral("s3cr3t!") << QByteArray("s3cr3t!") << true;
		QTest::newRow("password of eight") << QStringLiteral("12345678") << QByteArray("12345678") << true;
		QTest::newRow("wrong password") << QStringLiteral("s3cr3t!") << QByteArray("guess") << false;
	}

	void reachesRunning()
	{
		QFETCH(QString, serverPassword);
		QFETCH(QByteArray, clientPassword);
		QFETCH(bool, succeeds);

		TestVncServer server;
		QVERIFY(server.start(serverPassword));

		EngineConnection connection(server.port(), clientPassword);
		if (succeeds == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, "authentication failed!");
		}
		QCOMPARE(connection.waitForRunning(), succeeds);
		if (succeeds == false)
		{
			QCOMPARE(connection.engine().state(), VncClientProtocol::State::SecurityResult);
			return;
		}

		const auto& serverInit = connection.engine().serverInitMessage();
		QCOMPARE(connection.engine().framebufferWidth(), PatternWidth);
		QCOMPARE(connection.engine().framebufferHeight(), PatternHeight);
		QCOMPARE(int(connection.engine().pixelFormat().bitsPerPixel), 32);
		QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));
		QCOMPARE(qFromBigEndian<quint32>(serverInit.constData() + 20), quint32(serverInit.size() - 24));
	}

	void rawUpdateCarriesPattern()
	{
		TestVncServer server;
		QVERIFY(server.start());
		EngineConnection connection(server.port(), {});
		QVERIFY(connection.waitForRunning());

		auto& engine = connection.engine();
		// with cursor shapes the server leaves the cursor out of the pixels
		engine.setEncodings({0, 0xFFFFFF11});
		QVERIFY(engine.sendEncodings());
		engine.requestFramebufferUpdate(false);

		// decode the rectangles of the relayed messages themselves
		const auto format = engine.pixelFormat();
		QVector<bool> covered(PatternWidth * PatternHeight, false);
		int coveredPixels = 0;
		QString mismatch;
		const bool complete = QTest::qWaitFor([&]() {
			while (engine.receiveMessage())
			{
				const auto& message = engine.lastMessage();
				if (message.at(0) != 0)
				{
					continue;
				}
				const auto* data = reinterpret_cast<const uint8_t*>(message.constData());
				qsizetype offset = 4;
				const int rectCount = qFromBigEndian<quint16>(data + 2);
				for (int i = 0; i < rectCount && offset + 12 <= message.size(); ++i)
				{
					const int x = qFromBigEndian<quint16>(data + offset);
					const int y = qFromBigEndian<quint16>(data + offset + 2);
					const int w = qFromBigEndian<quint16>(data + offset + 4);
					const int h = qFromBigEndian<quint16>(data + offset + 6);
					const auto encoding = qFromBigEndian<quint32>(data + offset + 8);
					offset += 12;
					if (encoding == 0xFFFFFF11)
					{
						offset += qsizetype(w) * h * 4 + qsizetype(h) * ((w + 7) / 8);
						continue;
					}
					if (encoding != 0)
					{
						mismatch = QStringLiteral("unexpected encoding %1").arg(encoding, 0, 16);
						break;
					}
					for (int row = 0; row < h; ++row)
					{
						for (int column = 0; column < w; ++column, offset += 4)
						{
							const auto expected = TestVncPattern::pixel(x + column, y + row, PatternWidth);
							if (componentsMatch(pixelAt(data + offset, 4), format, expected, 0) == false && mismatch.isEmpty())
							{
								mismatch = QStringLiteral("pixel %1,%2").arg(x + column).arg(y + row);
							}
							auto& seen = covered[(y + row) * PatternWidth + x + column];
							coveredPixels += seen ? 0 : 1;
							seen = true;
						}
					}
				}
				if (offset != message.size())
				{
					mismatch = QStringLiteral("message of %1 bytes ends at %2").arg(message.size()).arg(offset);
				}
			}
			return coveredPixels == PatternWidth * PatternHeight || connection.socket().isOpen() == false;
		}, WaitTimeout);

		QVERIFY(complete);
		QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
		QCOMPARE(coveredPixels, PatternWidth * PatternHeight);
	}

	void relayToViewer_data()
	{
		QTest::addColumn<QByteArray>("encodings");
		QTest::addColumn<int>("bitsPerSample");
		QTest::addColumn<int>("bytesPerPixel");
		// not exact: only decoding without losing step is checked
		QTest::addColumn<bool>("lossy");

		QTest::newRow("raw") << QByteArray("raw") << 8 << 4 << false;
		QTest::newRow("raw, 16 bits") << QByteArray("raw") << 5 << 2 << false;
		QTest::newRow("RRE") << QByteArray("rre") << 8 << 4 << false;
		QTest::newRow("RRE, 16 bits") << QByteArray("rre") << 5 << 2 << false;
		QTest::newRow("CoRRE") << QByteArray("corre") << 8 << 4 << false;
		QTest::newRow("hextile") << QByteArray("hextile") << 8 << 4 << false;
		QTest::newRow("hextile, 16 bits") << QByteArray("hextile") << 5 << 2 << false;
		QTest::newRow("zlib") << QByteArray("zlib") << 8 << 4 << false;
		QTest::newRow("tight") << QByteArray("tight") << 8 << 4 << false;
		QTest::newRow("tight, 16 bits") << QByteArray("tight") << 5 << 2 << false;
		QTest::newRow("tight with JPEG") << QByteArray("tight") << 8 << 4 << true;
		QTest::newRow("ZRLE") << QByteArray("zrle") << 8 << 4 << false;
		// the library pair gets ZRLE's partial tiles wrong at 16 bits even when connected directly
		QTest::newRow("ZRLE, 16 bits") << QByteArray("zrle") << 5 << 2 << true;
		QTest::newRow("ZYWRLE") << QByteArray("zywrle") << 8 << 4 << true;
		QTest::newRow("ultra") << QByteArray("ultra") << 8 << 4 << false;
		QTest::newRow("copy rect and hextile") << QByteArray("copyrect hextile") << 8 << 4 << false;
	}

	void relayToViewer()
	{
		QFETCH(QByteArray, encodings);
		QFETCH(int, bitsPerSample);
		QFETCH(int, bytesPerPixel);
		QFETCH(bool, lossy);

		TestVncServer server;
		QVERIFY(server.start());
		EngineConnection upstream(server.port(), {});
		QVERIFY(upstream.waitForRunning());

		Relay relay(upstream);
		Viewer viewer;
		viewer.bitsPerSample = bitsPerSample;
		viewer.bytesPerPixel = bytesPerPixel;
		viewer.encodings = encodings;
		viewer.jpeg = lossy && encodings == "tight";
		viewer.port = relay.port();
		viewer.start();

		// a lossy encoding cannot reproduce the pattern; the viewer decoding the update without losing
		// step is what counts then
		const bool done = QTest::qWaitFor([&]() {
			return (lossy ? viewer.updates >= 1 : bool(viewer.matched)) || viewer.failed || relay.failure().isEmpty() == false;
		}, WaitTimeout);
		QVERIFY2(done, qPrintable(QStringLiteral("%1 updates, first wrong pixel %2,%3: %4").arg(viewer.updates)
									 .arg(viewer.mismatchX).arg(viewer.mismatchY).arg(viewer.mismatchValue, 0, 16)));
		QVERIFY2(relay.failure().isEmpty(), qPrintable(relay.failure()));
		QVERIFY(viewer.failed == false);
		QVERIFY(relay.relayedServerMessages() > 0);
	}
};

QTEST_GUILESS_MAIN(tst_VncClientRelay)
#include "tst_VncClientRelay.moc"
