#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

#include "FeatureMessage.h"
#include "TalvoCore.h"
#include "TestTimeout.h"
#include "VariantArrayMessage.h"
#include "VncServerClient.h"
#include "VncServerProtocol.h"

const QUuid VncServerProtocol::AccessControlFeatureUid(QStringLiteral("1815941e-eaef-43ab-b9cd-5403dca3f749"));


VncServerProtocol::VncServerProtocol(QTcpSocket* socket, VncServerClient* client) :
	m_socket(socket),
	m_client(client)
{
	// a listener on all interfaces sees IPv4 consoles as IPv4-mapped IPv6 addresses, which no
	// directory entry or rule written with the IPv4 address would match
	auto peerAddress = m_socket->peerAddress();
	auto isIPv4 = false;
	const auto ipv4Address = peerAddress.toIPv4Address(&isIPv4);
	if (isIPv4)
	{
		peerAddress = QHostAddress(ipv4Address);
	}
	m_client->setHostAddress(peerAddress.toString());
	m_client->setAccessControlState(VncServerClient::AccessControlState::Init);

	m_refusedCloseTimer.setSingleShot(true);
	m_handshakeTimer.setSingleShot(true);

	// The timers belong to this object, so nothing fires into a protocol that is gone.
	QObject::connect(&m_accessControlDetailsTimer, &QTimer::timeout, m_socket, [this]() {
		sendAccessControlDetails();
	});
	QObject::connect(&m_refusedCloseTimer, &QTimer::timeout, m_socket, [this]() {
		m_accessControlDetailsTimer.stop();
		m_socket->close();
	});
	QObject::connect(&m_handshakeTimer, &QTimer::timeout, m_socket, [this]() {
		closeAfterHandshakeTimeout();
	});
}



VncServerProtocol::~VncServerProtocol() = default;



void VncServerProtocol::start()
{
	if (state() != State::Idle)
	{
		return;
	}

	if (m_handshakeTimeout > 0)
	{
		m_handshakeTimer.start(m_handshakeTimeout);
	}

	if (writeToClient(QByteArrayLiteral("RFB 003.008\n")))
	{
		setState(State::VersionExchange);
	}
}



bool VncServerProtocol::read()
{
	// after an error the socket is closed while the state stays; nothing more is read then
	if (m_socket->isOpen() == false && state() != State::Refused && state() != State::Closing)
	{
		return false;
	}

	switch (state())
	{
	case State::Idle:
	case State::Relaying:
		return false;

	case State::VersionExchange:
		if (m_socket->bytesAvailable() < ProtocolVersionSize)
		{
			return false;
		}
		return readProtocol();

	case State::SecurityTypeChoice:
		return receiveSecurityTypeResponse();

	case State::AuthMethodOffer:
		receiveAuthenticationTypeResponse();
		return false;

	case State::AuthInProgress:
		if (m_client->authState() == VncServerClient::AuthState::Init)
		{
			// the first step has not been taken yet; client data waits for it
			VariantArrayMessage message(m_socket, MaximumHandshakeMessageSize);
			return processAuthentication(message);
		}
		return receiveAuthenticationMessage();

	case State::AccessCheck:
		return processAccessControl();

	case State::ServerInitPending:
		return processFramebufferInit();

	case State::Closing:
		if (TalvoCore::isDebugging())
		{
			qDebug() << "closing connection per protocol state";
		}
		m_socket->close();
		return false;

	case State::Refused:
		if (m_socket->isOpen() && m_socket->state() == QAbstractSocket::ConnectedState)
		{
			m_socket->readAll();
		}
		else
		{
			setState(State::Closing);
		}
		return false;
	}

	return false;
}



VncServerProtocol::State VncServerProtocol::state() const
{
	return m_client->protocolState();
}



void VncServerProtocol::setState(State state)
{
	m_client->setProtocolState(state);
}



bool VncServerProtocol::readProtocol()
{
	const auto protocol = m_socket->read(ProtocolVersionSize);
	if (protocol.size() != ProtocolVersionSize)
	{
		qCritical() << "protocol initialization failed";
		m_socket->close();
		return false;
	}

	static const QRegularExpression versionPattern(QRegularExpression::anchoredPattern(QStringLiteral("RFB (\\d\\d\\d)\\.(\\d\\d\\d)\n")));
	const auto match = versionPattern.match(QString::fromUtf8(protocol));
	if (match.hasMatch() == false ||
		match.capturedView(1).toInt() != 3 ||
		(match.capturedView(2).toInt() != 7 && match.capturedView(2).toInt() != 8))
	{
		qCritical() << "invalid protocol version";
		m_socket->close();
		return false;
	}

	if (sendSecurityTypes() == false)
	{
		return false;
	}

	setState(State::SecurityTypeChoice);

	return true;
}



bool VncServerProtocol::sendSecurityTypes()
{
	const char securityTypes[] = { 1, char(RfbTalvoAuth::TalvoSecurityType) };

	return writeToClient(QByteArray(securityTypes, sizeof(securityTypes)));
}



bool VncServerProtocol::receiveSecurityTypeResponse()
{
	if (m_socket->bytesAvailable() < 1)
	{
		return false;
	}

	char chosenSecurityType = 0;
	if (m_socket->getChar(&chosenSecurityType) == false ||
		quint8(chosenSecurityType) != RfbTalvoAuth::TalvoSecurityType)
	{
		qCritical() << "protocol initialization failed";
		m_socket->close();
		return false;
	}

	if (sendAuthenticationTypes() == false)
	{
		return false;
	}

	setState(State::AuthMethodOffer);

	return true;
}



bool VncServerProtocol::sendAuthenticationTypes()
{
	const auto authTypes = offeredAuthTypes();

	VariantArrayMessage message(m_socket);
	message.write(int(authTypes.size()));

	for (const auto authType : authTypes)
	{
		message.write(int(authType));
	}

	return isSent(message.send());
}



bool VncServerProtocol::receiveAuthenticationTypeResponse()
{
	VariantArrayMessage message(m_socket, MaximumHandshakeMessageSize);

	if (message.isReadyForReceive() == false || message.receive() == false)
	{
		return false;
	}

	const auto chosenAuthType = RfbTalvoAuth::Type(message.read().toInt());
	if (chosenAuthType == RfbTalvoAuth::Type::Invalid || offeredAuthTypes().contains(chosenAuthType) == false)
	{
		qCritical() << "unsupported authentication type chosen by client!";
		m_socket->close();
		return false;
	}

	const auto username = message.read().toString();
	if (username.size() > MaximumUsernameLength)
	{
		qCritical() << "username exceeds maximum length of" << MaximumUsernameLength;
		m_socket->close();
		return false;
	}

	m_client->setAuthType(chosenAuthType);
	m_client->setUsername(username);

	// acknowledge the choice with an empty message
	if (isSent(VariantArrayMessage(m_socket).send()) == false)
	{
		return false;
	}

	setState(State::AuthInProgress);

	VariantArrayMessage firstStep(m_socket, MaximumHandshakeMessageSize);
	processAuthentication(firstStep);

	return false;
}



bool VncServerProtocol::receiveAuthenticationMessage()
{
	VariantArrayMessage message(m_socket, MaximumHandshakeMessageSize);

	if (message.isReadyForReceive() && message.receive())
	{
		return processAuthentication(message);
	}

	return false;
}



bool VncServerProtocol::processAuthentication(VariantArrayMessage& message)
{
	processAuthenticationMessage(message);

	switch (m_client->authState())
	{
	case VncServerClient::AuthState::Successful:
	{
		m_handshakeTimer.stop();
		if (writeToClient(QByteArray(SecurityResultSize, 0)) == false)
		{
			return false;
		}
		setState(State::AccessCheck);
		return true;
	}

	case VncServerClient::AuthState::Failed:
		qCritical() << "authentication failed - closing connection";
		m_socket->close();
		return false;

	default:
		break;
	}

	return false;
}



bool VncServerProtocol::processAccessControl()
{
	decideAccess();

	switch (m_client->accessControlState())
	{
	case VncServerClient::AccessControlState::Successful:
		setState(State::ServerInitPending);
		return true;

	case VncServerClient::AccessControlState::Pending:
	case VncServerClient::AccessControlState::Waiting:
		return false;

	case VncServerClient::AccessControlState::Init:
	case VncServerClient::AccessControlState::Failed:
		break;
	}

	qCritical() << "access control failed - closing connection";

	// drop the ClientInit if it is there already
	m_socket->read(1);

	return sendEmptyServerInitMessage() && sendFailedAccessControlDetails();
}



bool VncServerProtocol::sendFailedAccessControlDetails()
{
	if (sendAccessControlDetails() == false)
	{
		return false;
	}

	m_refusedCloseTimer.start(TestTimeout::milliseconds(RefusedConnectionCloseDelayName, RefusedConnectionCloseDelay));
	m_accessControlDetailsTimer.start(AccessControlDetailsInterval);

	setState(State::Refused);

	return true;
}



bool VncServerProtocol::sendEmptyServerInitMessage()
{
	return writeToClient(QByteArray(EmptyServerInitSize, 0));
}



bool VncServerProtocol::processFramebufferInit()
{
	if (m_socket->bytesAvailable() < 1 || m_serverInitMessage.isEmpty())
	{
		return false;
	}

	// the ClientInit's shared flag means nothing to a relayed connection
	m_socket->read(1);

	if (writeToClient(m_serverInitMessage) == false)
	{
		return false;
	}
	setState(State::Relaying);

	return true;
}



bool VncServerProtocol::isBeforeAuthentication() const
{
	switch (state())
	{
	case State::Idle:
	case State::VersionExchange:
	case State::SecurityTypeChoice:
	case State::AuthMethodOffer:
	case State::AuthInProgress:
		return true;
	default:
		break;
	}

	return false;
}



int VncServerProtocol::peerProgress() const
{
	return qMax(0, int(state()) - int(State::VersionExchange));
}



void VncServerProtocol::closeAfterHandshakeTimeout()
{
	if (isBeforeAuthentication() && m_socket->isOpen())
	{
		qCritical() << "client" << m_client->hostAddress() << "did not authenticate within"
					<< m_handshakeTimeout << "ms - closing connection";
		m_socket->close();
	}
}



bool VncServerProtocol::sendAccessControlDetails()
{
	// a closed socket only gets warnings from every further write
	if (m_socket->isOpen() == false)
	{
		m_accessControlDetailsTimer.stop();
		return false;
	}

	return isSent(writeAccessControlDetails(m_socket, m_client->accessControlDetails()));
}



bool VncServerProtocol::writeAccessControlDetails(QIODevice* device, const QString& details)
{
	// the one argument of the message, which the access control provider reads as its Details
	constexpr int DetailsArgument = 0;
	return FeatureMessage(AccessControlFeatureUid, 0).addArgument(DetailsArgument, details).sendAsRfbMessage(device);
}



bool VncServerProtocol::writeToClient(const QByteArray& data)
{
	return isSent(m_socket->write(data) == data.size());
}



bool VncServerProtocol::isSent(bool sent)
{
	// a message only partly out leaves the client reading the rest of the stream out of step
	if (sent == false && m_socket->isOpen())
	{
		qWarning() << "could not write to client" << m_client->hostAddress() << "- closing connection";
		m_socket->close();
	}

	return sent;
}
