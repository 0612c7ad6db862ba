// Stands in for talvo-server towards a console: offers security type 40, checks the console's
// credentials and then relays RFB between the console and a test-vnc-server.
// Usage: test-talvo-relay UPSTREAM_PORT [--types 5,3,4] [--public-key NAME=FILE] [--logon-user USER]
//                         [--key-bits BITS]
// The expected token (hex) and logon password come from TEST_RELAY_TOKEN and TEST_RELAY_LOGON_PASSWORD.
// Prints "listening on PORT" once it accepts consoles, "authenticated TYPE USER" after each successful
// authentication and "feature UID COMMAND" for each feature message a console sends; a message
// with EchoCommand is sent back with the argument EchoArgument added; one with UnknownMessageCommand
// makes the relay send the console a server message of a type nobody knows.

#include <QCoreApplication>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "CryptoCore.h"
#include "FeatureMessage.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"
#include "VncClientProtocol.h"
#include "VncServerClient.h"
#include "VncServerProtocol.h"

namespace {

constexpr int EchoCommand = 77;
constexpr int EchoArgument = 99;
constexpr int UnknownMessageCommand = 78;
constexpr char UnknownMessageType = char(0x63);
constexpr int DefaultLogonKeyBits = 2048;
constexpr qint64 FeatureMessageHeaderSize = 5;
constexpr qsizetype MaximumTokenSize = 4096;
constexpr qsizetype MaximumCipherTextSize = 8192;

struct Settings
{
	quint16 upstreamPort{0};
	RfbTalvoAuth::Types authTypes{RfbTalvoAuth::Type::Token, RfbTalvoAuth::Type::KeyFile, RfbTalvoAuth::Type::Logon};
	QMap<QString, Crypto::PublicKey> publicKeys;
	QString logonUser;
	Crypto::SecureArray logonPassword;
	QByteArray token;
	int logonKeyBits{DefaultLogonKeyBits};
};

Settings s_settings;

void report(const QString& line)
{
	printf("%s\n", qUtf8Printable(line));
	fflush(stdout);
}



class RelayProtocol : public VncServerProtocol
{
public:
	using VncServerProtocol::VncServerProtocol;

protected:
	RfbTalvoAuth::Types offeredAuthTypes() const override
	{
		return s_settings.authTypes;
	}

	void processAuthenticationMessage(VariantArrayMessage& message) override
	{
		switch (client()->authType())
		{
		case RfbTalvoAuth::Type::Token: processToken(message); break;
		case RfbTalvoAuth::Type::KeyFile: processKeyFile(message); break;
		case RfbTalvoAuth::Type::Logon: processLogon(message); break;
		default: client()->setAuthState(VncServerClient::AuthState::Failed); break;
		}

		if (client()->authState() == VncServerClient::AuthState::Successful)
		{
			report(QStringLiteral("authenticated %1 %2").arg(int(client()->authType())).arg(client()->username()));
		}
	}

	void decideAccess() override
	{
		client()->setAccessControlState(VncServerClient::AccessControlState::Successful);
	}

private:
	void setResult(bool success)
	{
		client()->setAuthState(success ? VncServerClient::AuthState::Successful : VncServerClient::AuthState::Failed);
	}

	void processToken(VariantArrayMessage& message)
	{
		if (client()->authState() == VncServerClient::AuthState::Init)
		{
			client()->setAuthState(VncServerClient::AuthState::Token);
			return;
		}

		const auto token = message.read().toByteArray();
		setResult(s_settings.token.isEmpty() == false && token.size() <= MaximumTokenSize &&
				  Crypto::constantTimeEquals(token, s_settings.token));
	}

	void processKeyFile(VariantArrayMessage& message)
	{
		if (client()->authState() == VncServerClient::AuthState::Init)
		{
			client()->setChallenge(CryptoCore::generateChallenge());
			VariantArrayMessage challengeMessage(socket());
			challengeMessage.write(client()->challenge());
			challengeMessage.send();
			client()->setAuthState(VncServerClient::AuthState::Challenge);
			return;
		}

		const auto keyName = message.read().toString();
		const auto signature = message.read().toByteArray();
		const auto publicKey = s_settings.publicKeys.value(keyName);
		setResult(TalvoCore::isAuthenticationKeyNameValid(keyName) && publicKey.isNull() == false &&
				  publicKey.verifyMessage(client()->challenge(), signature));
	}

	void processLogon(VariantArrayMessage& message)
	{
		if (client()->authState() == VncServerClient::AuthState::Init)
		{
			const auto key = Crypto::PrivateKey::generate(s_settings.logonKeyBits);
			client()->setPrivateKey(key);
			VariantArrayMessage keyMessage(socket());
			keyMessage.write(key.toPublicKey().toPEM());
			keyMessage.send();
			client()->setAuthState(VncServerClient::AuthState::Password);
			return;
		}

		const auto cipherText = message.read().toByteArray();
		Crypto::SecureArray password;
		setResult(cipherText.isEmpty() == false && cipherText.size() <= MaximumCipherTextSize &&
				  client()->privateKey().decrypt(cipherText, &password) &&
				  s_settings.logonUser.isEmpty() == false && client()->username() == s_settings.logonUser &&
				  s_settings.logonPassword.isEmpty() == false && password == s_settings.logonPassword);
	}

};



// One console: the handshake, then whole messages both ways between console and VNC server.
class RelayConnection : public QObject
{
public:
	explicit RelayConnection(QTcpSocket* console) :
		m_console(console),
		m_protocol(console, &m_client),
		m_upstream(&m_upstreamSocket, {})
	{
		m_console->setParent(this);

		connect(m_console, &QTcpSocket::readyRead, this, &RelayConnection::readConsole);
		connect(m_console, &QTcpSocket::disconnected, this, &RelayConnection::close);
		connect(&m_upstreamSocket, &QTcpSocket::readyRead, this, &RelayConnection::readUpstream);
		connect(&m_upstreamSocket, &QTcpSocket::disconnected, this, &RelayConnection::close);

		m_upstreamSocket.connectToHost(QHostAddress::LocalHost, s_settings.upstreamPort);
		m_upstream.start();
		m_protocol.start();
	}

private:
	void close()
	{
		if (m_closing)
		{
			return;
		}
		m_closing = true;
		m_console->close();
		m_upstreamSocket.close();
		deleteLater();
	}

	void readConsole()
	{
		while (m_protocol.state() != VncServerProtocol::State::Relaying && m_protocol.read())
		{
		}

		if (m_console->isOpen() == false)
		{
			close();
			return;
		}

		if (m_protocol.state() == VncServerProtocol::State::Relaying)
		{
			while (relayConsoleMessage())
			{
			}
		}
	}

	void readUpstream()
	{
		if (m_upstream.state() != VncClientProtocol::State::Running)
		{
			while (m_upstream.read())
			{
			}
			if (m_upstream.state() == VncClientProtocol::State::Running)
			{
				m_protocol.setServerInitMessage(m_upstream.serverInitMessage());
				readConsole();
			}
			return;
		}

		if (m_protocol.state() != VncServerProtocol::State::Relaying)
		{
			return;
		}

		while (m_upstream.receiveMessage())
		{
			m_console->write(m_upstream.lastMessage());
		}
	}

	bool relayConsoleMessage()
	{
		const auto header = m_console->peek(8);
		if (header.isEmpty())
		{
			return false;
		}

		const auto type = uint8_t(header.at(0));
		if (type == uint8_t(FeatureMessage::RfbMessageType))
		{
			return receiveFeatureMessage(header);
		}

		qint64 size = 0;
		switch (type)
		{
		case 0: size = 20; break;
		case 2: size = header.size() < 4 ? -1 : 4 + 4 * qint64(qFromBigEndian<quint16>(header.constData() + 2)); break;
		case 3: size = 10; break;
		case 4: size = 8; break;
		case 5: size = 6; break;
		case 6: size = header.size() < 8 ? -1 : 8 + qint64(qFromBigEndian<quint32>(header.constData() + 4)); break;
		default:
			qCritical() << "unknown client message" << type;
			close();
			return false;
		}

		if (size < 0 || m_console->bytesAvailable() < size)
		{
			return false;
		}

		const auto message = m_console->read(size);
		if (type == 0)
		{
			// pixel data from now on comes in the console's format
			rfbPixelFormat format{};
			memcpy(&format, message.constData() + 4, sizeof(format));
			format.redMax = qFromBigEndian(format.redMax);
			format.greenMax = qFromBigEndian(format.greenMax);
			format.blueMax = qFromBigEndian(format.blueMax);
			m_upstream.setPixelFormat(format);
		}
		m_upstreamSocket.write(message);
		return true;
	}

	bool receiveFeatureMessage(const QByteArray& header)
	{
		if (header.size() < FeatureMessageHeaderSize)
		{
			return false;
		}

		const auto length = qFromBigEndian<quint32>(header.constData() + 1);
		if (length > VariantArrayMessage::MaxMessageSize)
		{
			qCritical() << "feature message too large:" << length;
			close();
			return false;
		}

		if (m_console->bytesAvailable() < FeatureMessageHeaderSize + qint64(length))
		{
			return false;
		}

		m_console->read(1);
		FeatureMessage message;
		if (message.receive(m_console) == false)
		{
			close();
			return false;
		}

		report(QStringLiteral("feature %1 %2").arg(message.featureUid().toString(QUuid::WithoutBraces))
				   .arg(message.command()));

		if (message.command() == UnknownMessageCommand)
		{
			m_console->write(&UnknownMessageType, 1);
		}
		else if (message.command() == EchoCommand)
		{
			auto reply = message;
			reply.addArgument(EchoArgument, QStringLiteral("relayed"));
			reply.sendAsRfbMessage(m_console);
		}

		return true;
	}

	QTcpSocket* m_console;
	VncServerClient m_client;
	RelayProtocol m_protocol;
	QTcpSocket m_upstreamSocket;
	VncClientProtocol m_upstream;
	bool m_closing{false};

};



bool parseArguments(const QStringList& arguments)
{
	if (arguments.size() < 2)
	{
		return false;
	}

	bool ok = false;
	s_settings.upstreamPort = quint16(arguments.at(1).toUInt(&ok));
	if (ok == false || s_settings.upstreamPort == 0)
	{
		return false;
	}

	for (int i = 2; i + 1 < arguments.size(); i += 2)
	{
		const auto& option = arguments.at(i);
		const auto& value = arguments.at(i + 1);
		if (option == QLatin1String("--types"))
		{
			s_settings.authTypes.clear();
			for (const auto& type : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
			{
				s_settings.authTypes.append(RfbTalvoAuth::Type(type.toInt()));
			}
		}
		else if (option == QLatin1String("--public-key"))
		{
			const auto name = value.section(QLatin1Char('='), 0, 0);
			const auto key = Crypto::PublicKey::fromPEMFile(value.section(QLatin1Char('='), 1));
			if (key.isNull())
			{
				fprintf(stderr, "cannot read public key %s\n", qUtf8Printable(value));
				return false;
			}
			s_settings.publicKeys[name] = key;
		}
		else if (option == QLatin1String("--logon-user"))
		{
			s_settings.logonUser = value;
		}
		else if (option == QLatin1String("--key-bits"))
		{
			s_settings.logonKeyBits = value.toInt();
		}
		else
		{
			return false;
		}
	}

	s_settings.token = QByteArray::fromHex(qgetenv("TEST_RELAY_TOKEN"));
	s_settings.logonPassword = qgetenv("TEST_RELAY_LOGON_PASSWORD");

	return true;
}

}


int main(int argc, char** argv)
{
	// never outlive the test that started us
	prctl(PR_SET_PDEATHSIG, SIGTERM);
	if (getppid() == 1)
	{
		return 1;
	}
	signal(SIGPIPE, SIG_IGN);

	QCoreApplication application(argc, argv);

	if (parseArguments(application.arguments()) == false)
	{
		fprintf(stderr, "usage: %s UPSTREAM_PORT [--types T,T] [--public-key NAME=FILE] [--logon-user USER] [--key-bits BITS]\n", argv[0]);
		return 1;
	}

	QTcpServer server;
	if (server.listen(QHostAddress::LocalHost, 0) == false)
	{
		fprintf(stderr, "could not listen: %s\n", qUtf8Printable(server.errorString()));
		return 2;
	}

	QObject::connect(&server, &QTcpServer::newConnection, &server, [&server]() {
		while (server.hasPendingConnections())
		{
			new RelayConnection(server.nextPendingConnection());
		}
	});

	report(QStringLiteral("listening on %1").arg(server.serverPort()));

	return application.exec();
}
