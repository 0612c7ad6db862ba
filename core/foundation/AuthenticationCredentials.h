// What this process presents when it connects to a server: key, logon, token, VNC password.
#pragma once

#include <QObject>
#include <QString>

#include "TalvoCoreExport.h"
#include "crypto/Crypto.h"

class TALVO_CORE_EXPORT AuthenticationCredentials
{
	Q_GADGET
public:
	enum class Type {
		SigningKey = 0x01,
		LogonPassword = 0x02,
		AccessToken = 0x04
	};
	Q_DECLARE_FLAGS(Types, Type)
	Q_FLAG(Types)

	static constexpr qsizetype TokenSize = 128;

	AuthenticationCredentials() = default;
	AuthenticationCredentials(const AuthenticationCredentials& other) = default;
	AuthenticationCredentials& operator=(const AuthenticationCredentials& other) = default;

	bool hasCredentials(Type type) const;

	const Crypto::PrivateKey& privateKey() const
	{
		return m_privateKey;
	}

	bool setPrivateKey(const Crypto::PrivateKey& key);
	bool loadPrivateKey(const QString& privateKeyFile);

	const QString& authenticationKeyName() const
	{
		return m_authenticationKeyName;
	}

	void setAuthenticationKeyName(const QString& authenticationKeyName)
	{
		m_authenticationKeyName = authenticationKeyName;
	}

	const QString& logonUsername() const
	{
		return m_logonUsername;
	}

	void setLogonUsername(const QString& logonUsername)
	{
		m_logonUsername = logonUsername;
	}

	const Crypto::SecureArray& logonPassword() const
	{
		return m_logonPassword;
	}

	void setLogonPassword(const Crypto::SecureArray& logonPassword)
	{
		m_logonPassword = logonPassword;
	}

	const Crypto::SecureArray& token() const
	{
		return m_token;
	}

	void setToken(const Crypto::SecureArray& token)
	{
		m_token = token;
	}

	const Crypto::SecureArray& internalVncServerPassword() const
	{
		return m_internalVncServerPassword;
	}

	void setInternalVncServerPassword(const Crypto::SecureArray& password)
	{
		m_internalVncServerPassword = password;
	}

private:
	Crypto::PrivateKey m_privateKey;
	QString m_authenticationKeyName;
	QString m_logonUsername;
	Crypto::SecureArray m_logonPassword;
	Crypto::SecureArray m_token;
	Crypto::SecureArray m_internalVncServerPassword;

};

Q_DECLARE_OPERATORS_FOR_FLAGS(AuthenticationCredentials::Types)
