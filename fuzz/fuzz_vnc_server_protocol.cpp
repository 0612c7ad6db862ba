// Feeds arbitrary bytes to the server half of the RFB set-up as if a console sent them.
#include <QCoreApplication>
#include <QTcpSocket>

#include "VariantArrayMessage.h"
#include "VncServerClient.h"
#include "VncServerProtocol.h"

namespace {

constexpr int MaximumSignatureSize = 8192;
constexpr int MaximumCipherTextSize = 8192;
constexpr int MaximumTokenSize = 4096;
constexpr int PollsPerChunk = 4;
constexpr int MaximumReadsPerPoll = 64;

const QByteArray ServerInit = QByteArray::fromHex("010000C0" "2018000100FF00FF00FF100800000000" "00000004") + "test";

// A connected socket whose peer is a buffer: reads come from the fed bytes, writes are dropped.
class FeedSocket : public QTcpSocket
{
public:
	FeedSocket()
	{
		setSocketState(QAbstractSocket::ConnectedState);
		setOpenMode(QIODevice::ReadWrite);
	}

	~FeedSocket() override
	{
		setSocketState(QAbstractSocket::UnconnectedState);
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

	void close() override
	{
		QIODevice::close();
		setSocketState(QAbstractSocket::UnconnectedState);
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override
	{
		const auto count = qMin(maxSize, qint64(m_input.size() - m_position));
		if (count <= 0)
		{
			return 0;
		}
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



// Decides like a computer's server would, on fixed credentials and without real cryptography.
class FuzzServerProtocol : public VncServerProtocol
{
public:
	using VncServerProtocol::VncServerProtocol;

protected:
	RfbTalvoAuth::Types offeredAuthTypes() const override
	{
		return {RfbTalvoAuth::Type::KeyFile, RfbTalvoAuth::Type::Logon, RfbTalvoAuth::Type::Token};
	}

	void processAuthenticationMessage(VariantArrayMessage& message) override
	{
		client()->setAuthState(nextAuthState(message));
	}

	void decideAccess() override
	{
		const auto& username = client()->username();
		if (username == QLatin1String("pending") && m_polls++ < 3)
		{
			client()->setAccessControlState(VncServerClient::AccessControlState::Pending);
			return;
		}
		client()->setAccessControlDetails(QStringLiteral("denied for %1").arg(username));
		client()->setAccessControlState(username == QLatin1String("pupil") || username == QLatin1String("pending") ?
											VncServerClient::AccessControlState::Successful :
											VncServerClient::AccessControlState::Failed);
	}

private:
	VncServerClient::AuthState nextAuthState(VariantArrayMessage& message)
	{
		using AuthState = VncServerClient::AuthState;

		const auto state = client()->authState();
		switch (client()->authType())
		{
		case RfbTalvoAuth::Type::KeyFile:
			if (state == AuthState::Init)
			{
				client()->setChallenge(QByteArray(128, 'c'));
				VariantArrayMessage challenge(message.ioDevice());
				challenge.write(client()->challenge());
				return challenge.send() ? AuthState::Challenge : AuthState::Failed;
			}
			if (state == AuthState::Challenge)
			{
				const auto keyName = message.read().toString();
				const auto signature = message.read().toByteArray();
				return keyName == QLatin1String("teacher") && signature.isEmpty() == false &&
							   signature.size() <= MaximumSignatureSize ?
						   AuthState::Successful : AuthState::Failed;
			}
			break;

		case RfbTalvoAuth::Type::Logon:
			// the first poll finds no key ready, as a fresh key pool would
			if (state == AuthState::Init && m_logonPolls++ > 0)
			{
				VariantArrayMessage publicKey(message.ioDevice());
				publicKey.write(QStringLiteral("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"));
				return publicKey.send() ? AuthState::Password : AuthState::Failed;
			}
			if (state == AuthState::Init)
			{
				return AuthState::Init;
			}
			if (state == AuthState::Password)
			{
				const auto cipherText = message.read().toByteArray();
				return cipherText.isEmpty() == false && cipherText.size() <= MaximumCipherTextSize ?
						   AuthState::Successful : AuthState::Failed;
			}
			break;

		case RfbTalvoAuth::Type::Token:
			if (state == AuthState::Init)
			{
				return AuthState::Token;
			}
			if (state == AuthState::Token)
			{
				const auto token = message.read().toByteArray();
				return token.size() <= MaximumTokenSize && Crypto::constantTimeEquals(token, QByteArray(128, char(0xA5))) ?
						   AuthState::Successful : AuthState::Failed;
			}
			break;

		default:
			break;
		}

		return AuthState::Failed;
	}

	int m_polls{0};
	int m_logonPolls{0};

};



void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
}



// The owner's part: read on arriving data and from its retry timer, store the ServerInit when asked for.
void poll(VncServerProtocol& protocol)
{
	for (int i = 0; i < PollsPerChunk; ++i)
	{
		for (int reads = 0; reads < MaximumReadsPerPoll && protocol.read(); ++reads)
		{
		}
		if (protocol.state() == VncServerProtocol::State::ServerInitPending)
		{
			protocol.setServerInitMessage(ServerInit);
		}
	}
}



void run(const QByteArray& input, qsizetype chunkSize)
{
	FeedSocket socket;
	VncServerClient client;
	FuzzServerProtocol protocol(&socket, &client);
	protocol.start();

	for (qsizetype offset = 0; offset < input.size(); offset += chunkSize)
	{
		socket.feed(input.mid(offset, chunkSize));
		poll(protocol);
	}
	poll(protocol);
}

}



extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
	qInstallMessageHandler(silentMessageHandler);
	// timers of the protocol need an application object
	new QCoreApplication(*argc, *argv);
	return 0;
}



extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

	// all at once, then in pieces that cut messages anywhere
	run(input, qMax<qsizetype>(1, input.size()));
	run(input, 1 + qsizetype(size % 31));

	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

	return 0;
}
