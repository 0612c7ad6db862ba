// The RFB client engine against scripted, partly hostile servers over loopback.
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <rfb/rfb.h>

#include "VncClientProtocol.h"

using State = VncClientProtocol::State;

namespace {

constexpr int WaitTimeout = 20000;
constexpr int TestFramebufferSize = 100;

QByteArray uint16BE(quint16 value)
{
	QByteArray bytes(2, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}



QByteArray uint32BE(quint32 value)
{
	QByteArray bytes(4, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}



// PIXEL_FORMAT on the wire.
QByteArray pixelFormat(int bitsPerPixel, int depth)
{
	if (bitsPerPixel == 16)
	{
		return QByteArray::fromHex("10") + char(depth) + QByteArray::fromHex("0001001F003F001F0B0500000000");
	}
	return char(bitsPerPixel) + QByteArray(1, char(depth)) + QByteArray::fromHex("000100FF00FF00FF100800000000");
}



QByteArray serverInit(int width, int height, const QByteArray& format, int nameLength)
{
	return uint16BE(quint16(width)) + uint16BE(quint16(height)) + format + uint32BE(quint32(nameLength)) +
		   QByteArray(nameLength, 'n');
}



QByteArray rect(int x, int y, int width, int height, quint32 encoding)
{
	return uint16BE(quint16(x)) + uint16BE(quint16(y)) + uint16BE(quint16(width)) + uint16BE(quint16(height)) +
		   uint32BE(encoding);
}



QByteArray update(int rectCount, const QByteArray& rects)
{
	return QByteArray::fromHex("0000") + uint16BE(quint16(rectCount)) + rects;
}



QByteArray manyRects(int count, const QByteArray& oneRect)
{
	QByteArray rects;
	for (int i = 0; i < count; ++i)
	{
		rects.append(oneRect);
	}
	return rects;
}



rfbPixelFormat hostPixelFormat16()
{
	rfbPixelFormat format{};
	format.bitsPerPixel = 16;
	format.depth = 16;
	format.trueColour = 1;
	format.redMax = 31;
	format.greenMax = 63;
	format.blueMax = 31;
	format.redShift = 11;
	format.greenShift = 5;
	return format;
}



QByteArray libraryResponse(const QByteArray& password, const QByteArray& challenge)
{
	auto bytes = challenge;
	auto passwordText = password;
	rfbEncryptBytes(reinterpret_cast<unsigned char*>(bytes.data()), passwordText.data());
	return bytes;
}



// A server's stream without a socket: the engine reads what was fed so far, its writes go nowhere.
class FeedDevice : public QIODevice
{
public:
	FeedDevice()
	{
		open(QIODevice::ReadWrite);
	}

	void feed(const QByteArray& data)
	{
		m_input.append(data);
	}

	bool isSequential() const override
	{
		return true;
	}

	qint64 bytesAvailable() const override
	{
		return QIODevice::bytesAvailable() + (m_input.size() - m_position);
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override
	{
		const auto count = qMin(maxSize, qint64(m_input.size() - m_position));
		memcpy(data, m_input.constData() + m_position, size_t(count));
		m_position += count;
		return count;
	}

	qint64 writeData(const char*, qint64 size) override
	{
		return size;
	}

private:
	QByteArray m_input;
	qsizetype m_position{0};
};

constexpr qsizetype MaximumByteByByteSize = 65536;



// Up to Running through security type None, on a fed stream.
bool runToWithoutSocket(VncClientProtocol& engine, FeedDevice& device, const QByteArray& serverInitMessage)
{
	engine.start();
	device.feed(QByteArrayLiteral("RFB 003.008\n") + QByteArray::fromHex("0101") + QByteArray(4, 0) + serverInitMessage);
	while (engine.read())
	{
	}
	return engine.state() == State::Running && device.bytesAvailable() == 0;
}



// The engine on one end of a loopback connection, a scripted server on the other.
class ScriptedServer
{
public:
	explicit ScriptedServer(const QByteArray& vncPassword = {}) :
		m_engine(&m_engineSocket, vncPassword)
	{
		m_listener.listen(QHostAddress::LocalHost, 0);
		m_engineSocket.connectToHost(QHostAddress::LocalHost, m_listener.serverPort());
		m_listener.waitForNewConnection(WaitTimeout);
		m_server = m_listener.nextPendingConnection();
		m_engineSocket.waitForConnected(WaitTimeout);
		QObject::connect(&m_engineSocket, &QTcpSocket::bytesWritten, &m_engineSocket, [this](qint64 bytes) { m_sentByEngine += bytes; });
	}

	bool isValid() const
	{
		return m_server != nullptr && m_engineSocket.state() == QAbstractSocket::ConnectedState;
	}

	// Sends and waits until all of it is available to the engine.
	bool send(const QByteArray& data)
	{
		const auto expected = m_engineSocket.bytesAvailable() + data.size();
		m_server->write(data);
		m_server->flush();
		return QTest::qWaitFor([&]() { return m_engineSocket.bytesAvailable() >= expected; }, WaitTimeout);
	}

	QByteArray receive(qint64 count)
	{
		if (QTest::qWaitFor([&]() { return m_server->bytesAvailable() >= count; }, WaitTimeout) == false)
		{
			return {};
		}
		const auto data = m_server->read(count);
		m_readFromEngine += data.size();
		return data;
	}

	// The server's last bytes, then its end of the connection; returns once the engine's socket holds
	// the bytes and knows that its peer has gone, so that what the engine writes next fails.
	bool sendAndClose(const QByteArray& data)
	{
		// a close with unread bytes is a reset, which Windows lets drop what the peer has not read yet
		m_engineSocket.flush();
		if (QTest::qWaitFor([&]() { return m_server->bytesAvailable() >= m_sentByEngine - m_readFromEngine; }, WaitTimeout) == false)
		{
			return false;
		}
		m_readFromEngine += m_server->readAll().size();
		const auto expected = m_engineSocket.bytesAvailable() + data.size();
		m_server->write(data);
		m_server->disconnectFromHost();
		return QTest::qWaitFor([&]() {
			return m_engineSocket.state() == QAbstractSocket::UnconnectedState && m_engineSocket.bytesAvailable() >= expected;
		}, WaitTimeout);
	}

	bool nothingReceived()
	{
		QCoreApplication::processEvents();
		return m_server->bytesAvailable() == 0;
	}

	// Up to Running through security type None.
	bool runTo(const QByteArray& serverInitMessage)
	{
		m_engine.start();
		if (send("RFB 003.008\n") == false || m_engine.read() == false || receive(12) != "RFB 003.008\n" ||
			send(QByteArray::fromHex("0101")) == false || m_engine.read() == false || receive(1) != QByteArray(1, 1) ||
			send(QByteArray(4, 0)) == false || m_engine.read() == false || receive(1) != QByteArray(1, 1) ||
			send(serverInitMessage) == false)
		{
			return false;
		}
		return m_engine.read() && m_engine.state() == State::Running;
	}

	VncClientProtocol& engine()
	{
		return m_engine;
	}

	QTcpSocket& engineSocket()
	{
		return m_engineSocket;
	}

private:
	QTcpServer m_listener;
	QTcpSocket m_engineSocket;
	QTcpSocket* m_server{nullptr};
	qint64 m_sentByEngine{0};
	qint64 m_readFromEngine{0};
	VncClientProtocol m_engine;

};



void expectCritical(const QString& log)
{
	QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(log)));
}



// What the engine writes, in the order of the connection's life.
enum class ClientWrite {
	VersionAnswer,
	SecurityTypeChoice,
	ChallengeResponse,
	ClientInit,
	PixelFormat,
	Encodings,
	UpdateRequest
};



QByteArray engineResponse(const QByteArray& password, const QByteArray& challenge)
{
	ScriptedServer server(password);
	server.engine().start();
	if (server.send("RFB 003.008\n") == false || server.engine().read() == false || server.receive(12).size() != 12 ||
		server.send(QByteArray::fromHex("0102")) == false || server.engine().read() == false ||
		server.receive(1) != QByteArray(1, 2) || server.send(challenge) == false || server.engine().read() == false)
	{
		return {};
	}
	return server.receive(16);
}

}

Q_DECLARE_METATYPE(ClientWrite)


class tst_VncClientProtocol : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void protocolVersion_data()
	{
		QTest::addColumn<QByteArray>("serverVersion");
		QTest::addColumn<bool>("accepted");

		QTest::newRow("3.8") << QByteArray("RFB 003.008\n") << true;
		QTest::newRow("3.7") << QByteArray("RFB 003.007\n") << true;
		QTest::newRow("3.889") << QByteArray("RFB 003.889\n") << true;
		QTest::newRow("3.3") << QByteArray("RFB 003.003\n") << false;
		QTest::newRow("4.0") << QByteArray("RFB 004.000\n") << false;
		QTest::newRow("garbage") << QByteArray("SSH-2.0-xyz\n") << false;
	}

	void protocolVersion()
	{
		QFETCH(QByteArray, serverVersion);
		QFETCH(bool, accepted);

		ScriptedServer server;
		QVERIFY(server.isValid());
		server.engine().start();
		QCOMPARE(server.engine().state(), State::Protocol);

		QVERIFY(server.send(serverVersion.left(11)));
		QCOMPARE(server.engine().read(), false);
		QCOMPARE(server.engineSocket().bytesAvailable(), 11);

		if (accepted == false)
		{
			expectCritical(QStringLiteral("invalid protocol version"));
		}
		QVERIFY(server.send(serverVersion.mid(11)));
		QCOMPARE(server.engine().read(), accepted);

		if (accepted)
		{
			QCOMPARE(server.receive(12), serverVersion);
			QCOMPARE(server.engine().state(), State::SecurityTypes);
		}
		else
		{
			QCOMPARE(server.engineSocket().isOpen(), false);
			QCOMPARE(server.engine().state(), State::Protocol);
		}
	}

	void securityTypes_data()
	{
		QTest::addColumn<QByteArray>("types");
		QTest::addColumn<int>("chosen");
		QTest::addColumn<State>("nextState");
		QTest::addColumn<QString>("log");

		QTest::newRow("None and VNC") << QByteArray::fromHex("020102") << 2 << State::SecurityChallenge << QString();
		QTest::newRow("VNC and None") << QByteArray::fromHex("020201") << 2 << State::SecurityChallenge << QString();
		QTest::newRow("None only") << QByteArray::fromHex("0101") << 1 << State::SecurityResult << QString();
		QTest::newRow("VNC among unknown") << QByteArray::fromHex("0310021E") << 2 << State::SecurityChallenge << QString();
		QTest::newRow("list incomplete") << QByteArray::fromHex("0201") << 0 << State::SecurityTypes << QString();
		QTest::newRow("Tight only") << QByteArray::fromHex("0110") << -1 << State::SecurityTypes << "unsupported security types!";
		QTest::newRow("none offered") << QByteArray::fromHex("00") << -1 << State::SecurityTypes
									  << "invalid number of security types received!";
	}

	void securityTypes()
	{
		QFETCH(QByteArray, types);
		QFETCH(int, chosen);
		QFETCH(State, nextState);
		QFETCH(QString, log);

		ScriptedServer server;
		QVERIFY(server.isValid());
		server.engine().start();
		QVERIFY(server.send("RFB 003.008\n"));
		QVERIFY(server.engine().read());
		QCOMPARE(server.receive(12), QByteArray("RFB 003.008\n"));

		if (log.isEmpty() == false)
		{
			expectCritical(log);
		}
		QVERIFY(server.send(types));
		QCOMPARE(server.engine().read(), chosen > 0);
		QCOMPARE(server.engine().state(), nextState);

		if (chosen > 0)
		{
			QCOMPARE(server.receive(1), QByteArray(1, char(chosen)));
		}
		else if (chosen == 0)
		{
			QCOMPARE(server.engineSocket().bytesAvailable(), types.size());
			QVERIFY(server.nothingReceived());
		}
		else
		{
			QCOMPARE(server.engineSocket().isOpen(), false);
		}
	}

	void challengeResponse_data()
	{
		QTest::addColumn<QByteArray>("password");
		QTest::addColumn<QByteArray>("challenge");

		QTest::newRow("short password") << QByteArray("pass") << QByteArray::fromHex("8899AABBCCDDEEFF0011223344556677");
		QTest::newRow("eight bytes") << QByteArray("8letters") << QByteArray::fromHex("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
		QTest::newRow("longer than eight") << QByteArray("a much longer password") << QByteArray(16, char(0x3C));
	}

	void challengeResponse()
	{
		QFETCH(QByteArray, password);
		QFETCH(QByteArray, challenge);

		ScriptedServer server(password);
		QVERIFY(server.isValid());
		server.engine().start();
		QVERIFY(server.send("RFB 003.008\n"));
		QVERIFY(server.engine().read());
		QVERIFY(server.send(QByteArray::fromHex("0102")));
		QVERIFY(server.engine().read());

		QVERIFY(server.send(challenge.left(15)));
		QCOMPARE(server.engine().read(), false);
		QVERIFY(server.send(challenge.mid(15)));
		QVERIFY(server.engine().read());
		QCOMPARE(server.engine().state(), State::SecurityResult);

		QCOMPARE(server.receive(12 + 1), QByteArray("RFB 003.008\n\x02"));
		QCOMPARE(server.receive(16).toHex(), libraryResponse(password, challenge).toHex());
	}

	void challengeResponseUsesFirstEightBytes()
	{
		const auto challenge = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
		const auto password = QByteArrayLiteral("Secret12");
		const auto response = engineResponse(password, challenge);
		QCOMPARE(response.size(), 16);

		// padded with zero bytes, cut after the eighth
		QCOMPARE(engineResponse("abc", challenge), engineResponse(QByteArray("abc\0\0\0\0\0", 8), challenge));
		QCOMPARE(engineResponse(password + "tail", challenge), response);
		auto topBitChanged = password;
		topBitChanged[0] = char(topBitChanged.at(0) ^ 0x80);
		QCOMPARE(engineResponse(topBitChanged, challenge), response);

		// the top bit of each byte becomes a DES parity bit once reversed, so only the others count
		for (int i = 0; i < 8; ++i)
		{
			auto changed = password;
			changed[i] = char(changed.at(i) ^ (1 << (i % 7)));
			QVERIFY2(engineResponse(changed, challenge) != response, qPrintable(QStringLiteral("byte %1").arg(i)));
		}

		// the halves are encrypted separately
		const auto equalHalves = engineResponse(password, QByteArray(8, 'h') + QByteArray(8, 'h'));
		QCOMPARE(equalHalves.left(8), equalHalves.mid(8));
	}

	void securityResult_data()
	{
		QTest::addColumn<QByteArray>("result");
		QTest::addColumn<bool>("accepted");

		QTest::newRow("ok") << QByteArray(4, 0) << true;
		QTest::newRow("failed") << QByteArray::fromHex("00000001") << false;
		QTest::newRow("failed, high byte") << QByteArray::fromHex("01000000") << false;
	}

	void securityResult()
	{
		QFETCH(QByteArray, result);
		QFETCH(bool, accepted);

		ScriptedServer server;
		QVERIFY(server.isValid());
		server.engine().start();
		QVERIFY(server.send("RFB 003.008\n"));
		QVERIFY(server.engine().read());
		QVERIFY(server.send(QByteArray::fromHex("0101")));
		QVERIFY(server.engine().read());
		QCOMPARE(server.receive(13), QByteArray("RFB 003.008\n\x01"));

		QVERIFY(server.send(result.left(3)));
		QCOMPARE(server.engine().read(), false);

		if (accepted == false)
		{
			expectCritical(QStringLiteral("authentication failed!"));
		}
		QVERIFY(server.send(result.mid(3)));
		QCOMPARE(server.engine().read(), accepted);

		if (accepted)
		{
			// ClientInit with the shared flag
			QCOMPARE(server.receive(1), QByteArray(1, 1));
			QCOMPARE(server.engine().state(), State::FramebufferInit);
		}
		else
		{
			QCOMPARE(server.engineSocket().isOpen(), false);
			QCOMPARE(server.engine().state(), State::SecurityResult);
		}
	}

	void serverInitMessage_data()
	{
		QTest::addColumn<QByteArray>("message");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("log");

		const auto format = pixelFormat(32, 24);
		QTest::newRow("typical") << serverInit(1024, 768, format, 4) << true << QString();
		QTest::newRow("no name") << serverInit(1, 1, format, 0) << true << QString();
		QTest::newRow("16384 wide") << serverInit(16384, 16384, format, 4) << true << QString();
		QTest::newRow("16385 wide") << serverInit(16385, 10, format, 4) << false << "invalid framebuffer size 16385 10";
		QTest::newRow("16385 high") << serverInit(10, 16385, format, 4) << false << "invalid framebuffer size 10 16385";
		QTest::newRow("zero wide") << serverInit(0, 10, format, 4) << false << "invalid framebuffer size 0 10";
		QTest::newRow("8 bits") << serverInit(64, 64, pixelFormat(8, 8), 4) << true << QString();
		QTest::newRow("16 bits") << serverInit(64, 64, pixelFormat(16, 16), 4) << true << QString();
		QTest::newRow("24 bits") << serverInit(64, 64, pixelFormat(24, 24), 4) << false << "invalid server pixel format 24 24";
		QTest::newRow("depth 0") << serverInit(64, 64, pixelFormat(32, 0), 4) << false << "invalid server pixel format 32 0";
		QTest::newRow("depth above bits") << serverInit(64, 64, pixelFormat(16, 24), 4) << false << "invalid server pixel format 16 24";
		QTest::newRow("name of 255") << serverInit(64, 64, format, 255) << true << QString();
		QTest::newRow("name of 256") << serverInit(64, 64, format, 256) << false << "size of desktop name > 255!";
		QTest::newRow("name of 4 GiB") << serverInit(64, 64, format, -1) << false << "size of desktop name > 255!";
	}

	void serverInitMessage()
	{
		QFETCH(QByteArray, message);
		QFETCH(bool, accepted);
		QFETCH(QString, log);

		ScriptedServer server;
		QVERIFY(server.isValid());
		server.engine().start();
		QVERIFY(server.send("RFB 003.008\n"));
		QVERIFY(server.engine().read());
		QVERIFY(server.send(QByteArray::fromHex("0101")));
		QVERIFY(server.engine().read());
		QVERIFY(server.send(QByteArray(4, 0)));
		QVERIFY(server.engine().read());

		if (accepted)
		{
			QVERIFY(server.send(message.left(message.size() - 1)));
			QCOMPARE(server.engine().read(), false);
			QCOMPARE(server.engineSocket().bytesAvailable(), message.size() - 1);
			QVERIFY(server.send(message.right(1)));
			QVERIFY(server.engine().read());
			QCOMPARE(server.engine().state(), State::Running);
			QCOMPARE(server.engine().serverInitMessage(), message);
			QCOMPARE(server.engine().framebufferWidth(), qFromBigEndian<quint16>(message.constData()));
			QCOMPARE(server.engine().framebufferHeight(), qFromBigEndian<quint16>(message.constData() + 2));
			QCOMPARE(int(server.engine().pixelFormat().bitsPerPixel), int(message.at(4)));
			QCOMPARE(server.engineSocket().bytesAvailable(), 0);
		}
		else
		{
			expectCritical(log);
			QVERIFY(server.send(message));
			QCOMPARE(server.engine().read(), false);
			QCOMPARE(server.engineSocket().isOpen(), false);
			QVERIFY(server.engine().serverInitMessage().isEmpty());
			QCOMPARE(server.engine().state(), State::FramebufferInit);
		}
	}

	void serverMessage_data()
	{
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<int>("bitsPerPixel");
		QTest::addColumn<int>("framebufferSize");
		// > 0: size of the complete message at the start of data; 0: incomplete; -1: refused
		QTest::addColumn<int>("messageSize");
		QTest::addColumn<QString>("log");

		const int fb = TestFramebufferSize;
		const auto add = [](const char* name, const QByteArray& data, int messageSize, const QString& log = {},
							int bitsPerPixel = 32, int framebufferSize = TestFramebufferSize) {
			QTest::newRow(name) << data << bitsPerPixel << framebufferSize << messageSize << log;
		};
		const auto complete = [&add](const char* name, const QByteArray& data, int bitsPerPixel = 32) {
			add(name, data, int(data.size()), {}, bitsPerPixel);
		};
		const auto refused = [&add](const char* name, const QByteArray& data, const QString& log, int framebufferSize = TestFramebufferSize) {
			add(name, data, -1, log, 32, framebufferSize);
		};

		// messages other than updates
		complete("bell", QByteArray::fromHex("02"));
		complete("colour map of two", QByteArray::fromHex("010000000002") + QByteArray(12, 'c'));
		complete("cut text", QByteArray::fromHex("03000000") + uint32BE(5) + "hello");
		complete("resize", QByteArray::fromHex("0400") + uint16BE(200) + uint16BE(150));
		complete("xvp", QByteArray::fromHex("FA000102"));
		add("bell then more", QByteArray::fromHex("0202"), 1);
		refused("cut text over the limit", QByteArray::fromHex("03000000") + uint32BE(0x3FFFFF9),
				QStringLiteral("server cut text message too large 67108857"));
		refused("cut text of negative length", QByteArray::fromHex("03000000") + uint32BE(0xFFFFFFFF),
				QStringLiteral("server cut text message too large"));
		refused("resize to zero", QByteArray::fromHex("0400") + uint16BE(0) + uint16BE(100),
				QStringLiteral("invalid resized framebuffer size 0 100"));
		refused("resize too large", QByteArray::fromHex("0400") + uint16BE(100) + uint16BE(16385),
				QStringLiteral("invalid resized framebuffer size 100 16385"));
		refused("unknown type", QByteArray::fromHex("07000000"), QStringLiteral("received unknown message type 7"));
		refused("feature message type", QByteArray::fromHex("2900000000"), QStringLiteral("received unknown message type 41"));

		// rectangle counts
		complete("no rectangles", update(0, {}));
		complete("16384 empty rectangles", update(16384, manyRects(16384, rect(0, 0, 0, 0, 0))));
		refused("16385 rectangles", update(16385, manyRects(2, rect(0, 0, 0, 0, 0))),
				QStringLiteral("too many rectangles in framebuffer update 16385"));
		refused("65534 rectangles", update(65534, {}), QStringLiteral("too many rectangles in framebuffer update 65534"));
		add("65535 rectangles ended by LastRect",
			update(65535, rect(0, 0, 1, 1, 0) + QByteArray(4, 'p') + rect(0, 0, 0, 0, 0xFFFFFF20)) + QByteArray::fromHex("02"),
			4 + 12 + 4 + 12);
		add("LastRect before the count", update(3, rect(0, 0, 0, 0, 0xFFFFFF20)) + QByteArray::fromHex("02"), 4 + 12);

		// bounds
		refused("rectangle past the right edge", update(1, rect(fb - 1, 0, 2, 1, 0)),
				QStringLiteral("framebuffer update rectangle outside framebuffer"));
		refused("rectangle past the bottom edge", update(1, rect(0, 65535, 1, 2, 0)),
				QStringLiteral("framebuffer update rectangle outside framebuffer"));
		refused("cursor past the edge", update(1, rect(fb, fb, 2, 2, 0xFFFFFF11)),
				QStringLiteral("framebuffer update rectangle outside framebuffer"));
		complete("pointer position outside", update(1, rect(fb + 10, fb + 10, 5000, 5000, 0xFFFFFF18)));
		complete("new size outside", update(1, rect(0, 0, 2 * fb, 2 * fb, 0xFFFFFF21)));
		complete("keyboard LEDs outside", update(1, rect(3, 0, 65535, 65535, 0xFFFE0000)));

		// plain encodings
		complete("raw", update(1, rect(1, 2, 3, 2, 0) + QByteArray(3 * 2 * 4, 'p')));
		complete("raw at 16 bits", update(1, rect(1, 2, 3, 2, 0) + QByteArray(3 * 2 * 2, 'p')), 16);
		complete("copy rect", update(1, rect(10, 10, 5, 5, 1) + uint16BE(0) + uint16BE(0)));
		complete("two rectangles", update(2, rect(0, 0, 2, 1, 0) + QByteArray(8, 'a') + rect(0, 1, 1, 1, 0) + QByteArray(4, 'b')));
		refused("raw beyond the message limit", update(1, rect(0, 0, 16384, 16384, 0)),
				QStringLiteral("raw rectangle too large"), 16384);
		complete("RRE", update(1, rect(0, 0, 10, 10, 2) + uint32BE(2) + QByteArray(4 + 2 * (4 + 8), 'r')));
		complete("RRE at 16 bits", update(1, rect(0, 0, 10, 10, 2) + uint32BE(1) + QByteArray(2 + (2 + 8), 'r')), 16);
		refused("RRE with too many subrectangles", update(1, rect(0, 0, 10, 10, 2) + uint32BE(0x00FFFFFF)),
				QStringLiteral("too many subrectangles"));
		refused("RRE with 4 billion subrectangles", update(1, rect(0, 0, 10, 10, 2) + uint32BE(0xFFFFFFFF)),
				QStringLiteral("too many subrectangles"));
		complete("CoRRE", update(1, rect(0, 0, 10, 10, 4) + uint32BE(3) + QByteArray(4 + 3 * (4 + 4), 'r')));
		complete("zlib", update(1, rect(0, 0, 10, 10, 6) + uint32BE(5) + "zzzzz"));
		complete("ultra", update(1, rect(0, 0, 10, 10, 9) + uint32BE(3) + "uuu"));
		complete("ultra zip", update(1, rect(0, 0, 10, 10, 0xFFFF0009) + uint32BE(0)));
		complete("ZRLE", update(1, rect(0, 0, 10, 10, 16) + uint32BE(4) + "zrle"));
		complete("ZYWRLE", update(1, rect(0, 0, 10, 10, 17) + uint32BE(4) + "zywr"));
		refused("zlib data at the message limit", update(1, rect(0, 0, 10, 10, 6) + uint32BE(0x4000000)),
				QStringLiteral("compressed rectangle data too large 67108864"));
		refused("ZRLE data of 4 GiB", update(1, rect(0, 0, 10, 10, 16) + uint32BE(0xFFFFFFFF)),
				QStringLiteral("compressed rectangle data too large"));
		refused("encoding 3", update(1, rect(0, 0, 1, 1, 3)), QStringLiteral("Unsupported rect encoding 3"));
		refused("encoding 8", update(1, rect(0, 0, 1, 1, 8)), QStringLiteral("Unsupported rect encoding 8"));
		refused("encoding TightPng", update(1, rect(0, 0, 1, 1, 0xFFFFFEFC)), QStringLiteral("Unsupported rect encoding fffffefc"));

		// hextile: a 20x20 rectangle has tiles of 16x16, 4x16, 16x4 and 4x4
		complete("hextile", update(1, rect(0, 0, 20, 20, 5) +
									   QByteArray::fromHex("01") + QByteArray(16 * 16 * 4, 'r') +
									   QByteArray::fromHex("0E") + QByteArray(4, 'b') + QByteArray(4, 'f') + QByteArray::fromHex("02") + QByteArray(2 * 2, 's') +
									   QByteArray::fromHex("18") + QByteArray::fromHex("01") + QByteArray(4 + 2, 's') +
									   QByteArray::fromHex("00")));
		complete("hextile raw bit wins", update(1, rect(0, 0, 4, 4, 5) + QByteArray::fromHex("1F") + QByteArray(4 * 4 * 4, 'r')));
		complete("hextile at 16 bits", update(1, rect(0, 0, 16, 16, 5) + QByteArray::fromHex("1A") + QByteArray(2, 'b') +
												 QByteArray::fromHex("02") + QByteArray(2 * (2 + 2), 's')), 16);

		// tight, with 3-byte pixels at 32 bits / depth 24 / maxima 255
		complete("tight fill", update(1, rect(0, 0, 10, 10, 7) + QByteArray::fromHex("80") + "rgb"));
		complete("tight fill at 16 bits", update(1, rect(0, 0, 10, 10, 7) + QByteArray::fromHex("80") + "rg"), 16);
		complete("tight 1x2 uncompressed", update(1, rect(0, 0, 1, 2, 7) + QByteArray::fromHex("00") + QByteArray(6, 'd')));
		complete("tight 2x2 with length", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("00") + QByteArray::fromHex("05") + "12345"));
		complete("tight 2x2 at 16 bits", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("00") + QByteArray(8, 'd')), 16);
		complete("tight two-byte length", update(1, rect(0, 0, 50, 50, 7) + QByteArray::fromHex("10") + QByteArray::fromHex("8101") + QByteArray(129, 'z')));
		complete("tight three-byte length", update(1, rect(0, 0, 100, 100, 7) + QByteArray::fromHex("20") + QByteArray::fromHex("808001") + QByteArray(16384, 'z')));
		complete("tight copy filter", update(1, rect(0, 0, 1, 2, 7) + QByteArray::fromHex("4000") + QByteArray(6, 'd')));
		complete("tight gradient filter", update(1, rect(0, 0, 4, 4, 7) + QByteArray::fromHex("4002") + QByteArray::fromHex("03") + "abc"));
		complete("tight two colours", update(1, rect(0, 0, 8, 8, 7) + QByteArray::fromHex("4001") + QByteArray::fromHex("01") + QByteArray(2 * 3, 'p') + QByteArray(8, 'i')));
		complete("tight 16 colours", update(1, rect(0, 0, 3, 3, 7) + QByteArray::fromHex("4001") + QByteArray::fromHex("0F") + QByteArray(16 * 3, 'p') + QByteArray(9, 'i')));
		complete("tight jpeg", update(1, rect(0, 0, 10, 10, 7) + QByteArray::fromHex("90") + QByteArray::fromHex("8101") + QByteArray(129, 'j')));
		complete("tight without zlib", update(1, rect(0, 0, 4, 4, 7) + QByteArray::fromHex("A0") + QByteArray(4 * 4 * 3, 'd')));
		complete("tight without zlib, filtered", update(1, rect(0, 0, 8, 2, 7) + QByteArray::fromHex("E001") + QByteArray::fromHex("01") + QByteArray(2 * 3, 'p') + QByteArray(2, 'i')));
		complete("tight stream resets", update(1, rect(0, 0, 1, 1, 7) + QByteArray::fromHex("0F") + QByteArray(3, 'd')));
		refused("tight subencoding C", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("C0")), QStringLiteral("bad subencoding value received"));
		refused("tight subencoding D", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("D0")), QStringLiteral("bad subencoding value received"));
		refused("tight filter 3", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("4003")), QStringLiteral("invalid filter ID 3"));
		refused("tight palette of one", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("400100")), QStringLiteral("invalid palette size received"));
		refused("tight zero length", update(1, rect(0, 0, 2, 2, 7) + QByteArray::fromHex("0000")), QStringLiteral("bad compressed length received"));
		refused("tight without zlib too large", update(1, rect(0, 0, 16384, 16384, 7) + QByteArray::fromHex("A0")),
				QStringLiteral("tight rectangle too large"), 16384);

		// pseudo-encodings
		complete("supported messages", update(1, rect(0, 0, 0, 0, 0xFFFE0001) + QByteArray(64, 'm')));
		complete("supported encodings", update(1, rect(0, 0, 12, 0, 0xFFFE0002) + QByteArray(12, 'e')));
		complete("server identity", update(1, rect(0, 0, 300, 0, 0xFFFE0003) + QByteArray(300, 'i')));
		complete("extended desktop size", update(1, rect(0, 0, fb, fb, 0xFFFFFECC) + QByteArray::fromHex("02000000") + QByteArray(2 * 16, 's')));
		complete("X cursor", update(1, rect(0, 0, 12, 10, 0xFFFFFF10) + QByteArray(6 + 2 * 10 * 2, 'c')));
		complete("empty X cursor", update(1, rect(0, 0, 0, 0, 0xFFFFFF10)));
		complete("rich cursor", update(1, rect(0, 0, 12, 10, 0xFFFFFF11) + QByteArray(12 * 10 * 4 + 10 * 2, 'c')));
		complete("rich cursor at 16 bits", update(1, rect(0, 0, 9, 2, 0xFFFFFF11) + QByteArray(9 * 2 * 2 + 2 * 2, 'c')), 16);
		refused("rich cursor beyond the message limit", update(1, rect(0, 0, 16384, 16384, 0xFFFFFF11)),
				QStringLiteral("cursor shape too large"), 16384);
	}

	void serverMessage()
	{
		QFETCH(QByteArray, data);
		QFETCH(int, bitsPerPixel);
		QFETCH(int, framebufferSize);
		QFETCH(int, messageSize);
		QFETCH(QString, log);

		ScriptedServer server;
		QVERIFY(server.isValid());
		QVERIFY(server.runTo(serverInit(framebufferSize, framebufferSize, pixelFormat(32, 24), 0)));
		if (bitsPerPixel == 16)
		{
			server.engine().setPixelFormat(hostPixelFormat16());
		}

		if (messageSize < 0)
		{
			expectCritical(log);
			QVERIFY(server.send(data));
			QCOMPARE(server.engine().receiveMessage(), false);
			QCOMPARE(server.engineSocket().isOpen(), false);
			return;
		}

		// one byte short of the end: nothing is delivered, nothing is closed; only an update is taken as
		// far as it goes, the other messages wait whole in the socket
		QVERIFY(server.send(data.left(messageSize - 1)));
		QCOMPARE(server.engine().receiveMessage(), false);
		if (data.at(0) != 0)
		{
			QCOMPARE(server.engineSocket().bytesAvailable(), messageSize - 1);
		}
		QVERIFY(server.engineSocket().isOpen());

		QVERIFY(server.send(data.mid(messageSize - 1)));
		QVERIFY(server.engine().receiveMessage());
		QCOMPARE(server.engine().lastMessage().toHex(), data.left(messageSize).toHex());
		QCOMPARE(server.engineSocket().bytesAvailable(), data.size() - messageSize);
		QVERIFY(server.engine().isAtMessageBoundary());
		QVERIFY(server.engineSocket().isOpen());
	}

	// The same messages arriving one byte at a time, each byte a read of its own: the engine takes an
	// update part by part and goes on where it stopped, so every split must end in the same message, or
	// in the same refusal. Kept as the demo server keeps messages, and only passed over as the proxy does.
	void serverMessageByteByByte_data()
	{
		serverMessage_data();
	}

	void serverMessageByteByByte()
	{
		QFETCH(QByteArray, data);
		QFETCH(int, bitsPerPixel);
		QFETCH(int, framebufferSize);
		QFETCH(int, messageSize);
		QFETCH(QString, log);

		// every split of the largest rows would take minutes; their parts are those of the smaller ones
		if (data.size() > MaximumByteByByteSize)
		{
			QSKIP("a message of this size is split in larger pieces by updateArrivingInPieces");
		}

		for (const bool kept : {true, false})
		{
			FeedDevice device;
			VncClientProtocol engine(&device, {});
			engine.setLastMessageKept(kept);
			QVERIFY(runToWithoutSocket(engine, device, serverInit(framebufferSize, framebufferSize, pixelFormat(32, 24), 0)));
			if (bitsPerPixel == 16)
			{
				engine.setPixelFormat(hostPixelFormat16());
			}

			if (messageSize < 0)
			{
				expectCritical(log);
			}

			qsizetype fed = 0;
			bool received = false;
			while (fed < data.size() && device.isOpen() && received == false)
			{
				device.feed(data.mid(fed++, 1));
				received = engine.receiveMessage();
			}

			if (messageSize < 0)
			{
				QCOMPARE(received, false);
				QCOMPARE(device.isOpen(), false);
				continue;
			}

			QVERIFY(received);
			QCOMPARE(fed, qsizetype(messageSize));
			QCOMPARE(engine.lastMessage().toHex(), kept ? data.left(messageSize).toHex() : QByteArray());
			QVERIFY(engine.isAtMessageBoundary());
			QVERIFY(device.isOpen());
		}
	}

	// A server that changes its screen size announces it in a rectangle; what follows is checked
	// against the new size, and a request for a whole update asks for the new size.
	void framebufferSizeFollowsResize_data()
	{
		QTest::addColumn<QByteArrayList>("messages");
		// the last message is refused with this log line; empty: every message is read
		QTest::addColumn<QString>("log");
		QTest::addColumn<QSize>("size");

		const QByteArray pixel(4, 'p');
		const auto extendedSize = [](int width, int height) {
			return rect(0, 0, width, height, 0xFFFFFECC) + QByteArray::fromHex("01000000") + QByteArray(16, 's');
		};

		QTest::newRow("new size, then an update in it")
			<< QByteArrayList{update(1, rect(0, 0, 200, 150, 0xFFFFFF21)), update(1, rect(199, 149, 1, 1, 0) + pixel)}
			<< QString() << QSize(200, 150);
		QTest::newRow("extended desktop size grows, then an update in it")
			<< QByteArrayList{update(1, extendedSize(200, 150)), update(1, rect(150, 100, 50, 50, 0) + QByteArray(50 * 50 * 4, 'p'))}
			<< QString() << QSize(200, 150);
		QTest::newRow("new size and a rectangle in it in one update")
			<< QByteArrayList{update(2, rect(0, 0, 200, 150, 0xFFFFFF21) + rect(199, 149, 1, 1, 0) + pixel)}
			<< QString() << QSize(200, 150);
		QTest::newRow("extended desktop size shrinks")
			<< QByteArrayList{update(1, extendedSize(50, 40)), update(1, rect(49, 39, 1, 1, 0) + pixel)}
			<< QString() << QSize(50, 40);
		QTest::newRow("rectangle beyond the shrunk size")
			<< QByteArrayList{update(1, rect(0, 0, 50, 40, 0xFFFFFF21)), update(1, rect(45, 0, 10, 10, 0))}
			<< QStringLiteral("framebuffer update rectangle outside framebuffer") << QSize(50, 40);
		QTest::newRow("rectangle beyond the new size in the same update")
			<< QByteArrayList{update(2, rect(0, 0, 50, 40, 0xFFFFFF21) + rect(0, 35, 10, 10, 0))}
			<< QStringLiteral("framebuffer update rectangle outside framebuffer") << QSize(TestFramebufferSize, TestFramebufferSize);
		QTest::newRow("new size without width")
			<< QByteArrayList{update(1, rect(0, 0, 0, 150, 0xFFFFFF21))}
			<< QStringLiteral("invalid resized framebuffer size 0 150") << QSize(TestFramebufferSize, TestFramebufferSize);
		QTest::newRow("extended desktop size too high")
			<< QByteArrayList{update(1, extendedSize(100, 16385))}
			<< QStringLiteral("invalid resized framebuffer size 100 16385") << QSize(TestFramebufferSize, TestFramebufferSize);
	}

	void framebufferSizeFollowsResize()
	{
		QFETCH(QByteArrayList, messages);
		QFETCH(QString, log);
		QFETCH(QSize, size);

		ScriptedServer server;
		QVERIFY(server.isValid());
		QVERIFY(server.runTo(serverInit(TestFramebufferSize, TestFramebufferSize, pixelFormat(32, 24), 0)));

		const auto refusedIndex = log.isEmpty() ? messages.size() : messages.size() - 1;
		for (int i = 0; i < refusedIndex; ++i)
		{
			const auto& message = messages.at(i);
			const QSize before(server.engine().framebufferWidth(), server.engine().framebufferHeight());

			// a size is taken only from a complete message
			QVERIFY(server.send(message.left(message.size() - 1)));
			QCOMPARE(server.engine().receiveMessage(), false);
			QCOMPARE(QSize(server.engine().framebufferWidth(), server.engine().framebufferHeight()), before);

			QVERIFY(server.send(message.right(1)));
			QVERIFY(server.engine().receiveMessage());
			QCOMPARE(server.engine().lastMessage().toHex(), message.toHex());
		}

		if (log.isEmpty() == false)
		{
			expectCritical(log);
			QVERIFY(server.send(messages.last()));
			QCOMPARE(server.engine().receiveMessage(), false);
			QCOMPARE(server.engineSocket().isOpen(), false);
		}

		QCOMPARE(QSize(server.engine().framebufferWidth(), server.engine().framebufferHeight()), size);

		if (log.isEmpty())
		{
			server.engine().requestFramebufferUpdate(false);
			QCOMPARE(server.receive(10).toHex(), (QByteArray::fromHex("030000000000") + uint16BE(quint16(size.width())) +
												  uint16BE(quint16(size.height()))).toHex());
		}
	}

	void largeMessages_data()
	{
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<bool>("complete");
		QTest::addColumn<QString>("log");

		const auto longestText = QByteArray::fromHex("03000000") + uint32BE(0x3FFFFF8) + QByteArray(0x3FFFFF8, 't');
		QTest::newRow("longest cut text") << longestText << true << QString();
		QTest::newRow("more than 64 MiB waiting") << longestText + QByteArray::fromHex("02") << false << "Message too big or invalid";
	}

	void largeMessages()
	{
		QFETCH(QByteArray, data);
		QFETCH(bool, complete);
		QFETCH(QString, log);

		ScriptedServer server;
		QVERIFY(server.isValid());
		QVERIFY(server.runTo(serverInit(TestFramebufferSize, TestFramebufferSize, pixelFormat(32, 24), 0)));

		if (complete == false)
		{
			expectCritical(log);
		}
		QVERIFY(server.send(data));
		QCOMPARE(server.engine().receiveMessage(), complete);
		QCOMPARE(server.engineSocket().isOpen(), complete);
		if (complete)
		{
			QCOMPARE(server.engine().lastMessage().size(), data.size());
		}
	}

	void updateArrivingInPieces()
	{
		ScriptedServer server;
		QVERIFY(server.isValid());
		QVERIFY(server.runTo(serverInit(TestFramebufferSize, TestFramebufferSize, pixelFormat(32, 24), 0)));

		const auto message = update(3, rect(0, 0, 100, 100, 0) + QByteArray(100 * 100 * 4, 'p') +
										   rect(0, 0, 20, 20, 5) + QByteArray::fromHex("00000000") +
										   rect(0, 0, 1, 1, 0) + QByteArray(4, 'q'));
		const qsizetype pieceSize = 997;
		for (qsizetype offset = 0; offset + pieceSize < message.size(); offset += pieceSize)
		{
			QVERIFY(server.send(message.mid(offset, pieceSize)));
			QCOMPARE(server.engine().receiveMessage(), false);
		}
		QVERIFY(server.send(message.mid(message.size() / pieceSize * pieceSize) + QByteArray::fromHex("02")));
		QVERIFY(server.engine().receiveMessage());
		QCOMPARE(server.engine().lastMessage(), message);
		QVERIFY(server.engine().receiveMessage());
		QCOMPARE(server.engine().lastMessage(), QByteArray::fromHex("02"));
	}

	void clientMessages()
	{
		ScriptedServer server;
		QVERIFY(server.isValid());
		QVERIFY(server.runTo(serverInit(640, 480, pixelFormat(32, 24), 0)));

		server.engine().setPixelFormat(hostPixelFormat16());
		QVERIFY(server.engine().sendPixelFormat());
		QCOMPARE(server.receive(20).toHex(), QByteArray::fromHex("00000000" "1010000100" "1F003F001F0B0500000000").toHex());

		QList<uint32_t> encodings;
		for (uint32_t i = 0; i < 64; ++i)
		{
			encodings.append(0xFFFFFF00 + i);
		}
		server.engine().setEncodings(encodings);
		QVERIFY(server.engine().sendEncodings());
		const auto sent = server.receive(4 + 64 * 4);
		QCOMPARE(sent.left(8).toHex(), QByteArray::fromHex("02000040FFFFFF00").toHex());
		QCOMPARE(sent.right(4).toHex(), QByteArray::fromHex("FFFFFF3F").toHex());

		encodings.append(0);
		server.engine().setEncodings(encodings);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^refusing to send 65 encodings")));
		QCOMPARE(server.engine().sendEncodings(), false);

		server.engine().requestFramebufferUpdate(true);
		QCOMPARE(server.receive(10).toHex(), QByteArray::fromHex("0301000000000280" "01E0").toHex());

		// a resize changes what a full update request asks for
		QVERIFY(server.send(QByteArray::fromHex("0400") + uint16BE(800) + uint16BE(600)));
		QVERIFY(server.engine().receiveMessage());
		QCOMPARE(server.engine().framebufferWidth(), 800);
		server.engine().requestFramebufferUpdate(false);
		QCOMPARE(server.receive(10).toHex(), QByteArray::fromHex("0300000000000320" "0258").toHex());
		QVERIFY(server.nothingReceived());
	}

	// A write the server's socket does not take closes the connection, as a protocol error does: the
	// server would read whatever follows as the rest of the message.
	void failedWriteClosesConnection_data()
	{
		QTest::addColumn<ClientWrite>("write");
		QTest::addColumn<State>("state");

		QTest::newRow("version answer") << ClientWrite::VersionAnswer << State::Protocol;
		QTest::newRow("security type choice") << ClientWrite::SecurityTypeChoice << State::SecurityTypes;
		QTest::newRow("challenge response") << ClientWrite::ChallengeResponse << State::SecurityChallenge;
		QTest::newRow("ClientInit") << ClientWrite::ClientInit << State::SecurityResult;
		QTest::newRow("SetPixelFormat") << ClientWrite::PixelFormat << State::Running;
		QTest::newRow("SetEncodings") << ClientWrite::Encodings << State::Running;
		QTest::newRow("FramebufferUpdateRequest") << ClientWrite::UpdateRequest << State::Running;
	}

	void failedWriteClosesConnection()
	{
		QFETCH(ClientWrite, write);
		QFETCH(State, state);

		ScriptedServer server(QByteArrayLiteral("password"));
		QVERIFY(server.isValid());

		bool result = true;
		switch (write)
		{
		case ClientWrite::VersionAnswer:
			server.engine().start();
			QVERIFY(server.sendAndClose("RFB 003.008\n"));
			result = server.engine().read();
			break;
		case ClientWrite::SecurityTypeChoice:
		case ClientWrite::ChallengeResponse:
		case ClientWrite::ClientInit:
			server.engine().start();
			QVERIFY(server.send("RFB 003.008\n"));
			QVERIFY(server.engine().read());
			if (write == ClientWrite::SecurityTypeChoice)
			{
				QVERIFY(server.sendAndClose(QByteArray::fromHex("0102")));
			}
			else
			{
				QVERIFY(server.send(QByteArray::fromHex(write == ClientWrite::ChallengeResponse ? "0102" : "0101")));
				QVERIFY(server.engine().read());
				QVERIFY(server.sendAndClose(write == ClientWrite::ChallengeResponse ? QByteArray(16, 7) : QByteArray(4, 0)));
			}
			result = server.engine().read();
			break;
		case ClientWrite::PixelFormat:
		case ClientWrite::Encodings:
		case ClientWrite::UpdateRequest:
			QVERIFY(server.runTo(serverInit(640, 480, pixelFormat(32, 24), 0)));
			QVERIFY(server.sendAndClose({}));
			if (write == ClientWrite::PixelFormat)
			{
				result = server.engine().sendPixelFormat();
			}
			else if (write == ClientWrite::Encodings)
			{
				server.engine().setEncodings({0, 1});
				result = server.engine().sendEncodings();
			}
			else
			{
				server.engine().requestFramebufferUpdate(true);
				result = false;
			}
			break;
		}

		QCOMPARE(result, false);
		QCOMPARE(server.engineSocket().isOpen(), false);
		QCOMPARE(server.engine().state(), state);
	}

	void resetForReconnect()
	{
		ScriptedServer first;
		QVERIFY(first.isValid());
		QVERIFY(first.runTo(serverInit(640, 480, pixelFormat(32, 24), 3)));
		QVERIFY(first.send(QByteArray::fromHex("02")));
		QVERIFY(first.engine().receiveMessage());

		first.engine().reset();
		QCOMPARE(first.engine().state(), State::Disconnected);
		QVERIFY(first.engine().serverInitMessage().isEmpty());
		QVERIFY(first.engine().lastMessage().isEmpty());
		QCOMPARE(first.engine().framebufferWidth(), 0);
		QCOMPARE(int(first.engine().pixelFormat().bitsPerPixel), 0);
		QCOMPARE(first.engine().read(), false);
	}
};

QTEST_GUILESS_MAIN(tst_VncClientProtocol)
#include "tst_VncClientProtocol.moc"
