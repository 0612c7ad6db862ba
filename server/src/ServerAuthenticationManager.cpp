#include "AuthenticationCredentials.h"
#include "CryptoCore.h"
#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "ServerAuthenticationManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"


ServerAuthenticationManager::ServerAuthenticationManager(QObject* parent) :
	QObject(parent)
{
	if (TalvoCore::config().authenticationMethod() == TalvoCore::AuthenticationMethod::LogonAuthentication)
	{
		logonKeyPool();
	}
}



ServerAuthenticationManager::~ServerAuthenticationManager()
{
	for (auto* client : std::as_const(m_clientsWaitingForKey))
	{
		client->disconnect(this);
	}
}



RfbTalvoAuth::Types ServerAuthenticationManager::supportedAuthTypes() const
{
	RfbTalvoAuth::Types types;

	switch (TalvoCore::config().authenticationMethod())
	{
	case TalvoCore::AuthenticationMethod::KeyFileAuthentication:
		types.append(RfbTalvoAuth::Type::KeyFile);
		break;
	case TalvoCore::AuthenticationMethod::LogonAuthentication:
		types.append(RfbTalvoAuth::Type::Logon);
		break;
	}

	if (TalvoCore::authenticationCredentials().hasCredentials(AuthenticationCredentials::Type::AccessToken))
	{
		types.append(RfbTalvoAuth::Type::Token);
	}

	return types;
}



void ServerAuthenticationManager::processAuthenticationMessage(VncServerClient* client, VariantArrayMessage& message)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "state" << client->authState() << "type" << client->authType()
				 << "host" << client->hostAddress() << "user" << client->username();
	}

	const auto isFinal = [client]() {
		return client->authState() == VncServerClient::AuthState::Successful ||
			   client->authState() == VncServerClient::AuthState::Failed;
	};

	switch (client->authType())
	{
	case RfbTalvoAuth::Type::Logon:
		client->setAuthState(performLogonAuthentication(client, message));
		if (isFinal())
		{
			Q_EMIT finished(client);
		}
		break;

	case RfbTalvoAuth::Type::KeyFile:
		client->setAuthState(performKeyAuthentication(client, message));
		if (isFinal())
		{
			Q_EMIT finished(client);
		}
		break;

	case RfbTalvoAuth::Type::Token:
		if (client->authState() == VncServerClient::AuthState::Init)
		{
			client->setAuthState(VncServerClient::AuthState::Token);
			break;
		}
		client->setAuthState(client->authState() == VncServerClient::AuthState::Token
								 ? performTokenAuthentication(client, message)
								 : VncServerClient::AuthState::Failed);
		Q_EMIT finished(client);
		break;

	default:
		client->setAuthState(VncServerClient::AuthState::Failed);
		Q_EMIT finished(client);
		break;
	}
}



VncServerClient::AuthState ServerAuthenticationManager::performKeyAuthentication(VncServerClient* client,
																				 VariantArrayMessage& message)
{
	switch (client->authState())
	{
	case VncServerClient::AuthState::Init:
	{
		client->setChallenge(CryptoCore::generateChallenge());
		if (client->challenge().size() != CryptoCore::ChallengeSize ||
			VariantArrayMessage(message.ioDevice()).write(client->challenge()).send() == false)
		{
			qWarning() << "failed to send challenge";
			return VncServerClient::AuthState::Failed;
		}
		return VncServerClient::AuthState::Challenge;
	}

	case VncServerClient::AuthState::Challenge:
	{
		const auto keyName = message.read().toString();
		if (TalvoCore::isAuthenticationKeyNameValid(keyName) == false)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "invalid auth key name!";
			}
			return VncServerClient::AuthState::Failed;
		}

		const auto signature = message.read().toByteArray();
		if (signature.size() > MaximumSignatureSize)
		{
			qWarning() << "signature size exceeds maximum of" << MaximumSignatureSize << "bytes";
			return VncServerClient::AuthState::Failed;
		}

		const auto publicKeyPath = TalvoCore::filesystem().publicKeyPath(keyName);
		const auto publicKey = Crypto::PublicKey::fromPEMFile(publicKeyPath);
		if (publicKey.isNull() || publicKey.isPublic() == false)
		{
			qWarning() << "failed to load public key from" << publicKeyPath;
			return VncServerClient::AuthState::Failed;
		}

		if (TalvoCore::isDebugging())
		{
			qDebug() << "loaded public key from" << publicKeyPath;
		}

		if (publicKey.verifyMessage(client->challenge(), signature))
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "SUCCESS";
			}
			return VncServerClient::AuthState::Successful;
		}

		qWarning() << "FAIL";
		return VncServerClient::AuthState::Failed;
	}

	default:
		break;
	}

	return VncServerClient::AuthState::Failed;
}



VncServerClient::AuthState ServerAuthenticationManager::performLogonAuthentication(VncServerClient* client,
																				   VariantArrayMessage& message)
{
	switch (client->authState())
	{
	case VncServerClient::AuthState::Init:
		return sendLogonPublicKey(client, message);

	case VncServerClient::AuthState::Password:
	{
		const Crypto::SecureArray encryptedPassword(message.read().toByteArray());
		if (encryptedPassword.isEmpty() || encryptedPassword.size() > MaximumEncryptedPasswordSize)
		{
			qWarning() << "invalid encrypted password size" << encryptedPassword.size();
			return VncServerClient::AuthState::Failed;
		}

		Crypto::SecureArray password;
		if (client->privateKey().isNull() ||
			client->privateKey().decrypt(encryptedPassword.toByteArray(), &password) == false)
		{
			qWarning() << "failed to decrypt password";
			return VncServerClient::AuthState::Failed;
		}

		// the key served this one connection only
		client->setPrivateKey({});

		qInfo() << "authenticating user" << client->username();

		if (TalvoCore::platform().users().authenticate(client->username(), password))
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "SUCCESS";
			}
			return VncServerClient::AuthState::Successful;
		}

		if (TalvoCore::isDebugging())
		{
			qDebug() << "FAIL";
		}
		return VncServerClient::AuthState::Failed;
	}

	default:
		break;
	}

	return VncServerClient::AuthState::Failed;
}



VncServerClient::AuthState ServerAuthenticationManager::sendLogonPublicKey(VncServerClient* client,
																		   VariantArrayMessage& message)
{
	// making a key takes seconds: take a ready one, or leave the client at Init to be asked again
	const auto key = logonKeyPool().takeKey();
	if (key.isNull())
	{
		if (m_clientsWaitingForKey.contains(client) == false)
		{
			if (m_clientsWaitingForKey.size() >= MaximumPendingLogonHandshakes)
			{
				qWarning() << "refusing log-on from" << client->hostAddress() << "as"
						   << MaximumPendingLogonHandshakes << "log-on handshakes already wait for a key";
				return VncServerClient::AuthState::Failed;
			}
			m_clientsWaitingForKey.insert(client);
			connect(client, &QObject::destroyed, this, &ServerAuthenticationManager::stopWaitingForKey);
		}
		return VncServerClient::AuthState::Init;
	}

	stopWaitingForKey(client);

	client->setPrivateKey(key);

	if (VariantArrayMessage(message.ioDevice()).write(key.toPublicKey().toPEM()).send() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "failed to send public key";
		}
		return VncServerClient::AuthState::Failed;
	}

	return VncServerClient::AuthState::Password;
}



LogonKeyPool& ServerAuthenticationManager::logonKeyPool()
{
	if (m_logonKeyPool == nullptr)
	{
		m_logonKeyPool = new LogonKeyPool(LogonKeyBits, LogonKeyPool::DefaultPoolSize, this);
	}

	return *m_logonKeyPool;
}



void ServerAuthenticationManager::stopWaitingForKey(QObject* client)
{
	if (m_clientsWaitingForKey.remove(client))
	{
		disconnect(client, &QObject::destroyed, this, &ServerAuthenticationManager::stopWaitingForKey);
	}
}



VncServerClient::AuthState ServerAuthenticationManager::performTokenAuthentication(VncServerClient* client,
																				   VariantArrayMessage& message)
{
	if (client->authState() != VncServerClient::AuthState::Token)
	{
		return VncServerClient::AuthState::Failed;
	}

	const Crypto::SecureArray token(message.read().toByteArray());
	if (token.size() > MaximumTokenSize)
	{
		qWarning() << "token size exceeds maximum of" << MaximumTokenSize << "bytes";
		return VncServerClient::AuthState::Failed;
	}

	const auto& credentials = TalvoCore::authenticationCredentials();
	if (credentials.hasCredentials(AuthenticationCredentials::Type::AccessToken) && token == credentials.token())
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "SUCCESS";
		}
		return VncServerClient::AuthState::Successful;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "FAIL";
	}
	return VncServerClient::AuthState::Failed;
}
