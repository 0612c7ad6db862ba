#include <QMutexLocker>

#include "WebgateAuthenticationProxy.h"
#include "WebgateConfiguration.h"

const QUuid WebgateAuthenticationProxy::noCredentialsMethodUid(QStringLiteral("0f4e6525-56e9-4660-8e4e-959e6b53f737"));
const QUuid WebgateAuthenticationProxy::keyFileMethodUid(QStringLiteral("0c69b301-81b4-42d6-8fae-128cdd113314"));
const QUuid WebgateAuthenticationProxy::logonMethodUid(QStringLiteral("63611f7c-b457-42c7-832e-67d0f9281085"));

namespace {

const auto KeyNameKey = QStringLiteral("keyname");
const auto KeyDataKey = QStringLiteral("keydata");
const auto UserNameKey = QStringLiteral("username");
const auto PasswordKey = QStringLiteral("password");

}


WebgateAuthenticationProxy::WebgateAuthenticationProxy(const WebgateConfiguration& configuration) :
	m_credentialsWaitTimeout(configuration.connectionAuthenticationTimeout() * 1000)
{
}



RfbTalvoAuth::Type WebgateAuthenticationProxy::initCredentials()
{
	if (waitFor([this]() { return m_selectedMethod.isNull() == false; }, m_credentialsWaitTimeout) == false)
	{
		if (isAborted() == false)
		{
			qWarning() << "waiting for credentials timed out";
		}
		return RfbTalvoAuth::Type::Invalid;
	}

	QMutexLocker locker(&m_mutex);
	if (m_selectedMethod == keyFileMethodUid)
	{
		return RfbTalvoAuth::Type::KeyFile;
	}
	if (m_selectedMethod == logonMethodUid)
	{
		return RfbTalvoAuth::Type::Logon;
	}
	if (m_selectedMethod != noCredentialsMethodUid)
	{
		qCritical() << "invalid authentication method selected";
	}
	return RfbTalvoAuth::Type::Invalid;
}



bool WebgateAuthenticationProxy::waitForAuthenticationMethods(int timeout)
{
	return waitFor([this]() { return m_failed || m_authTypes.isEmpty() == false; }, timeout);
}



QList<QUuid> WebgateAuthenticationProxy::authenticationMethods() const
{
	QList<QUuid> methods;
	for (const auto type : authTypes())
	{
		if (type == RfbTalvoAuth::Type::KeyFile)
		{
			methods.append(keyFileMethodUid);
		}
		else if (type == RfbTalvoAuth::Type::Logon)
		{
			methods.append(logonMethodUid);
		}
	}
	return methods;
}



bool WebgateAuthenticationProxy::populateCredentials(const QUuid& method, const QVariantMap& credentials)
{
	AuthenticationCredentials newCredentials;

	if (method == keyFileMethodUid)
	{
		const auto keyName = credentials.value(KeyNameKey).toString();
		// a key with a pass phrase reads as no key: nobody could type the phrase here
		const auto key = Crypto::PrivateKey::fromPEM(credentials.value(KeyDataKey).toString().toUtf8());
		if (keyName.isEmpty() || newCredentials.setPrivateKey(key) == false)
		{
			return false;
		}
		newCredentials.setAuthenticationKeyName(keyName);
	}
	else if (method == logonMethodUid)
	{
		const auto userName = credentials.value(UserNameKey).toString();
		const Crypto::SecureArray password(credentials.value(PasswordKey).toString().toUtf8());
		if (userName.isEmpty() || password.isEmpty())
		{
			return false;
		}
		newCredentials.setLogonUsername(userName);
		newCredentials.setLogonPassword(password);
	}

	QMutexLocker locker(&m_mutex);
	m_credentials = newCredentials;
	m_selectedMethod = method;
	m_waitCondition.wakeAll();

	return true;
}



QString WebgateAuthenticationProxy::accountName(const QUuid& method, const QVariantMap& credentials)
{
	if (method == keyFileMethodUid)
	{
		return QStringLiteral("key ") + credentials.value(KeyNameKey).toString();
	}
	if (method == logonMethodUid)
	{
		return QStringLiteral("user ") + credentials.value(UserNameKey).toString();
	}
	return {};
}
