#include "AuthenticationCredentials.h"
#include "TalvoCore.h"


bool AuthenticationCredentials::hasCredentials(Type type) const
{
	switch (type)
	{
	case Type::SigningKey:
		return m_privateKey.isNull() == false;

	case Type::LogonPassword:
		return m_logonUsername.isEmpty() == false && m_logonPassword.isEmpty() == false;

	case Type::AccessToken:
		return m_token.isEmpty() == false && m_token.size() == TokenSize;
	}

	qCritical() << "no valid credential type given:" << Types(type);
	return false;
}



bool AuthenticationCredentials::setPrivateKey(const Crypto::PrivateKey& key)
{
	if (key.isNull() || key.isPrivate() == false)
	{
		return false;
	}

	m_privateKey = key;
	return true;
}



bool AuthenticationCredentials::loadPrivateKey(const QString& privateKeyFile)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << privateKeyFile;
	}

	if (privateKeyFile.isEmpty())
	{
		return false;
	}

	return setPrivateKey(Crypto::PrivateKey::fromPEMFile(privateKeyFile));
}
