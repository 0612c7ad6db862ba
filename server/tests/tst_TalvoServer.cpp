// talvo-server as consoles see it: handshake per method, admission, relaying checks, limits and sockets.
#include <QBuffer>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

#include <unistd.h>

#include <algorithm>

#include "FeatureMessage.h"
#include "ServerTestSupport.h"
#include "ShortTimeout.h"
#include "TestUser.h"
#include "TestVncPattern.h"
#include "VncServerProtocol.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QUuid MonitoringFeatureUid(QStringLiteral("edad8259-b4ef-4ca5-90e6-f238d0fda694"));
const QUuid ActiveFeaturesFeatureUid(QStringLiteral("a0a96fba-425d-414a-aaf4-352b76d7c4f3"));
const QUuid SessionInfoFeatureUid(QStringLiteral("699ed9dd-f58b-477b-a0af-df8105571b3c"));
const QUuid ScreensFeatureUid(QStringLiteral("d5bbc486-7bc5-4c36-a9a8-1566c8b0091a"));
const QUuid DemoServerFeatureUid(QStringLiteral("e4b6e743-1f5b-491d-9364-e091086200f4"));
constexpr int SlowClientTimeout = 60000;
// per-connection log-on keys may still be in the making
constexpr int LogonKeyTimeout = 60000;
// the platform delays its answer to a wrong password by seconds
constexpr int LogonCheckTimeout = 30000;
// a refused console's connection stays for the details to be read
constexpr int ShortRefusedCloseDelay = 1500;

// sockets that a server accepted: its port on the local side, not listening (those in TIME_WAIT too)
// Connections the server's process holds on the port: sockets of other processes, or ones left in
// TIME_WAIT by an earlier user of the same port, do not count.
int acceptedConnections(ServerTest::ServerRun& server, int port)
{
	const auto processId = QString::number(server.process().processId());
	const auto inodes = RfbTestSupport::socketInodes(processId);
	int count = 0;
	for (const auto& entry : RfbTestSupport::socketTable(processId))
	{
		if (entry.protocol == QLatin1String("tcp") && entry.port == port && entry.listening == false &&
			inodes.contains(entry.inode))
		{
			++count;
		}
	}
	return count;
}

QByteArray setPixelFormatMessage(int bitsPerPixel, int depth)
{
	QByteArray message(20, 0);
	message[4] = char(bitsPerPixel);
	message[5] = char(depth);
	message[7] = 1;
	qToBigEndian<quint16>(255, message.data() + 8);
	qToBigEndian<quint16>(255, message.data() + 10);
	qToBigEndian<quint16>(255, message.data() + 12);
	message[14] = 16;
	message[15] = 8;
	message[16] = 0;
	return message;
}



// The monitoring ping as a console sends it; the server answers it with the same uid and command.
QByteArray monitoringPing()
{
	QByteArray ping;
	QBuffer buffer(&ping);
	buffer.open(QIODevice::WriteOnly);
	return FeatureMessage(MonitoringFeatureUid, 0).sendAsRfbMessage(&buffer) ? ping : QByteArray();
}

// Whether a connection from the source is reset before any greeting. The reset may come before the socket
// has reported its connection, and then Qt names the error differently: what counts is that no byte arrived.
bool refusedBeforeGreeting(int port, const QHostAddress& source = {})
{
	Console rejected;
	QByteArray received;
	if (rejected.connectTo(port, source))
	{
		const QDeadlineTimer closeDeadline(ReadTimeout);
		while (rejected.socket().state() == QAbstractSocket::ConnectedState && closeDeadline.hasExpired() == false)
		{
			rejected.socket().waitForReadyRead(100);
			received += rejected.socket().readAll();
		}
		if (rejected.socket().state() == QAbstractSocket::ConnectedState)
		{
			return false;
		}
	}
	received += rejected.socket().readAll();
	return received.isEmpty();
}

// Reads what the server pushes of its own accord, feature messages only, until the check holds.
template<typename Check>
bool readFeatureMessagesUntil(Console& console, QList<QVariantList>& featureMessages, Check check)
{
	const QDeadlineTimer deadline(ReadTimeout);
	QByteArray type;
	while (check() == false)
	{
		QVariantList values;
		if (console.readExactly(1, type, int(qMax<qint64>(1, deadline.remainingTime()))) == false || type.at(0) != 41 ||
			console.readFeatureMessage(values) == false)
		{
			return false;
		}
		featureMessages.append(values);
	}
	return true;
}

bool containsFeature(const QList<QVariantList>& featureMessages, const QUuid& featureUid)
{
	return std::any_of(featureMessages.begin(), featureMessages.end(),
					   [&featureUid](const QVariantList& message) { return message.value(0).toUuid() == featureUid; });
}

// the active features the server reported last
QStringList lastActiveFeatures(const QList<QVariantList>& featureMessages)
{
	QStringList features;
	for (const auto& message : featureMessages)
	{
		if (message.value(0).toUuid() == ActiveFeaturesFeatureUid)
		{
			features = message.value(2).toMap().value(QStringLiteral("0")).toStringList();
		}
	}
	return features;
}

int countAnswers(const QList<QVariantList>& featureMessages)
{
	return int(std::count_if(featureMessages.begin(), featureMessages.end(), [](const QVariantList& message) {
		return message.value(0).toUuid() == MonitoringFeatureUid && message.value(1).toInt() == 0;
	}));
}


QByteArray bigEndian16(quint16 value)
{
	QByteArray bytes(2, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}

QByteArray bigEndian32(quint32 value)
{
	QByteArray bytes(4, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}

QByteArray rectHeader(int x, int y, int width, int height, quint32 encoding)
{
	return bigEndian16(quint16(x)) + bigEndian16(quint16(y)) + bigEndian16(quint16(width)) +
		   bigEndian16(quint16(height)) + bigEndian32(encoding);
}

QByteArray updateHeader(int rectCount)
{
	return QByteArray::fromHex("0000") + bigEndian16(quint16(rectCount));
}

// A VNC server of the test's own behind talvo-server, through the foreign VNC server plugin: it offers no
// security, and sends its messages as the test scripts them.
class ScriptedVncServer
{
public:
	static constexpr int Width = 64;
	static constexpr int Height = 48;

	bool listen()
	{
		return m_listener.listen(QHostAddress::LocalHost, 0);
	}

	int port() const
	{
		return m_listener.serverPort();
	}

	// talvo-server connects once its console has been admitted
	bool acceptAndGreet()
	{
		if (m_listener.waitForNewConnection(ReadTimeout) == false || (m_socket = m_listener.nextPendingConnection()) == nullptr)
		{
			return false;
		}
		// 32 bits per pixel, depth 24, true colour with maxima of 255
		const auto serverInit = bigEndian16(Width) + bigEndian16(Height) +
								QByteArray::fromHex("2018000100FF00FF00FF100800000000") + bigEndian32(1) + "s";
		QByteArray answer;
		return send("RFB 003.008\n") && receive(12, answer) && send(QByteArray::fromHex("0101")) &&
			   receive(1, answer) && answer == QByteArray(1, 1) && send(QByteArray(4, 0)) && receive(1, answer) &&
			   send(serverInit);
	}

	bool send(const QByteArray& data)
	{
		return m_socket->write(data) == data.size() && m_socket->flush();
	}

	bool isConnected() const
	{
		return m_socket != nullptr && m_socket->state() == QAbstractSocket::ConnectedState;
	}

private:
	bool receive(qint64 size, QByteArray& data)
	{
		const QDeadlineTimer deadline(ReadTimeout);
		while (m_socket->bytesAvailable() < size)
		{
			if (deadline.hasExpired() || m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) == false)
			{
				return false;
			}
		}
		data = m_socket->read(size);
		return true;
	}

	QTcpServer m_listener;
	QTcpSocket* m_socket{nullptr};
};

}


class tst_TalvoServer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-server")),
				 "talvo-server has not been built");
		QVERIFY(QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/test-vnc-server.so")));
	}

	void keyFileHandshake_data()
	{
		QTest::addColumn<QString>("keyName");
		QTest::addColumn<bool>("validSignature");
		QTest::addColumn<bool>("admitted");

		QTest::newRow("good signature") << KeyName << true << true;
		QTest::newRow("signature over another challenge") << KeyName << false << false;
		QTest::newRow("key not installed") << QStringLiteral("other") << true << false;
		QTest::newRow("key name leaving the key directory") << QStringLiteral("../teachers") << true << false;
	}

	void keyFileHandshake()
	{
		QFETCH(QString, keyName);
		QFETCH(bool, validSignature);
		QFETCH(bool, admitted);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QCOMPARE(authTypes, QList<int>{KeyFileAuth});
		QVERIFY(console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
		QVERIFY(console.authenticateWithKey(keyName, key, validSignature));

		if (admitted == false)
		{
			QVERIFY(console.waitForClose());
			QVERIFY(server.waitForLog("Authentication failed for"));
			QCOMPARE(acceptedConnections(server, server.vncPort()), 0);
			return;
		}

		QVERIFY(console.receiveSecurityResult());
		QByteArray serverInit;
		QVERIFY(console.initialize(serverInit));
		QCOMPARE(qFromBigEndian<quint16>(serverInit.constData()), quint16(640));
		QCOMPARE(qFromBigEndian<quint16>(serverInit.constData() + 2), quint16(480));
		QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));

		// the pixels are the plugin's, in its own pixel format
		const auto redShift = quint8(serverInit.at(14));
		const auto greenShift = quint8(serverInit.at(15));
		const auto blueShift = quint8(serverInit.at(16));
		console.sendEncodings({0});
		console.requestUpdate(false, 640, 480);
		QByteArray pixels;
		QVERIFY(console.readRawUpdate(pixels));
		QCOMPARE(pixels.size(), 640 * 480 * 4);
		for (const auto& point : {QPoint(0, 0), QPoint(10, 100), QPoint(300, 200), QPoint(639, 479)})
		{
			const auto value = qFromLittleEndian<quint32>(pixels.constData() + (point.y() * 640 + point.x()) * 4);
			const auto expected = TestVncPattern::pixel(point.x(), point.y(), 640);
			QCOMPARE(quint8(value >> redShift), expected.red);
			QCOMPARE(quint8(value >> greenShift), expected.green);
			QCOMPARE(quint8(value >> blueShift), expected.blue);
		}
		QVERIFY(server.waitForLog("Access control successful for"));
	}

	void logonHandshake_data()
	{
		QTest::addColumn<bool>("rightPassword");

		QTest::newRow("right password") << true;
		QTest::newRow("wrong password") << false;
	}

	void logonHandshake()
	{
		QFETCH(bool, rightPassword);

		if (::geteuid() != 0)
		{
			QSKIP("creating a test user for the platform's log-on check needs root");
		}
		TestUser user;
		QVERIFY(user.isValid());

		ServerRun server;
		server.setMethod(Method::Logon);
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QCOMPARE(authTypes, QList<int>{LogonAuth});
		QVERIFY(console.chooseAuthType(LogonAuth, user.name()));

		// the per-connection key may still be in the making
		Crypto::PublicKey publicKey;
		QVERIFY(console.receivePublicKey(publicKey, 60000));
		QCOMPARE(publicKey.bitSize(), 4096);
		QVERIFY(console.sendPassword(publicKey, rightPassword ? user.password() : user.password() + QLatin1Char('x')));

		if (rightPassword)
		{
			QVERIFY(console.receiveSecurityResult());
			QByteArray serverInit;
			QVERIFY(console.initialize(serverInit));
			QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));
		}
		else
		{
			QVERIFY(console.waitForClose(30000));
			QVERIFY(server.waitForLog("Authentication failed for"));
		}
	}

	void logonCheckHoldsUpNoOtherConsole()
	{
		if (::geteuid() != 0)
		{
			QSKIP("creating a test user for the platform's log-on check needs root");
		}
		TestUser user;
		QVERIFY(user.isValid());

		ServerRun server;
		server.setMethod(Method::Logon);
		QVERIFY(server.start());

		Console wrong;
		Console right;
		Crypto::PublicKey wrongKey;
		Crypto::PublicKey rightKey;
		for (auto* console : {&wrong, &right})
		{
			QList<int> authTypes;
			QVERIFY(console->connectTo(server.serverPort()));
			QVERIFY(console->negotiate(authTypes));
			QVERIFY(console->chooseAuthType(LogonAuth, user.name()));
		}
		QVERIFY(wrong.receivePublicKey(wrongKey, LogonKeyTimeout));
		QVERIFY(right.receivePublicKey(rightKey, LogonKeyTimeout));

		// the platform answers a wrong password only after its fail delay of seconds
		QVERIFY(wrong.sendPassword(wrongKey, user.password() + QLatin1Char('x')));
		QVERIFY(wrong.socket().waitForBytesWritten(ReadTimeout));
		QVERIFY(server.waitForLog("authenticating user"));

		// only the check of the right password has to fit into that delay, not a handshake
		QVERIFY(right.sendPassword(rightKey, user.password()));
		QVERIFY(right.receiveSecurityResult());
		QByteArray serverInit;
		QVERIFY(right.initialize(serverInit));
		QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));

		QVERIFY(wrong.waitForClose(LogonCheckTimeout));
		QVERIFY(server.waitForLog("Authentication failed for"));

		// the server's own record of the order: the second check started and its console was admitted
		// while the first one still ran; checks one after the other would refuse the first console before
		const auto log = server.log();
		const auto firstCheck = log.indexOf("authenticating user");
		const auto secondCheck = log.indexOf("authenticating user", firstCheck + 1);
		const auto admitted = log.indexOf("Access control successful for");
		const auto refused = log.indexOf("Authentication failed for");
		QVERIFY2(firstCheck >= 0 && secondCheck > firstCheck && admitted > secondCheck && refused > admitted,
				 log.constData());
	}

	void consoleLeavingDuringLogonCheck()
	{
		if (::geteuid() != 0)
		{
			QSKIP("creating a test user for the platform's log-on check needs root");
		}
		TestUser user;
		QVERIFY(user.isValid());

		ServerRun server;
		server.setMethod(Method::Logon);
		QVERIFY(server.start());

		{
			Console leaving;
			QList<int> authTypes;
			Crypto::PublicKey publicKey;
			QVERIFY(leaving.connectTo(server.serverPort()));
			QVERIFY(leaving.negotiate(authTypes));
			QVERIFY(leaving.chooseAuthType(LogonAuth, user.name()));
			QVERIFY(leaving.receivePublicKey(publicKey, LogonKeyTimeout));
			QVERIFY(leaving.sendPassword(publicKey, user.password() + QLatin1Char('x')));
			QVERIFY(leaving.socket().waitForBytesWritten(ReadTimeout));
			QVERIFY(server.waitForLog("authenticating user"));
			leaving.socket().abort();
		}

		// the check ends after the connection and finds it gone
		QVERIFY(server.waitForLog("dropping the result of a log-on check whose connection has closed", LogonCheckTimeout));

		// and the server goes on serving
		Console next;
		QList<int> authTypes;
		Crypto::PublicKey publicKey;
		QVERIFY(next.connectTo(server.serverPort()));
		QVERIFY(next.negotiate(authTypes));
		QVERIFY(next.chooseAuthType(LogonAuth, user.name()));
		QVERIFY(next.receivePublicKey(publicKey, LogonKeyTimeout));
		QVERIFY(next.sendPassword(publicKey, user.password()));
		QVERIFY(next.receiveSecurityResult());
		QByteArray serverInit;
		QVERIFY(next.initialize(serverInit));
	}

	void tokenWithoutHeldToken()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		QVERIFY(server.start());

		// this server holds no token, so it neither offers nor accepts the method
		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QVERIFY(authTypes.contains(TokenAuth) == false);

		VariantArrayMessage choice(&console.socket());
		choice.write(int(TokenAuth)).write(QStringLiteral("teacher"));
		QVERIFY(choice.send());
		QVERIFY(console.waitForClose());
		QVERIFY(server.waitForLog("unsupported authentication type chosen by client!"));
	}

	void clientMessageChecks_data()
	{
		QTest::addColumn<QByteArray>("message");
		QTest::addColumn<bool>("keepsConnection");
		QTest::addColumn<QByteArray>("logText");

		auto encodings = [](int count) {
			QByteArray message(4, 0);
			message[0] = 2;
			qToBigEndian<quint16>(quint16(count), message.data() + 2);
			for (int i = 0; i < count; ++i)
			{
				char value[4];
				qToBigEndian<qint32>(i == 0 ? 0 : 1000 + i, value);
				message.append(value, 4);
			}
			return message;
		};

		QTest::newRow("64 encodings") << encodings(64) << true << QByteArray();
		QTest::newRow("65 encodings") << encodings(65) << false << QByteArray("received too many encodings from client");
		QTest::newRow("32 bits, depth 24") << setPixelFormatMessage(32, 24) << true << QByteArray();
		QTest::newRow("24 bits per pixel") << setPixelFormatMessage(24, 24) << false << QByteArray("rejecting invalid pixel format");
		QTest::newRow("depth over bits") << setPixelFormatMessage(16, 24) << false << QByteArray("rejecting invalid pixel format");
		QTest::newRow("client cut text") << QByteArray("\x06\0\0\0\0\0\0\x01x", 9) << false << QByteArray("received unknown message type: 6");
		QTest::newRow("unknown type") << QByteArray("\x63\0\0\0", 4) << false << QByteArray("received unknown message type: 99");
		QTest::newRow("pointer event in pieces") << QByteArray("\x05\0\0\x10\0\x20", 6) << true << QByteArray();
	}

	void clientMessageChecks()
	{
		QFETCH(QByteArray, message);
		QFETCH(bool, keepsConnection);
		QFETCH(QByteArray, logText);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));

		// in two segments: the proxy passes on whole messages only
		console.socket().write(message.left(message.size() / 2));
		QVERIFY(console.socket().waitForBytesWritten(ReadTimeout));
		console.socket().write(message.mid(message.size() / 2));
		console.socket().flush();

		if (keepsConnection)
		{
			// the stream is still in step: an update request after it is answered
			console.requestUpdate(false, 16, 16);
			QByteArray pixels;
			QVERIFY(console.readRawUpdate(pixels));
			QVERIFY(pixels.isEmpty() == false);
			QCOMPARE(console.socket().state(), QAbstractSocket::ConnectedState);
		}
		else
		{
			QVERIFY(console.waitForClose());
			QVERIFY2(server.waitForLog(logText), logText.constData());
		}
	}

	void featureMessageInPieces()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		console.sendEncodings({0});

		const auto ping = monitoringPing();
		QVERIFY(ping.isEmpty() == false);

		// the unfinished message waits for its tail; the request behind it comes after its answer
		console.socket().write(ping.left(ping.size() - 3));
		QVERIFY(console.socket().waitForBytesWritten(ReadTimeout));
		console.socket().write(ping.right(3));
		console.requestUpdate(false, 640, 480);
		QList<QVariantList> featureMessages;
		QByteArray pixels;
		bool answered = false;
		const QDeadlineTimer deadline(ReadTimeout);
		while (answered == false && deadline.hasExpired() == false)
		{
			pixels.clear();
			QVERIFY(console.readRawUpdate(pixels, &featureMessages));
			QCOMPARE(pixels.size(), 640 * 480 * 4);
			answered = countAnswers(featureMessages) > 0;
			console.requestUpdate(true, 640, 480);
		}
		QVERIFY(answered);
	}

	// An answer to a console must not land inside a large update that reaches the proxy in pieces.
	void answersGoBetweenUpdates()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		console.sendEncodings({0});

		const auto ping = monitoringPing();
		QVERIFY(ping.isEmpty() == false);

		constexpr int Rounds = 20;
		int answers = 0;
		for (int round = 0; round < Rounds; ++round)
		{
			console.requestUpdate(false, 640, 480);
			console.socket().write(ping);
			QList<QVariantList> featureMessages;
			QByteArray pixels;
			QVERIFY2(console.readRawUpdate(pixels, &featureMessages), qPrintable(QString::number(round)));
			QCOMPARE(pixels.size(), 640 * 480 * 4);
			answers += countAnswers(featureMessages);
		}

		// the last answers may follow the last update
		const QDeadlineTimer deadline(ReadTimeout);
		while (answers < Rounds && deadline.hasExpired() == false)
		{
			QList<QVariantList> featureMessages;
			QByteArray pixels;
			console.requestUpdate(false, 640, 480);
			QVERIFY(console.readRawUpdate(pixels, &featureMessages));
			answers += countAnswers(featureMessages);
		}
		QCOMPARE(answers, Rounds);
	}

	// An update from the VNC server that reaches talvo-server one byte per read goes on to the console byte
	// for byte, with the server's own messages to the console only after its end; an update with a hostile
	// part ends the connection at the byte that shows it, in whichever read that byte came.
	void relayedUpdateSplitAtEveryByte_data()
	{
		QTest::addColumn<QByteArray>("update");
		// refused at its last byte
		QTest::addColumn<bool>("refused");
		QTest::addColumn<QByteArray>("logText");

		const auto pixels = [](int count) { return QByteArray(4 * count, char(0x5a)); };
		const auto accepted = [](const char* name, const QByteArray& update) {
			QTest::newRow(name) << update << false << QByteArray();
		};
		const auto refused = [](const char* name, const QByteArray& update, const char* logText) {
			QTest::newRow(name) << update << true << QByteArray(logText);
		};

		accepted("raw, two rectangles",
				 updateHeader(2) + rectHeader(0, 0, 4, 2, 0) + pixels(8) + rectHeader(10, 10, 3, 1, 0) + pixels(3));
		// tiles of 16x16, 4x16, 16x2 and 4x2: background; both colours and a subrectangle; a coloured
		// subrectangle; raw pixels
		accepted("hextile", updateHeader(1) + rectHeader(0, 0, 20, 18, 5) + QByteArray::fromHex("02") + pixels(1) +
								QByteArray::fromHex("0E") + pixels(2) + QByteArray::fromHex("01") + "ss" +
								QByteArray::fromHex("1801") + pixels(1) + "ss" + QByteArray::fromHex("01") + pixels(8));
		accepted("ZRLE", updateHeader(1) + rectHeader(0, 0, 64, 48, 16) + bigEndian32(5) + "zzzzz");
		// 3-byte pixels: two palette colours, then 40 rows of 5 bytes behind a two-byte compact length
		accepted("Tight palette and compact length", updateHeader(1) + rectHeader(0, 0, 40, 40, 7) +
														 QByteArray::fromHex("400101") + QByteArray(6, 'p') +
														 QByteArray::fromHex("8201") + QByteArray(130, 'z'));
		accepted("Tight JPEG", updateHeader(1) + rectHeader(0, 0, 8, 8, 7) + QByteArray::fromHex("9003") + "jpg");
		accepted("cursor shape, then the last-rectangle marker",
				 QByteArray::fromHex("0000FFFF") + rectHeader(1, 1, 2, 2, 0xFFFFFF11) + pixels(4) + "mm" +
					 rectHeader(0, 0, 0, 0, 0xFFFFFF20));

		refused("ZRLE length of 4 GiB", updateHeader(1) + rectHeader(0, 0, 8, 8, 16) + bigEndian32(0xFFFFFFFF),
				"compressed rectangle data too large");
		refused("second rectangle outside the screen",
				updateHeader(2) + rectHeader(0, 0, 1, 1, 0) + pixels(1) + rectHeader(60, 0, 8, 1, 0),
				"framebuffer update rectangle outside framebuffer");
		refused("Tight palette of one colour", updateHeader(1) + rectHeader(0, 0, 4, 4, 7) + QByteArray::fromHex("400100"),
				"invalid palette size received");
		refused("too many rectangles", updateHeader(16385), "too many rectangles in framebuffer update");
	}

	void relayedUpdateSplitAtEveryByte()
	{
		QFETCH(QByteArray, update);
		QFETCH(bool, refused);
		QFETCH(QByteArray, logText);

		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.useForeignVncServer(vncServer.port(), QByteArrayLiteral("unused")));
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QByteArray serverInit;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QVERIFY(console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
		QVERIFY(console.authenticateWithKey(KeyName, key));
		QVERIFY(console.receiveSecurityResult());
		QVERIFY(vncServer.acceptAndGreet());
		QVERIFY(console.initialize(serverInit));
		QCOMPARE(qFromBigEndian<quint16>(serverInit.constData()), ScriptedVncServer::Width);

		// what the server pushes of its own accord comes whole, before the update starts
		QByteArray relayed;
		QList<QVariantList> featureMessages;
		const auto receiveUpdateBytes = [&](qsizetype count) {
			const QDeadlineTimer deadline(ReadTimeout);
			while (relayed.size() < count)
			{
				if (console.socket().bytesAvailable() == 0 &&
					console.socket().waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) == false)
				{
					return false;
				}
				if (relayed.isEmpty() && console.socket().peek(1) == QByteArray(1, 41))
				{
					QVariantList values;
					console.socket().read(1);
					if (console.readFeatureMessage(values) == false)
					{
						return false;
					}
					featureMessages.append(values);
					continue;
				}
				relayed += console.socket().read(count - relayed.size());
			}
			return true;
		};

		// each byte is sent once the one before has reached the console, so that each is a read of its own
		const auto ping = monitoringPing();
		for (qsizetype i = 0; i < update.size(); ++i)
		{
			if (i == 4)
			{
				// answered where the server has taken every byte relayed so far, but stands inside the
				// update: the answer waits for its end
				QVERIFY(console.socket().write(ping) == ping.size() && console.socket().flush());
				QTRY_COMPARE_WITH_TIMEOUT(RfbTestSupport::unreadBytesOnPort(server.serverPort()), 0, ReadTimeout);
			}
			QVERIFY(vncServer.send(update.mid(i, 1)));
			QVERIFY2(receiveUpdateBytes(i + 1), qPrintable(QStringLiteral("byte %1").arg(i)));
		}
		QCOMPARE(relayed.toHex(), update.toHex());

		if (refused)
		{
			QVERIFY(console.waitForClose());
			QVERIFY2(server.waitForLog(logText), logText.constData());
			QTRY_VERIFY_WITH_TIMEOUT(vncServer.isConnected() == false, ReadTimeout);
			return;
		}

		// a bell after the update: the stream is in step, and the answer came between the two
		QVERIFY(vncServer.send(QByteArray::fromHex("02")));
		QByteArray type;
		const QDeadlineTimer deadline(ReadTimeout);
		while (countAnswers(featureMessages) == 0 || type != QByteArray::fromHex("02"))
		{
			QVERIFY(console.readExactly(1, type, int(qMax<qint64>(1, deadline.remainingTime()))));
			if (type.at(0) == 41)
			{
				QVariantList values;
				QVERIFY(console.readFeatureMessage(values));
				featureMessages.append(values);
				continue;
			}
			QCOMPARE(type.toHex(), QByteArray("02"));
		}
		QCOMPARE(console.socket().state(), QAbstractSocket::ConnectedState);
	}

	// A server that has had no console since it started looks at nothing meanwhile, and still serves the
	// first console at once: its picture, the state the monitoring mode pushes, and a feature that runs in
	// a worker, which reaches the worker and shows as active.
	void restingServerServesTheFirstConsole()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		console.sendEncodings({0});
		console.requestUpdate(false, 640, 480);
		QList<QVariantList> featureMessages;
		QByteArray pixels;
		QVERIFY(console.readRawUpdate(pixels, &featureMessages));
		QCOMPARE(pixels.size(), 640 * 480 * 4);
		QVERIFY(readFeatureMessagesUntil(console, featureMessages, [&]() {
			return containsFeature(featureMessages, SessionInfoFeatureUid) && containsFeature(featureMessages, ScreensFeatureUid);
		}));

		// the demo server runs in a worker of the server's own
		const auto demoPort = RfbTestSupport::freePort();
		enum DemoArgument { DemoAccessToken = 0, DemoServerPort = 4, VncServerPortOffset = 10 };
		FeatureMessage runServer(DemoServerFeatureUid, 0);
		runServer.addArgument(DemoAccessToken, QByteArray(128, 't')).addArgument(VncServerPortOffset, 0).addArgument(DemoServerPort, demoPort);
		QVERIFY(console.sendFeatureMessage(runServer));
		QVERIFY(readFeatureMessagesUntil(console, featureMessages, [&]() {
			return lastActiveFeatures(featureMessages).contains(DemoServerFeatureUid.toString());
		}));
		QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::listeningAddresses(demoPort).isEmpty() == false, ReadTimeout);
	}

	void vncServerOnlyAfterAdmission()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QVERIFY(console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
		QCOMPARE(acceptedConnections(server, server.vncPort()), 0);

		QVERIFY(console.authenticateWithKey(KeyName, key));
		QVERIFY(console.receiveSecurityResult());
		QByteArray serverInit;
		QVERIFY(console.initialize(serverInit));
		QCOMPARE(acceptedConnections(server, server.vncPort()), 1);
	}

	void connectionLimit_data()
	{
		QTest::addColumn<int>("limit");
		QTest::addColumn<int>("admitted");

		QTest::newRow("limit 2") << 2 << 2;
		QTest::newRow("limit 0 behaves as 1") << 0 << 1;
	}

	void connectionLimit()
	{
		QFETCH(int, limit);
		QFETCH(int, admitted);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Service/ServerConnectionLimit"), limit);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		std::vector<std::unique_ptr<Console>> consoles;
		QByteArray serverInit;
		for (int i = 0; i < admitted; ++i)
		{
			consoles.push_back(std::make_unique<Console>());
			QVERIFY(consoles.back()->logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		}

		// the next one is reset before any greeting
		QVERIFY(refusedBeforeGreeting(server.serverPort()));
		QVERIFY(server.waitForLog("because the connection limit of"));

		// a closed connection frees its place
		consoles.front()->socket().disconnectFromHost();
		consoles.erase(consoles.begin());
		const QDeadlineTimer deadline(ReadTimeout);
		bool accepted = false;
		QByteArray greeting;
		while (accepted == false && deadline.hasExpired() == false)
		{
			Console next;
			QVERIFY(next.connectTo(server.serverPort()));
			accepted = next.readExactly(12, greeting, 1000);
		}
		QVERIFY(accepted);
	}

	// Connections that never authenticate get half the places: the consoles that do find room all the
	// same, as long as consoles do not fill every place themselves, and a host that presses less takes
	// the place of the oldest connection of the host that presses most.
	void unauthenticatedConnectionsLeaveRoom()
	{
		constexpr int Limit = 8;
		constexpr int WaitingLimit = Limit / 2;
		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Service/ServerConnectionLimit"), Limit);
		server.setValue(QStringLiteral("Service/UnauthenticatedConnectionLimitPerHost"), 2);
		// warnings, as a computer logs by default
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		const auto host = [](int index) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(index)); };

		// two hosts take every place for connections in their handshake
		std::vector<std::unique_ptr<Console>> idle;
		QByteArray greeting;
		for (int i = 0; i < WaitingLimit; ++i)
		{
			idle.push_back(std::make_unique<Console>());
			QVERIFY(idle.back()->connectTo(server.serverPort(), host(11 + i / 2)));
			QVERIFY(idle.back()->readExactly(12, greeting));
		}

		// a host at its own bound is refused, and so presses more than the other: a third host takes the
		// place of its oldest connection
		QVERIFY(refusedBeforeGreeting(server.serverPort(), host(12)));
		Console third;
		QVERIFY(third.connectTo(server.serverPort(), host(13)));
		QVERIFY(third.readExactly(12, greeting));
		QVERIFY(idle[WaitingLimit / 2]->waitForClose());
		QVERIFY(server.waitForLog("that has not authenticated yet to make room for one from"));

		// consoles from yet another host get in and authenticate; once they and those waiting fill every
		// place, each new console takes the place of one that waits
		std::vector<std::unique_ptr<Console>> consoles;
		QByteArray serverInit;
		for (int i = 0; i < Limit; ++i)
		{
			consoles.push_back(std::make_unique<Console>());
			QVERIFY2(consoles.back()->logOnWithKey(server.serverPort(), KeyName, key, serverInit, host(21)),
					 qPrintable(QStringLiteral("console %1").arg(i)));
		}
		for (auto& waiting : idle)
		{
			QVERIFY(waiting->waitForClose());
		}
		QVERIFY(third.waitForClose());

		// all places are the consoles' now: the next one is refused
		QVERIFY(refusedBeforeGreeting(server.serverPort(), host(22)));
		QVERIFY(server.waitForLog("because the connection limit of"));
	}

	void unauthenticatedConnectionsPerHost()
	{
		constexpr int LimitPerHost = 3;
		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Service/UnauthenticatedConnectionLimitPerHost"), LimitPerHost);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		const QHostAddress hostile(QStringLiteral("127.0.0.1"));
		const QHostAddress other(QStringLiteral("127.0.0.2"));

		// connections of one host in their handshake, up to its limit: one that goes on later, idle ones
		Console later;
		QList<int> authTypes;
		QVERIFY(later.connectTo(server.serverPort(), hostile));
		QVERIFY(later.negotiate(authTypes));
		std::vector<std::unique_ptr<Console>> idle;
		QByteArray greeting;
		for (int i = 1; i < LimitPerHost; ++i)
		{
			idle.push_back(std::make_unique<Console>());
			QVERIFY(idle.back()->connectTo(server.serverPort(), hostile));
			QVERIFY(idle.back()->readExactly(12, greeting));
		}

		// the next one of that host is reset before any greeting
		Console refused;
		if (refused.connectTo(server.serverPort(), hostile))
		{
			QVERIFY(refused.waitForClose());
		}
		QVERIFY(refused.socket().readAll().isEmpty());
		QVERIFY(server.waitForLog("connections that have not authenticated yet"));

		// another host is served, and so is the first host once one of its consoles authenticated
		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit, other));
		QVERIFY(later.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
		QVERIFY(later.authenticateWithKey(KeyName, key));
		QVERIFY(later.receiveSecurityResult());
		Console next;
		QVERIFY(next.connectTo(server.serverPort(), hostile));
		QVERIFY(next.readExactly(12, greeting));
	}

	void handshakeMessageSize_data()
	{
		QTest::addColumn<bool>("afterChoice");
		QTest::addColumn<quint32>("announcedSize");
		QTest::addColumn<bool>("closed");

		QTest::newRow("choice of 32 MiB") << false << quint32(VariantArrayMessage::MaxMessageSize) << true;
		QTest::newRow("choice just beyond the handshake's limit") << false << quint32(16 * 1024 + 1) << true;
		QTest::newRow("signature message of 32 MiB") << true << quint32(VariantArrayMessage::MaxMessageSize) << true;
		QTest::newRow("signature message of the handshake's limit") << true << quint32(16 * 1024) << false;
	}

	void handshakeMessageSize()
	{
		QFETCH(bool, afterChoice);
		QFETCH(quint32, announcedSize);
		QFETCH(bool, closed);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		if (afterChoice)
		{
			QVERIFY(console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
			VariantArrayMessage challenge(&console.socket());
			QVERIFY(console.receive(challenge));
		}

		// the header and the start of a message that is never sent whole
		char header[4];
		qToBigEndian<quint32>(announcedSize, header);
		console.socket().write(header, sizeof(header));
		console.socket().write(QByteArray(4096, 'x'));
		QVERIFY(console.socket().waitForBytesWritten(ReadTimeout));

		if (closed)
		{
			QVERIFY(console.waitForClose());
			QVERIFY(server.waitForLog("invalid variant message size"));
		}
		else
		{
			// waits for the rest, which the handshake timer ends
			QVERIFY(console.waitForClose(1000) == false);
		}
	}

	void withoutVncServerPlugin()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		QVERIFY(server.useProgramWithPlugins({QStringLiteral("linux-platform.so")}));
		QVERIFY(server.start() == false);
		auto& process = server.process();
		QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(StartTimeout));

		// the service restarts a server that ended; one that cannot serve must not look like one stopped
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QVERIFY(process.exitCode() != 0);
		QVERIFY(server.waitForLog("no VNC server plugins found!"));
	}

	void listeningSockets_data()
	{
		QTest::addColumn<bool>("localConnectOnly");

		QTest::newRow("all interfaces") << false;
		QTest::newRow("local connections only") << true;
	}

	void listeningSockets()
	{
		QFETCH(bool, localConnectOnly);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Network/LocalConnectOnly"), localConnectOnly);
		QVERIFY(server.start());

		const auto consoleAddresses = RfbTestSupport::listeningAddresses(server.serverPort());
		if (localConnectOnly)
		{
			QCOMPARE(consoleAddresses, QStringList{QStringLiteral("127.0.0.1")});
		}
		else
		{
			QVERIFY2(consoleAddresses == QStringList{QStringLiteral("::")} ||
						 consoleAddresses == QStringList{QStringLiteral("0.0.0.0")},
					 qPrintable(consoleAddresses.join(QLatin1Char(' '))));
		}
		QCOMPARE(RfbTestSupport::listeningAddresses(server.vncPort()), QStringList{QStringLiteral("127.0.0.1")});
		QCOMPARE(RfbTestSupport::listeningAddresses(server.workerPort()), QStringList{QStringLiteral("127.0.0.1")});
	}

	void handshakesAdvanceWhileLogonKeysAreMade()
	{
		ServerRun server;
		server.setMethod(Method::Logon);
		QVERIFY(server.start());

		// more log-on consoles than keys kept ready: at least one waits for a key to be made
		constexpr int LogonConsoles = 3;
		std::vector<std::unique_ptr<Console>> logons;
		for (int i = 0; i < LogonConsoles; ++i)
		{
			logons.push_back(std::make_unique<Console>());
			QList<int> authTypes;
			QVERIFY(logons.back()->connectTo(server.serverPort()));
			QVERIFY(logons.back()->negotiate(authTypes));
			QVERIFY(logons.back()->chooseAuthType(LogonAuth, QStringLiteral("pupil")));
		}

		Console other;
		QList<int> authTypes;
		QVERIFY(other.connectTo(server.serverPort()));
		QVERIFY(other.negotiate(authTypes));
		QVERIFY(other.chooseAuthType(LogonAuth, QStringLiteral("teacher")));

		int waiting = 0;
		for (auto& logon : logons)
		{
			logon->socket().waitForReadyRead(0);
			if (logon->socket().bytesAvailable() == 0)
			{
				++waiting;
			}
		}
		QVERIFY(waiting > 0);

		// every one of them gets its own key in the end
		for (auto& logon : logons)
		{
			Crypto::PublicKey publicKey;
			QVERIFY(logon->receivePublicKey(publicKey, 90000));
		}
	}

	void pendingLogonHandshakesAreBounded()
	{
		ServerRun server;
		server.setMethod(Method::Logon);
		// all from one host: its bound on connections in their handshake must not come first
		server.setValue(QStringLiteral("Service/UnauthenticatedConnectionLimitPerHost"), 64);
		QVERIFY(server.start());

		// far more consoles than keys can be made meanwhile
		constexpr int Consoles = 24;
		std::vector<std::unique_ptr<Console>> consoles;
		for (int i = 0; i < Consoles; ++i)
		{
			consoles.push_back(std::make_unique<Console>());
			QList<int> authTypes;
			QVERIFY(consoles.back()->connectTo(server.serverPort()));
			QVERIFY(consoles.back()->negotiate(authTypes));
			QVERIFY(consoles.back()->chooseAuthType(LogonAuth, QStringLiteral("pupil")));
		}

		QVERIFY(server.waitForLog("log-on handshakes already wait for a key"));
		int closed = 0;
		for (auto& console : consoles)
		{
			console->socket().waitForReadyRead(0);
			if (console->socket().state() != QAbstractSocket::ConnectedState)
			{
				++closed;
			}
		}
		QVERIFY(closed <= Consoles - 16);
	}

	void consoleThatStopsReading()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), QStringLiteral("1920x1080"));
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		console.sendEncodings({0});

		// full updates of 8 MB each keep coming while nothing is read, one request per poll: a flood of
		// requests would keep the VNC server reading them instead of sending updates
		console.socket().setReadBufferSize(1);
		QTRY_VERIFY_WITH_TIMEOUT((console.requestUpdate(false, 1920, 1080),
								  server.log().contains("closing slow client with oversized pending write buffer")),
								 SlowClientTimeout);

		// a reset, not an orderly close: the server keeps neither the socket nor what was queued for it
		QTRY_COMPARE_WITH_TIMEOUT(acceptedConnections(server, server.serverPort()), 0, ReadTimeout);
		console.socket().setReadBufferSize(0);
		QVERIFY(console.waitForClose());
		QVERIFY2(server.log().contains("device not open") == false, server.log().constData());
	}

	void denyRule()
	{
		const ShortTimeout closeDelay(VncServerProtocol::RefusedConnectionCloseDelayName, ShortRefusedCloseDelay,
									  VncServerProtocol::RefusedConnectionCloseDelay);
		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		server.setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		server.setJsonArray(QStringLiteral("AccessControl/AccessControlRules"),
							QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Nobody")},
												   {QStringLiteral("Description"), QString()},
												   {QStringLiteral("Action"), 2},
												   {QStringLiteral("InvertConditions"), false},
												   {QStringLiteral("IgnoreConditions"), true},
												   {QStringLiteral("Parameters"), QJsonArray()}}});
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QVERIFY(console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")));
		QVERIFY(console.authenticateWithKey(KeyName, key));
		QVERIFY(console.receiveSecurityResult());

		console.socket().write(QByteArray(1, 1));
		QByteArray emptyServerInit;
		QVERIFY(console.readExactly(24, emptyServerInit));
		QCOMPARE(emptyServerInit, QByteArray(24, 0));

		QByteArray type;
		QVERIFY(console.readExactly(1, type));
		QCOMPARE(int(type.at(0)), 41);
		QVariantList featureMessage;
		QVERIFY(console.readFeatureMessage(featureMessage));
		QCOMPARE(featureMessage.value(2).toMap().value(QStringLiteral("0")).toString(),
				 QStringLiteral("Access denied by rule \"Nobody\""));

		QVERIFY(console.waitForClose(RefusalCloseTimeout));
		QVERIFY(server.waitForLog("Access control failed for"));
		QCOMPARE(acceptedConnections(server, server.vncPort()), 0);
	}

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_TalvoServer test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_TalvoServer.moc"
