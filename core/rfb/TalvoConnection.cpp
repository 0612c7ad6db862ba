#include <rfb/rfbclient.h>

#include "AuthenticationProxy.h"
#include "CryptoCore.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "SocketDevice.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"
#include "VncConnection.h"
#include "VncEvent.h"


namespace {

uint32_t s_securityTypes[] = { RfbTalvoAuth::TalvoSecurityType, 0 };

rfbBool handleExtensionMessage(rfbClient* client, rfbServerToClientMsg* message)
{
	return TalvoConnection::handleServerMessage(client, message->type);
}

rfbClientProtocolExtension s_extension = {
	nullptr,
	nullptr,
	handleExtensionMessage,
	nullptr,
	s_securityTypes,
	TalvoConnection::handleSecTypeTalvo
};

QAtomicInt s_extensionRegistered{0};

}


TalvoConnection::TalvoConnection() :
	QObject(nullptr),
	m_vncConnection(new VncConnection)
{
	if (TalvoCore::instance() != nullptr &&
		TalvoCore::config().authenticationMethod() == TalvoCore::AuthenticationMethod::KeyFileAuthentication)
	{
		m_preferredAuthType = RfbTalvoAuth::Type::KeyFile;
	}

	registerExtension();

	// a server without our security type must not be accepted on some other, weaker one
	m_vncConnection->setSecurityTypes({ RfbTalvoAuth::TalvoSecurityType });

	// on the connection thread, which alone may touch the library client; m_vncConnection itself is
	// cleared by stopAndDeleteLater() on another thread
	connect(m_vncConnection, &VncConnection::connectionPrepared, this, [this, vncConnection = m_vncConnection]() {
		vncConnection->setClientData(TalvoConnectionTag, m_detached.loadAcquire() ? nullptr : this);
	}, Qt::DirectConnection);

	// the connection owns this object and deletes it with itself, whoever drops the connection
	setParent(m_vncConnection);
}



TalvoConnection::~TalvoConnection() = default;



void TalvoConnection::setAuthenticationProxy(AuthenticationProxy* authenticationProxy)
{
	m_authenticationProxy.reset(authenticationProxy);
}



void TalvoConnection::stopAndDeleteLater()
{
	if (m_vncConnection == nullptr)
	{
		return;
	}

	// the hooks check this; the client data is the connection thread's to change
	m_detached.storeRelease(1);

	// a handshake waiting for the proxy's caller must not hold the thread
	if (m_authenticationProxy != nullptr)
	{
		m_authenticationProxy->abort();
	}

	// a connection whose thread has ended is deleted by the main thread at once, and this object with it:
	// when this runs in another thread, nothing of this object may be touched after the call
	auto* vncConnection = m_vncConnection;
	m_vncConnection = nullptr;
	vncConnection->stopAndDeleteLater();
}



void TalvoConnection::sendFeatureMessage(const FeatureMessage& message)
{
	if (m_vncConnection != nullptr)
	{
		m_vncConnection->enqueueEvent(new VncFeatureMessageEvent(message));
	}
}



AuthenticationCredentials TalvoConnection::authenticationCredentials() const
{
	if (m_authenticationProxy != nullptr)
	{
		return m_authenticationProxy->credentials();
	}

	if (TalvoCore::instance() == nullptr)
	{
		return {};
	}

	return TalvoCore::authenticationCredentials();
}



signed char TalvoConnection::handleSecTypeTalvo(rfbClient* client, uint32_t authScheme)
{
	if (authScheme != RfbTalvoAuth::TalvoSecurityType)
	{
		return FALSE;
	}

	auto* vncConnection = static_cast<VncConnection*>(VncConnection::clientData(client, VncConnection::VncConnectionTag));
	if (vncConnection != nullptr)
	{
		vncConnection->setServerReachable();
	}

	auto* connection = connectionOf(client);
	if (connection == nullptr)
	{
		return FALSE;
	}

	return connection->authenticate(client, vncConnection) ? TRUE : FALSE;
}



signed char TalvoConnection::handleServerMessage(rfbClient* client, uint8_t messageType)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr)
	{
		return FALSE;
	}

	if (messageType != quint8(FeatureMessage::RfbMessageType))
	{
		qCritical() << "unknown message type" << int(messageType)
					<< "from server. Closing connection. Will re-open it later.";
		VncConnection::dropConnection(client);
		return FALSE;
	}

	SocketDevice socketDevice(VncConnection::libvncClientDispatcher, client);
	FeatureMessage featureMessage;
	if (featureMessage.receive(&socketDevice) == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "could not receive feature message";
		}
		VncConnection::dropConnection(client);
		return FALSE;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << qUtf8Printable(QStringLiteral("%1:%2").arg(QString::fromUtf8(client->serverHost)).arg(client->serverPort))
				 << featureMessage;
	}

	Q_EMIT connection->featureMessageReceived(featureMessage);

	return TRUE;
}



TalvoConnection* TalvoConnection::connectionOf(rfbClient* client)
{
	auto* connection = static_cast<TalvoConnection*>(VncConnection::clientData(client, TalvoConnectionTag));
	if (connection == nullptr || connection->m_detached.loadAcquire())
	{
		return nullptr;
	}
	return connection;
}



void TalvoConnection::registerExtension()
{
	if (s_extensionRegistered.testAndSetOrdered(0, 1))
	{
		rfbClientRegisterExtension(&s_extension);
	}
}



bool TalvoConnection::authenticate(rfbClient* client, VncConnection* vncConnection)
{
	Q_UNUSED(vncConnection)

	SocketDevice socketDevice(VncConnection::libvncClientDispatcher, client);

	RfbTalvoAuth::Types authTypes;
	if (receiveAuthTypes(socketDevice, authTypes) == false)
	{
		return failAuthentication();
	}

	if (m_authenticationProxy != nullptr)
	{
		m_authenticationProxy->setAuthTypes(authTypes);
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "received authentication types:" << authTypes;
	}

	const auto chosenAuthType = chooseAuthType(authTypes);
	if (chosenAuthType == RfbTalvoAuth::Type::Invalid)
	{
		return false;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "chose authentication type:" << chosenAuthType;
	}

	const auto credentials = authenticationCredentials();
	if (announceAuthType(socketDevice, chosenAuthType, credentials) == false)
	{
		return false;
	}

	switch (chosenAuthType)
	{
	case RfbTalvoAuth::Type::Logon:
		return sendLogonPassword(socketDevice, credentials);

	case RfbTalvoAuth::Type::Token:
		return sendToken(socketDevice, credentials);

	case RfbTalvoAuth::Type::KeyFile:
		if (credentials.hasCredentials(AuthenticationCredentials::Type::SigningKey))
		{
			return answerKeyChallenge(socketDevice, credentials);
		}
		break;

	default:
		break;
	}

	// the server decides
	return true;
}



bool TalvoConnection::receiveAuthTypes(SocketDevice& socketDevice, RfbTalvoAuth::Types& authTypes)
{
	VariantArrayMessage authTypesMessage(&socketDevice);
	if (authTypesMessage.receive() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "invalid authentication message received";
		}
		return false;
	}

	const auto authTypeCount = authTypesMessage.read().toInt();
	if (authTypeCount < 1 || authTypeCount > MaximumAuthTypeCount)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "no or too many auth types received";
		}
		return false;
	}

	authTypes.reserve(authTypeCount);
	for (int i = 0; i < authTypeCount; ++i)
	{
		const auto authType = authTypesMessage.read().toInt();
		if (authType == int(RfbTalvoAuth::Type::Invalid))
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "invalid auth type received";
			}
			return false;
		}
		authTypes.append(RfbTalvoAuth::Type(authType));
	}

	return true;
}



bool TalvoConnection::announceAuthType(SocketDevice& socketDevice, RfbTalvoAuth::Type authType,
									   const AuthenticationCredentials& credentials)
{
	QString username;
	if (credentials.hasCredentials(AuthenticationCredentials::Type::LogonPassword))
	{
		username = credentials.logonUsername();
	}
	else if (TalvoCore::instance() != nullptr)
	{
		username = TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	}

	VariantArrayMessage authTypeMessage(&socketDevice);
	authTypeMessage.write(int(authType));
	authTypeMessage.write(username);
	authTypeMessage.send();

	VariantArrayMessage authAckMessage(&socketDevice);
	if (authAckMessage.receive() == false)
	{
		qWarning() << "failed to receive authentication acknowledge";
		return false;
	}

	return true;
}



bool TalvoConnection::sendLogonPassword(SocketDevice& socketDevice, const AuthenticationCredentials& credentials)
{
	VariantArrayMessage publicKeyMessage(&socketDevice);
	if (publicKeyMessage.receive() == false)
	{
		qWarning() << "failed to receive public key";
		return false;
	}

	const auto publicKey = Crypto::PublicKey::fromPEM(publicKeyMessage.read().toString());
	if (publicKey.canEncrypt() == false)
	{
		qCritical() << "can't encrypt with given public key!";
		return false;
	}

	const auto encryptedPassword = publicKey.encrypt(credentials.logonPassword());
	if (encryptedPassword.isEmpty())
	{
		qCritical() << "password encryption failed!";
		return false;
	}

	VariantArrayMessage passwordMessage(&socketDevice);
	passwordMessage.write(encryptedPassword);
	return passwordMessage.send();
}



bool TalvoConnection::sendToken(SocketDevice& socketDevice, const AuthenticationCredentials& credentials)
{
	VariantArrayMessage tokenMessage(&socketDevice);
	tokenMessage.write(credentials.token().toByteArray());
	return tokenMessage.send();
}



bool TalvoConnection::answerKeyChallenge(SocketDevice& socketDevice, const AuthenticationCredentials& credentials)
{
	VariantArrayMessage challengeMessage(&socketDevice);
	if (challengeMessage.receive() == false)
	{
		qWarning() << "failed to receive authentication challenge";
		return false;
	}

	const auto challenge = challengeMessage.read().toByteArray();
	if (challenge.size() != CryptoCore::ChallengeSize)
	{
		qCritical() << "challenge size mismatch!";
		return false;
	}

	const auto& privateKey = credentials.privateKey();
	if (privateKey.isNull() || privateKey.canSign() == false)
	{
		qCritical() << "invalid private key!";
		return false;
	}

	const auto signature = privateKey.signMessage(challenge);
	if (signature.isEmpty())
	{
		qCritical() << "could not sign authentication challenge";
		return false;
	}

	VariantArrayMessage signatureMessage(&socketDevice);
	signatureMessage.write(credentials.authenticationKeyName());
	signatureMessage.write(signature);
	return signatureMessage.send();
}



bool TalvoConnection::failAuthentication()
{
	if (m_authenticationProxy != nullptr)
	{
		m_authenticationProxy->setFailed();
	}

	return false;
}



RfbTalvoAuth::Type TalvoConnection::chooseAuthType(const RfbTalvoAuth::Types& authTypes)
{
	if (m_authenticationProxy != nullptr)
	{
		return m_authenticationProxy->initCredentials();
	}

	if (authTypes.contains(m_preferredAuthType))
	{
		return m_preferredAuthType;
	}

	return authTypes.first();
}
