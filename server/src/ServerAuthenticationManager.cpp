#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrentRun>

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
	m_logonCheckPool.setMaxThreadCount(MaximumConcurrentLogonChecks);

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

	for (auto it = m_logonChecks.constBegin(); it != m_logonChecks.constEnd(); ++it)
	{
		it.value().abandoned->store(true);
		it.key()->disconnect(this);
	}
	m_logonChecks.clear();

	// a running platform check must end before the platform goes
	m_logonCheckPool.clear();
	m_logonCheckPool.waitForDone();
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
		// a client whose password is being checked waits at Init, like one waiting for its key
		if (m_logonChecks.contains(client))
		{
			return takeLogonCheckResult(client);
		}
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

		return startLogonCheck(client, password);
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



VncServerClient::AuthState ServerAuthenticationManager::startLogonCheck(VncServerClient* client,
																		const Crypto::SecureArray& password)
{
	if (m_pendingLogonChecks >= MaximumPendingLogonChecks)
	{
		qWarning() << "refusing log-on of" << client->username() << "from" << client->hostAddress() << "as"
				   << m_pendingLogonChecks << "log-on checks are already pending";
		return VncServerClient::AuthState::Failed;
	}

	LogonCheck check;
	check.id = ++m_lastLogonCheckId;
	check.abandoned = std::make_shared<std::atomic_bool>(false);
	m_logonChecks.insert(client, check);
	connect(client, &QObject::destroyed, this, &ServerAuthenticationManager::forgetLogonCheck);
	++m_pendingLogonChecks;

	// the worker gets copies only: the client record may be gone before the check ends
	const auto username = client->username();
	const auto abandoned = check.abandoned;
	auto future = QtConcurrent::run(&m_logonCheckPool, [username, password, abandoned]() {
		if (abandoned->load())
		{
			return false;
		}
		return TalvoCore::platform().users().authenticate(username, password);
	});

	auto* watcher = new QFutureWatcher<bool>(this);
	const QPointer<VncServerClient> guardedClient(client);
	const auto checkId = check.id;
	connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, guardedClient, checkId]() {
		watcher->deleteLater();
		--m_pendingLogonChecks;

		const auto future = watcher->future();
		// a check that did not deliver a result counts as a refusal
		const auto result = future.isCanceled() == false && future.resultCount() > 0 && future.result();
		finishLogonCheck(guardedClient.data(), checkId, result);
	});
	watcher->setFuture(future);

	return VncServerClient::AuthState::Init;
}



VncServerClient::AuthState ServerAuthenticationManager::takeLogonCheckResult(VncServerClient* client)
{
	const auto it = m_logonChecks.constFind(client);
	if (it == m_logonChecks.constEnd())
	{
		return VncServerClient::AuthState::Failed;
	}

	if (it.value().done == false)
	{
		return VncServerClient::AuthState::Init;
	}

	const auto result = it.value().result;
	forgetLogonCheck(client);

	if (result)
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



void ServerAuthenticationManager::finishLogonCheck(VncServerClient* client, quint64 checkId, bool result)
{
	const auto it = client != nullptr ? m_logonChecks.find(client) : m_logonChecks.end();
	if (it == m_logonChecks.end() || it.value().id != checkId)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "dropping the result of a log-on check whose connection has closed";
		}
		return;
	}

	it.value().done = true;
	it.value().result = result;

	Q_EMIT logonCheckReady(client);
}



void ServerAuthenticationManager::forgetLogonCheck(QObject* client)
{
	const auto it = m_logonChecks.find(client);
	if (it == m_logonChecks.end())
	{
		return;
	}

	it.value().abandoned->store(true);
	m_logonChecks.erase(it);
	disconnect(client, &QObject::destroyed, this, &ServerAuthenticationManager::forgetLogonCheck);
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
