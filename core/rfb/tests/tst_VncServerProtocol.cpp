// The server half of a console's RFB set-up, replayed byte for byte by a scripted console over loopback.
#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>

#include "AccessControlProvider.h"
#include "CryptoCore.h"
#include "FeatureMessage.h"
#include "LogonKeyPool.h"
#include "ShortTimeout.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"
#include "VncServerClient.h"
#include "VncServerProtocol.h"

using AuthState = VncServerClient::AuthState;
using AccessControlState = VncServerClient::AccessControlState;

namespace {

constexpr int WaitTimeout = 10000;
constexpr int MaximumSignatureSize = 8192;
constexpr int MaximumCipherTextSize = 8192;
constexpr int MaximumTokenSize = 4096;
constexpr int TestKeyBits = 2048;
// long enough for the details to be sent several times before the close
constexpr int ShortRefusedCloseDelay = 1500;

// Wire form of the values, written out by hand so that the tests do not trust the writer.
QByteArray uint32BE(quint32 value)
{
	QByteArray bytes(4, 0);
	qToBigEndian(value, bytes.data());
	return bytes;
}



QByteArray intValue(int value)
{
	return uint32BE(2) + QByteArray(1, 0) + uint32BE(quint32(value));
}



QByteArray stringValue(const QString& text)
{
	QByteArray utf16;
	for (const auto c : text)
	{
		utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
	}
	return uint32BE(10) + QByteArray(1, 0) + uint32BE(quint32(utf16.size())) + utf16;
}



QByteArray byteArrayValue(const QByteArray& data)
{
	return uint32BE(12) + QByteArray(1, 0) + uint32BE(quint32(data.size())) + data;
}



QByteArray message(const QList<QByteArray>& values)
{
	QByteArray payload;
	for (const auto& value : values)
	{
		payload.append(value);
	}
	return uint32BE(quint32(payload.size())) + payload;
}



QByteArray testServerInit()
{
	return QByteArray::fromHex("010000C0" "2018000100FF00FF00FF100800000000" "00000004") + QByteArray("test");
}



struct TestKeys
{
	Crypto::PrivateKey teacherKey;
	Crypto::PrivateKey otherKey;
};



// Authenticates the way the computer's server does, with credentials the test chooses.
class TestServerProtocol : public VncServerProtocol
{
public:
	struct Configuration
	{
		RfbTalvoAuth::Types offeredTypes;
		QByteArray token;
		QString keyName;
		Crypto::PublicKey publicKey;
		LogonKeyPool* keyPool{nullptr};
		QString logonUsername;
		Crypto::SecureArray logonPassword;
		int pendingPolls{0};
		AccessControlState pendingState{AccessControlState::Pending};
		AccessControlState finalAccessState{AccessControlState::Successful};
		QString accessDetails;
	};

	TestServerProtocol(QTcpSocket* socket, VncServerClient* client, const Configuration& configuration) :
		VncServerProtocol(socket, client),
		m_configuration(configuration)
	{
	}

	int decideAccessCalls() const
	{
		return m_decideAccessCalls;
	}

	void setPendingPolls(int pendingPolls)
	{
		m_configuration.pendingPolls = pendingPolls;
	}

protected:
	RfbTalvoAuth::Types offeredAuthTypes() const override
	{
		return m_configuration.offeredTypes;
	}

	void processAuthenticationMessage(VariantArrayMessage& message) override
	{
		switch (client()->authType())
		{
		case RfbTalvoAuth::Type::KeyFile: client()->setAuthState(performKeyAuthentication(message)); break;
		case RfbTalvoAuth::Type::Logon: client()->setAuthState(performLogonAuthentication(message)); break;
		case RfbTalvoAuth::Type::Token: client()->setAuthState(performTokenAuthentication(message)); break;
		default: client()->setAuthState(AuthState::Failed); break;
		}
	}

	void decideAccess() override
	{
		++m_decideAccessCalls;
		if (m_decideAccessCalls <= m_configuration.pendingPolls)
		{
			client()->setAccessControlState(m_configuration.pendingState);
			return;
		}

		client()->setAccessControlDetails(m_configuration.accessDetails);
		client()->setAccessControlState(m_configuration.finalAccessState);
	}

private:
	AuthState performKeyAuthentication(VariantArrayMessage& message)
	{
		switch (client()->authState())
		{
		case AuthState::Init:
		{
			client()->setChallenge(CryptoCore::generateChallenge());
			VariantArrayMessage challengeMessage(message.ioDevice());
			challengeMessage.write(client()->challenge());
			return challengeMessage.send() ? AuthState::Challenge : AuthState::Failed;
		}

		case AuthState::Challenge:
		{
			const auto keyName = message.read().toString();
			const auto signature = message.read().toByteArray();
			if (TalvoCore::isAuthenticationKeyNameValid(keyName) == false ||
				signature.size() > MaximumSignatureSize || keyName != m_configuration.keyName)
			{
				return AuthState::Failed;
			}
			return m_configuration.publicKey.verifyMessage(client()->challenge(), signature) ?
					   AuthState::Successful : AuthState::Failed;
		}

		default:
			break;
		}

		return AuthState::Failed;
	}

	AuthState performLogonAuthentication(VariantArrayMessage& message)
	{
		switch (client()->authState())
		{
		case AuthState::Init:
		{
			// no key ready yet: stay in Init, the protocol asks again on its next read
			const auto key = m_configuration.keyPool->takeKey();
			if (key.isNull())
			{
				return AuthState::Init;
			}
			client()->setPrivateKey(key);
			VariantArrayMessage keyMessage(message.ioDevice());
			keyMessage.write(key.toPublicKey().toPEM());
			return keyMessage.send() ? AuthState::Password : AuthState::Failed;
		}

		case AuthState::Password:
		{
			const auto cipherText = message.read().toByteArray();
			Crypto::SecureArray password;
			if (cipherText.isEmpty() || cipherText.size() > MaximumCipherTextSize ||
				client()->privateKey().decrypt(cipherText, &password) == false)
			{
				return AuthState::Failed;
			}
			return client()->username() == m_configuration.logonUsername &&
						   password == m_configuration.logonPassword ?
					   AuthState::Successful : AuthState::Failed;
		}

		default:
			break;
		}

		return AuthState::Failed;
	}

	AuthState performTokenAuthentication(VariantArrayMessage& message)
	{
		switch (client()->authState())
		{
		case AuthState::Init:
			return AuthState::Token;

		case AuthState::Token:
		{
			const auto token = message.read().toByteArray();
			if (token.size() > MaximumTokenSize)
			{
				return AuthState::Failed;
			}
			return Crypto::constantTimeEquals(token, m_configuration.token) ? AuthState::Successful : AuthState::Failed;
		}

		default:
			break;
		}

		return AuthState::Failed;
	}

	Configuration m_configuration;
	int m_decideAccessCalls{0};

};



// A console socket connected to a server socket that a protocol engine serves the way its owner would:
// on every arriving byte and from a short retry timer, repeating read() while it returns true.
class Connection
{
public:
	explicit Connection(const TestServerProtocol::Configuration& configuration, bool storeServerInitWhenPending = true) :
		m_storeServerInitWhenPending(storeServerInitWhenPending)
	{
		m_listener.listen(QHostAddress::LocalHost, 0);
		m_console.connectToHost(QHostAddress::LocalHost, m_listener.serverPort());
		m_listener.waitForNewConnection(WaitTimeout);
		m_serverSide = m_listener.nextPendingConnection();
		m_console.waitForConnected(WaitTimeout);

		m_protocol = std::make_unique<TestServerProtocol>(m_serverSide, &m_client, configuration);

		QObject::connect(m_serverSide, &QTcpSocket::readyRead, m_serverSide, [this]() { pump(); });
		QObject::connect(&m_retryTimer, &QTimer::timeout, m_serverSide, [this]() { pump(); });
		QObject::connect(&m_console, &QTcpSocket::readyRead, &m_console, [this]() { m_received.append(m_console.readAll()); });
		QObject::connect(m_serverSide, &QTcpSocket::bytesWritten, m_serverSide, [this](qint64 bytes) { m_sentByServer += bytes; });
		m_retryTimer.start(20);
	}

	bool isValid() const
	{
		return m_serverSide != nullptr && m_console.state() == QAbstractSocket::ConnectedState;
	}

	void start()
	{
		m_protocol->start();
	}

	void pump()
	{
		while (m_protocol->read())
		{
		}
		if (m_storeServerInitWhenPending && m_protocol->state() == VncServerProtocol::State::ServerInitPending &&
			m_protocol->serverInitMessage().isEmpty())
		{
			m_protocol->setServerInitMessage(testServerInit());
		}
	}

	void send(const QByteArray& data)
	{
		m_console.write(data);
		m_console.flush();
	}

	// The next bytes from the server must be exactly these.
	bool expect(const QByteArray& expected)
	{
		if (QTest::qWaitFor([&]() { return m_received.size() >= m_offset + expected.size(); }, WaitTimeout) == false)
		{
			qWarning() << "got" << m_received.mid(m_offset).toHex() << "while waiting for" << expected.toHex();
			return false;
		}
		const auto actual = m_received.mid(m_offset, expected.size());
		m_offset += expected.size();
		if (actual != expected)
		{
			qWarning() << "got" << actual.toHex() << "instead of" << expected.toHex();
			return false;
		}
		return true;
	}

	// The next complete message from the server, with its length prefix.
	QByteArray takeMessage()
	{
		if (QTest::qWaitFor([&]() { return m_received.size() >= m_offset + 4; }, WaitTimeout) == false)
		{
			return {};
		}
		const auto size = qint64(qFromBigEndian<quint32>(m_received.constData() + m_offset)) + 4;
		if (QTest::qWaitFor([&]() { return m_received.size() >= m_offset + size; }, WaitTimeout) == false)
		{
			return {};
		}
		const auto data = m_received.mid(m_offset, size);
		m_offset += size;
		return data;
	}

	QByteArray takeBytes(qsizetype count)
	{
		if (QTest::qWaitFor([&]() { return m_received.size() >= m_offset + count; }, WaitTimeout) == false)
		{
			return {};
		}
		const auto data = m_received.mid(m_offset, count);
		m_offset += count;
		return data;
	}

	bool waitForClose(int timeout = WaitTimeout)
	{
		return QTest::qWaitFor([&]() {
			return m_console.state() == QAbstractSocket::UnconnectedState;
		}, timeout);
	}

	// The console's last bytes, then its end of the connection; returns once the server's socket holds
	// the bytes and knows that its peer has gone, so that what the protocol writes next fails.
	bool sendAndClose(const QByteArray& data)
	{
		// a close with unread bytes is a reset, which Windows lets drop what the peer has not read yet
		m_serverSide->flush();
		if (QTest::qWaitFor([&]() { return m_received.size() >= m_sentByServer; }, WaitTimeout) == false)
		{
			return false;
		}
		const auto expected = m_serverSide->bytesAvailable() + data.size();
		m_console.write(data);
		m_console.disconnectFromHost();
		return QTest::qWaitFor([&]() {
			return m_serverSide->state() == QAbstractSocket::UnconnectedState && m_serverSide->bytesAvailable() >= expected;
		}, WaitTimeout);
	}

	bool nothingMoreReceived() const
	{
		return m_received.size() == m_offset;
	}

	// The server has taken in everything sent so far, yet sent nothing further.
	bool waitUntilServerHas(qint64 bytes)
	{
		return QTest::qWaitFor([&]() { return m_serverSide->bytesAvailable() >= bytes; }, WaitTimeout);
	}

	TestServerProtocol& protocol()
	{
		return *m_protocol;
	}

	VncServerClient& client()
	{
		return m_client;
	}

	QTcpSocket* serverSide() const
	{
		return m_serverSide;
	}

	void stopPumping()
	{
		m_retryTimer.stop();
		QObject::disconnect(m_serverSide, &QTcpSocket::readyRead, m_serverSide, nullptr);
	}

	const QByteArray& received() const
	{
		return m_received;
	}

	qsizetype offset() const
	{
		return m_offset;
	}

private:
	QTcpServer m_listener;
	QTcpSocket m_console;
	QTcpSocket* m_serverSide{nullptr};
	VncServerClient m_client;
	std::unique_ptr<TestServerProtocol> m_protocol;
	QTimer m_retryTimer;
	QByteArray m_received;
	qint64 m_sentByServer{0};
	qsizetype m_offset{0};
	bool m_storeServerInitWhenPending;

};

}

Q_DECLARE_METATYPE(VncServerProtocol::State)

class tst_VncServerProtocol : public QObject
{
	Q_OBJECT
private:
	TestServerProtocol::Configuration configuration(const RfbTalvoAuth::Types& offeredTypes) const
	{
		TestServerProtocol::Configuration configuration;
		configuration.offeredTypes = offeredTypes;
		configuration.token = m_token;
		configuration.keyName = QStringLiteral("teacher");
		configuration.publicKey = m_keys.teacherKey.toPublicKey();
		configuration.keyPool = m_keyPool.get();
		configuration.logonUsername = QStringLiteral("pupil");
		configuration.logonPassword = QByteArrayLiteral("correct horse");
		return configuration;
	}

	// Version, security type 40 and the type offer, answered with the given choice.
	static bool negotiate(Connection& connection, const QByteArray& offer, int chosenType, const QString& username)
	{
		if (connection.expect("RFB 003.008\n") == false)
		{
			return false;
		}
		connection.send("RFB 003.008\n");
		if (connection.expect(QByteArray::fromHex("0128")) == false)
		{
			return false;
		}
		connection.send(QByteArray::fromHex("28"));
		if (connection.expect(offer) == false)
		{
			return false;
		}
		connection.send(message({intValue(chosenType), stringValue(username)}));
		return true;
	}

	static QByteArray offerOf(const RfbTalvoAuth::Types& types)
	{
		QList<QByteArray> values{intValue(int(types.size()))};
		for (const auto type : types)
		{
			values.append(intValue(int(type)));
		}
		return message(values);
	}

	QByteArray m_token;
	TestKeys m_keys;
	std::unique_ptr<LogonKeyPool> m_keyPool;

private Q_SLOTS:
	void initTestCase()
	{
		m_token = Crypto::randomBytes(128);
		m_keys.teacherKey = Crypto::PrivateKey::generate(TestKeyBits);
		m_keys.otherKey = Crypto::PrivateKey::generate(TestKeyBits);
		QVERIFY(m_keys.teacherKey.isNull() == false && m_keys.otherKey.isNull() == false);
	}

	void init()
	{
		// a fresh pool has no key ready: the handshake has to wait for the generator without blocking
		m_keyPool = std::make_unique<LogonKeyPool>(TestKeyBits, 1);
	}

	void cleanup()
	{
		m_keyPool.reset();
	}

	void tokenTraceOfExample()
	{
		auto config = configuration({RfbTalvoAuth::Type::Token});
		config.token = QByteArray(128, char(0xA5));
		Connection connection(config);
		QVERIFY(connection.isValid());
		connection.start();

		QVERIFY(connection.expect(QByteArray::fromHex("524642203030332E3030380A")));
		connection.send(QByteArray::fromHex("524642203030332E3030380A"));
		QVERIFY(connection.expect(QByteArray::fromHex("0128")));
		connection.send(QByteArray::fromHex("28"));
		QVERIFY(connection.expect(QByteArray::fromHex("00000012" "000000020000000001" "000000020000000005")));
		connection.send(QByteArray::fromHex("0000001C" "000000020000000005" "0000000A000000000A0070007500700069006C"));
		QVERIFY(connection.expect(QByteArray::fromHex("00000000")));
		QCOMPARE(connection.client().username(), QStringLiteral("pupil"));
		QCOMPARE(connection.client().authType(), RfbTalvoAuth::Type::Token);
		QTRY_COMPARE(connection.client().authState(), AuthState::Token);

		connection.send(QByteArray::fromHex("00000089" "0000000C0000000080") + QByteArray(128, char(0xA5)));
		QVERIFY(connection.expect(QByteArray::fromHex("00000000")));
		connection.send(QByteArray::fromHex("01"));
		QVERIFY(connection.expect(testServerInit()));
		QCOMPARE(connection.protocol().state(), VncServerProtocol::State::Relaying);
		QVERIFY(connection.nothingMoreReceived());
	}

	void authenticationHandshake_data()
	{
		QTest::addColumn<QByteArray>("clientVersion");
		QTest::addColumn<RfbTalvoAuth::Types>("offered");
		QTest::addColumn<RfbTalvoAuth::Type>("chosen");
		QTest::addColumn<QString>("variant");
		QTest::addColumn<bool>("succeeds");

		using Type = RfbTalvoAuth::Type;
		const QByteArray v38("RFB 003.008\n");
		const QByteArray v37("RFB 003.007\n");

		QTest::newRow("token") << v38 << RfbTalvoAuth::Types{Type::Token} << Type::Token << QString() << true;
		QTest::newRow("token, 3.7 client") << v37 << RfbTalvoAuth::Types{Type::Token} << Type::Token << QString() << true;
		QTest::newRow("token wrong") << v38 << RfbTalvoAuth::Types{Type::Logon, Type::Token} << Type::Token << "wrong" << false;
		QTest::newRow("token too long") << v38 << RfbTalvoAuth::Types{Type::Token} << Type::Token << "oversized" << false;
		QTest::newRow("key file") << v38 << RfbTalvoAuth::Types{Type::KeyFile, Type::Token} << Type::KeyFile << QString() << true;
		QTest::newRow("key file, other key") << v38 << RfbTalvoAuth::Types{Type::KeyFile} << Type::KeyFile << "wrong" << false;
		QTest::newRow("key file, key name with path") << v38 << RfbTalvoAuth::Types{Type::KeyFile} << Type::KeyFile << "name" << false;
		QTest::newRow("key file, signature too long") << v38 << RfbTalvoAuth::Types{Type::KeyFile} << Type::KeyFile << "oversized" << false;
		QTest::newRow("logon") << v38 << RfbTalvoAuth::Types{Type::Logon, Type::Token} << Type::Logon << QString() << true;
		QTest::newRow("logon, wrong password") << v38 << RfbTalvoAuth::Types{Type::Logon} << Type::Logon << "wrong" << false;
		QTest::newRow("logon, empty cipher text") << v38 << RfbTalvoAuth::Types{Type::Logon} << Type::Logon << "empty" << false;
	}

	void authenticationHandshake()
	{
		QFETCH(QByteArray, clientVersion);
		QFETCH(RfbTalvoAuth::Types, offered);
		QFETCH(RfbTalvoAuth::Type, chosen);
		QFETCH(QString, variant);
		QFETCH(bool, succeeds);

		Connection connection(configuration(offered));
		QVERIFY(connection.isValid());
		connection.start();

		QVERIFY(connection.expect("RFB 003.008\n"));
		connection.send(clientVersion);
		QVERIFY(connection.expect(QByteArray::fromHex("0128")));
		connection.send(QByteArray::fromHex("28"));
		QVERIFY(connection.expect(offerOf(offered)));
		connection.send(message({intValue(int(chosen)), stringValue(QStringLiteral("pupil"))}));

		// acknowledge first, before anything of the chosen type
		QVERIFY(connection.expect(QByteArray(4, 0)));

		switch (chosen)
		{
		case RfbTalvoAuth::Type::Token:
		{
			auto token = variant == QLatin1String("wrong") ? Crypto::randomBytes(128) : m_token;
			if (variant == QLatin1String("oversized"))
			{
				token = m_token + QByteArray(MaximumTokenSize + 1 - m_token.size(), 0);
			}
			connection.send(message({byteArrayValue(token)}));
			break;
		}

		case RfbTalvoAuth::Type::KeyFile:
		{
			QVERIFY(connection.expect(QByteArray::fromHex("00000089" "0000000C0000000080")));
			const auto challenge = connection.takeBytes(CryptoCore::ChallengeSize);
			QCOMPARE(challenge, connection.client().challenge());

			const auto& key = variant == QLatin1String("wrong") ? m_keys.otherKey : m_keys.teacherKey;
			auto signature = key.signMessage(challenge);
			if (variant == QLatin1String("oversized"))
			{
				signature.append(QByteArray(MaximumSignatureSize + 1 - signature.size(), 0));
			}
			const auto keyName = variant == QLatin1String("name") ? QStringLiteral("../teacher") : QStringLiteral("teacher");
			connection.send(message({stringValue(keyName), byteArrayValue(signature)}));
			break;
		}

		case RfbTalvoAuth::Type::Logon:
		{
			const auto keyMessage = connection.takeMessage();
			QCOMPARE(keyMessage.mid(4, 5), QByteArray::fromHex("0000000A00"));
			const auto pemLength = qFromBigEndian<quint32>(keyMessage.constData() + 9);
			QCOMPARE(qsizetype(pemLength) + 13, keyMessage.size());
			QString pem;
			for (qsizetype i = 13; i + 1 < keyMessage.size(); i += 2)
			{
				pem.append(QChar(ushort((uchar(keyMessage.at(i)) << 8) | uchar(keyMessage.at(i + 1)))));
			}
			const auto publicKey = Crypto::PublicKey::fromPEM(pem);
			QVERIFY(publicKey.isNull() == false);
			QCOMPARE(publicKey.bitSize(), TestKeyBits);
			QCOMPARE(publicKey.toPEM(), connection.client().privateKey().toPublicKey().toPEM());

			const auto password = variant == QLatin1String("wrong") ? QByteArrayLiteral("incorrect") : QByteArrayLiteral("correct horse");
			const auto cipherText = variant == QLatin1String("empty") ? QByteArray() : publicKey.encrypt(password);
			connection.send(message({byteArrayValue(cipherText)}));
			break;
		}

		default:
			QFAIL("no exchange for this type");
		}

		if (succeeds == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, "authentication failed - closing connection");
			QVERIFY(connection.waitForClose());
			QCOMPARE(connection.client().authState(), AuthState::Failed);
			// no security result, not even a failing one
			QVERIFY(connection.nothingMoreReceived());
			return;
		}

		QVERIFY(connection.expect(QByteArray(4, 0)));
		QCOMPARE(connection.client().authState(), AuthState::Successful);
		QTRY_COMPARE(connection.protocol().state(), VncServerProtocol::State::ServerInitPending);

		connection.send(QByteArray::fromHex("01"));
		QVERIFY(connection.expect(testServerInit()));
		QCOMPARE(connection.protocol().state(), VncServerProtocol::State::Relaying);
		QVERIFY(connection.nothingMoreReceived());
	}

	void versionExchange_data()
	{
		QTest::addColumn<QByteArray>("clientVersion");
		QTest::addColumn<bool>("accepted");

		QTest::newRow("3.8") << QByteArray("RFB 003.008\n") << true;
		QTest::newRow("3.7") << QByteArray("RFB 003.007\n") << true;
		QTest::newRow("3.3") << QByteArray("RFB 003.003\n") << false;
		QTest::newRow("3.9") << QByteArray("RFB 003.009\n") << false;
		QTest::newRow("4.8") << QByteArray("RFB 004.008\n") << false;
		QTest::newRow("digits misplaced") << QByteArray("RFB 03.0008\n") << false;
		QTest::newRow("no line feed") << QByteArray("RFB 003.008\r") << false;
		QTest::newRow("garbage") << QByteArray("GET / HTTP/1") << false;
	}

	void versionExchange()
	{
		QFETCH(QByteArray, clientVersion);
		QFETCH(bool, accepted);

		Connection connection(configuration({RfbTalvoAuth::Type::Token}));
		QVERIFY(connection.isValid());
		connection.start();
		QVERIFY(connection.expect("RFB 003.008\n"));

		if (accepted == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, "invalid protocol version");
		}
		connection.send(clientVersion);

		if (accepted)
		{
			QVERIFY(connection.expect(QByteArray::fromHex("0128")));
			QCOMPARE(connection.protocol().state(), VncServerProtocol::State::SecurityTypeChoice);
		}
		else
		{
			QVERIFY(connection.waitForClose());
			QVERIFY(connection.nothingMoreReceived());
		}
	}

	void partialVersionConsumesNothing()
	{
		Connection connection(configuration({RfbTalvoAuth::Type::Token}));
		QVERIFY(connection.isValid());
		connection.stopPumping();
		connection.start();
		connection.start();

		connection.send("RFB 003.008");
		QVERIFY(connection.waitUntilServerHas(11));
		QCOMPARE(connection.protocol().read(), false);
		QCOMPARE(connection.serverSide()->bytesAvailable(), 11);
		QCOMPARE(connection.protocol().state(), VncServerProtocol::State::VersionExchange);

		connection.send("\n");
		QVERIFY(connection.waitUntilServerHas(12));
		QCOMPARE(connection.protocol().read(), true);
		QCOMPARE(connection.protocol().state(), VncServerProtocol::State::SecurityTypeChoice);

		// start() twice: the version went out once, directly followed by the security types
		QVERIFY(connection.expect("RFB 003.008\n"));
		QVERIFY(connection.expect(QByteArray::fromHex("0128")));
		QVERIFY(connection.nothingMoreReceived());
	}

	void negotiationErrors_data()
	{
		QTest::addColumn<QByteArray>("securityType");
		QTest::addColumn<QByteArray>("choice");
		QTest::addColumn<int>("logType");
		QTest::addColumn<QString>("log");

		using Type = RfbTalvoAuth::Type;
		const auto critical = int(QtCriticalMsg);
		const auto pupil = stringValue(QStringLiteral("pupil"));

		QTest::newRow("security type None") << QByteArray::fromHex("01") << QByteArray() << critical << "protocol initialization failed";
		QTest::newRow("security type 0") << QByteArray::fromHex("00") << QByteArray() << critical << "protocol initialization failed";
		QTest::newRow("key file not offered") << QByteArray::fromHex("28") << message({intValue(int(Type::KeyFile)), pupil})
											  << critical << "unsupported authentication type chosen by client!";
		QTest::newRow("invalid type") << QByteArray::fromHex("28") << message({intValue(0), pupil})
									  << critical << "unsupported authentication type chosen by client!";
		QTest::newRow("type as text") << QByteArray::fromHex("28") << message({stringValue(QStringLiteral("x")), pupil})
									  << critical << "unsupported authentication type chosen by client!";
		QTest::newRow("empty message") << QByteArray::fromHex("28") << message({})
									   << critical << "unsupported authentication type chosen by client!";
		QTest::newRow("user name of 256 characters") << QByteArray::fromHex("28")
													 << message({intValue(int(Type::Token)), stringValue(QString(256, QLatin1Char('u')))})
													 << 0 << QString();
		QTest::newRow("user name of 257 characters") << QByteArray::fromHex("28")
													 << message({intValue(int(Type::Token)), stringValue(QString(257, QLatin1Char('u')))})
													 << critical << "username exceeds maximum length of 256";
		QTest::newRow("announced length beyond limit") << QByteArray::fromHex("28") << QByteArray::fromHex("7FFFFFFF00")
													   << int(QtWarningMsg) << "invalid variant message size 2147483647 - the limit is 16384";
	}

	void negotiationErrors()
	{
		QFETCH(QByteArray, securityType);
		QFETCH(QByteArray, choice);
		QFETCH(int, logType);
		QFETCH(QString, log);

		const RfbTalvoAuth::Types offered{RfbTalvoAuth::Type::Logon, RfbTalvoAuth::Type::Token};
		Connection connection(configuration(offered));
		QVERIFY(connection.isValid());
		connection.start();

		QVERIFY(connection.expect("RFB 003.008\n"));
		connection.send("RFB 003.008\n");
		QVERIFY(connection.expect(QByteArray::fromHex("0128")));

		if (log.isEmpty() == false)
		{
			QTest::ignoreMessage(QtMsgType(logType), log.toUtf8().constData());
		}

		connection.send(securityType);
		if (choice.isEmpty() == false)
		{
			QVERIFY(connection.expect(offerOf(offered)));
			connection.send(choice);
		}

		if (log.isEmpty())
		{
			QVERIFY(connection.expect(QByteArray(4, 0)));
			QCOMPARE(connection.client().username().size(), 256);
			QCOMPARE(connection.protocol().state(), VncServerProtocol::State::AuthInProgress);
			return;
		}

		QVERIFY(connection.waitForClose());
		QVERIFY(connection.nothingMoreReceived());
		QCOMPARE(connection.client().authType(), RfbTalvoAuth::Type::Invalid);
	}

	void accessGranted_data()
	{
		QTest::addColumn<bool>("undecidedFirst");
		QTest::addColumn<AccessControlState>("pendingState");
		QTest::addColumn<bool>("serverInitLate");

		QTest::newRow("at once") << false << AccessControlState::Pending << false;
		QTest::newRow("after pending") << true << AccessControlState::Pending << false;
		QTest::newRow("after waiting") << true << AccessControlState::Waiting << false;
		QTest::newRow("ServerInit stored after ClientInit") << false << AccessControlState::Pending << true;
	}

	void accessGranted()
	{
		QFETCH(bool, undecidedFirst);
		QFETCH(AccessControlState, pendingState);
		QFETCH(bool, serverInitLate);

		auto config = configuration({RfbTalvoAuth::Type::Token});
		config.pendingPolls = undecidedFirst ? std::numeric_limits<int>::max() : 0;
		config.pendingState = pendingState;
		Connection connection(config, serverInitLate == false);
		QVERIFY(connection.isValid());
		connection.start();

		QVERIFY(negotiate(connection, offerOf({RfbTalvoAuth::Type::Token}), int(RfbTalvoAuth::Type::Token), QStringLiteral("pupil")));
		QVERIFY(connection.expect(QByteArray(4, 0)));
		connection.send(message({byteArrayValue(m_token)}));
		// the ClientInit comes along at once, as a console would send it
		QVERIFY(connection.expect(QByteArray(4, 0)));
		connection.send(QByteArray::fromHex("01"));

		if (undecidedFirst)
		{
			// undecided: polled, nothing sent, ClientInit left waiting
			QTRY_VERIFY(connection.protocol().decideAccessCalls() >= 3);
			QCOMPARE(connection.protocol().state(), VncServerProtocol::State::AccessCheck);
			QCOMPARE(connection.protocol().read(), false);
			QCOMPARE(connection.client().accessControlState(), pendingState);
			QVERIFY(connection.waitUntilServerHas(1));
			QVERIFY(connection.nothingMoreReceived());
			connection.protocol().setPendingPolls(0);
		}

		if (serverInitLate)
		{
			QTRY_COMPARE(connection.protocol().state(), VncServerProtocol::State::ServerInitPending);
			QVERIFY(connection.waitUntilServerHas(1));
			QCOMPARE(connection.protocol().read(), false);
			QCOMPARE(connection.serverSide()->bytesAvailable(), 1);
			QVERIFY(connection.nothingMoreReceived());
			connection.protocol().setServerInitMessage(testServerInit());
			QCOMPARE(connection.protocol().read(), true);
		}

		QVERIFY(connection.expect(testServerInit()));
		QCOMPARE(connection.protocol().state(), VncServerProtocol::State::Relaying);
		QCOMPARE(connection.protocol().read(), false);
		QVERIFY(connection.nothingMoreReceived());
	}

	void accessDenied_data()
	{
		QTest::addColumn<AccessControlState>("decision");
		QTest::addColumn<bool>("waitForClose");

		QTest::newRow("failed") << AccessControlState::Failed << true;
		QTest::newRow("left undecided") << AccessControlState::Init << false;
	}

	void accessDenied()
	{
		QFETCH(AccessControlState, decision);
		QFETCH(bool, waitForClose);
		const ShortTimeout closeDelay(VncServerProtocol::RefusedConnectionCloseDelayName, ShortRefusedCloseDelay,
									  VncServerProtocol::RefusedConnectionCloseDelay);

		const auto details = QStringLiteral("Access denied by rule \"No access\"");
		auto config = configuration({RfbTalvoAuth::Type::Token});
		config.finalAccessState = decision;
		config.accessDetails = details;
		Connection connection(config);
		QVERIFY(connection.isValid());
		connection.start();

		QVERIFY(negotiate(connection, offerOf({RfbTalvoAuth::Type::Token}), int(RfbTalvoAuth::Type::Token), QStringLiteral("pupil")));
		QVERIFY(connection.expect(QByteArray(4, 0)));
		QTest::ignoreMessage(QtCriticalMsg, "access control failed - closing connection");
		connection.send(message({byteArrayValue(m_token)}));
		QVERIFY(connection.expect(QByteArray(4, 0)));
		QElapsedTimer sinceDenial;
		sinceDenial.start();

		QVERIFY(connection.expect(QByteArray(VncServerProtocol::EmptyServerInitSize, 0)));
		QTRY_COMPARE(connection.protocol().state(), VncServerProtocol::State::Refused);

		// anything the console sends now is dropped
		connection.send(QByteArray::fromHex("0100000000") + QByteArray(100, 'x'));

		// the details, at once and then again and again
		const int repetitions = 4;
		for (int i = 0; i < repetitions; ++i)
		{
			QVERIFY(connection.expect(QByteArray(1, FeatureMessage::RfbMessageType)));
			auto detailsMessage = connection.takeMessage();
			QVERIFY(detailsMessage.isEmpty() == false);
			QBuffer buffer(&detailsMessage);
			buffer.open(QBuffer::ReadOnly);
			FeatureMessage featureMessage;
			QVERIFY(featureMessage.receive(&buffer));
			QCOMPARE(featureMessage.featureUid(), AccessControlProvider::AccessControlFeatureUid);
			QCOMPARE(featureMessage.command(), 0);
			QCOMPARE(featureMessage.argument(AccessControlProvider::Argument::Details).toString(), details);
		}
		QTRY_COMPARE(connection.serverSide()->bytesAvailable(), 0);

		if (waitForClose)
		{
			QVERIFY(connection.waitForClose(closeDelay.milliseconds() + WaitTimeout));
			QVERIFY(sinceDenial.elapsed() >= closeDelay.milliseconds() - closeDelay.earliness());
			QTRY_COMPARE(connection.protocol().state(), VncServerProtocol::State::Closing);
		}
	}

	// A write the console's socket does not take closes the connection, as a protocol error does, and the
	// handshake does not go on: the console would read whatever follows as the rest of the message.
	void failedWriteClosesConnection_data()
	{
		QTest::addColumn<int>("stepsBefore");
		QTest::addColumn<AccessControlState>("decision");
		QTest::addColumn<VncServerProtocol::State>("state");

		using State = VncServerProtocol::State;
		// the console's messages before the write: version, security type, type choice, token, ClientInit
		QTest::newRow("version") << -1 << AccessControlState::Successful << State::Idle;
		QTest::newRow("security types") << 0 << AccessControlState::Successful << State::VersionExchange;
		QTest::newRow("authentication types") << 1 << AccessControlState::Successful << State::SecurityTypeChoice;
		QTest::newRow("acknowledge of the type choice") << 2 << AccessControlState::Successful << State::AuthMethodOffer;
		QTest::newRow("security result") << 3 << AccessControlState::Successful << State::AuthInProgress;
		QTest::newRow("empty ServerInit of a refusal") << 4 << AccessControlState::Failed << State::AccessCheck;
		QTest::newRow("ServerInit") << 4 << AccessControlState::Successful << State::ServerInitPending;
	}

	void failedWriteClosesConnection()
	{
		QFETCH(int, stepsBefore);
		QFETCH(AccessControlState, decision);
		QFETCH(VncServerProtocol::State, state);

		auto config = configuration({RfbTalvoAuth::Type::Token});
		config.finalAccessState = decision;
		// the access decision waits until the console has gone
		config.pendingPolls = decision == AccessControlState::Failed ? std::numeric_limits<int>::max() : 0;
		Connection connection(config);
		QVERIFY(connection.isValid());

		const QList<QByteArray> consoleMessages{
			"RFB 003.008\n", QByteArray::fromHex("28"),
			message({intValue(int(RfbTalvoAuth::Type::Token)), stringValue(QStringLiteral("pupil"))}),
			message({byteArrayValue(m_token)}), QByteArray::fromHex("01")};

		if (stepsBefore >= 0)
		{
			connection.start();
			for (int step = 0; step < stepsBefore; ++step)
			{
				connection.send(consoleMessages[step]);
			}
			QTRY_COMPARE(connection.protocol().state(), state);
		}
		connection.stopPumping();

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not write to client \"127.0.0.1\"")));
		if (decision == AccessControlState::Failed)
		{
			QTest::ignoreMessage(QtCriticalMsg, "access control failed - closing connection");
		}
		if (stepsBefore < 0)
		{
			QVERIFY(connection.sendAndClose({}));
			connection.start();
		}
		else
		{
			QVERIFY(connection.sendAndClose(decision == AccessControlState::Failed ? QByteArray() : consoleMessages[stepsBefore]));
			connection.protocol().setPendingPolls(0);
			connection.pump();
		}

		QCOMPARE(connection.serverSide()->isOpen(), false);
		QCOMPARE(connection.protocol().state(), state);
		QCOMPARE(connection.protocol().read(), false);
	}

	void handshakeTimeout_data()
	{
		QTest::addColumn<int>("stage");
		QTest::addColumn<bool>("closed");

		QTest::newRow("silent after connecting") << 0 << true;
		QTest::newRow("stalled before the type choice") << 1 << true;
		QTest::newRow("stalled during token authentication") << 2 << true;
		QTest::newRow("authenticated, access undecided") << 3 << false;
	}

	void handshakeTimeout()
	{
		QFETCH(int, stage);
		QFETCH(bool, closed);

		// long enough for the steps before the stall on a loaded machine or under Wine
		constexpr int Timeout = 1500;

		auto config = configuration({RfbTalvoAuth::Type::Token});
		config.pendingPolls = std::numeric_limits<int>::max();
		Connection connection(config);
		QVERIFY(connection.isValid());
		connection.protocol().setHandshakeTimeout(Timeout);
		// the time-out may strike while the last step's answer is still being taken
		if (closed)
		{
			QTest::ignoreMessage(QtCriticalMsg,
								 QRegularExpression(QStringLiteral("did not authenticate within %1 ms").arg(Timeout)));
		}
		connection.start();
		QVERIFY(connection.expect("RFB 003.008\n"));

		if (stage >= 1)
		{
			connection.send("RFB 003.008\n");
			QVERIFY(connection.expect(QByteArray::fromHex("0128")));
		}
		if (stage >= 2)
		{
			connection.send(QByteArray::fromHex("28"));
			QVERIFY(connection.expect(offerOf({RfbTalvoAuth::Type::Token})));
			connection.send(message({intValue(int(RfbTalvoAuth::Type::Token)), stringValue(QStringLiteral("pupil"))}));
			QVERIFY(connection.expect(QByteArray(4, 0)));
		}
		if (stage >= 3)
		{
			connection.send(message({byteArrayValue(m_token)}));
			QVERIFY(connection.expect(QByteArray(4, 0)));
		}

		if (closed)
		{
			QVERIFY(connection.waitForClose());
		}
		else
		{
			QCOMPARE(connection.waitForClose(Timeout * 3), false);
			QCOMPARE(connection.protocol().state(), VncServerProtocol::State::AccessCheck);
		}
	}
};

QTEST_GUILESS_MAIN(tst_VncServerProtocol)
#include "tst_VncServerProtocol.moc"
