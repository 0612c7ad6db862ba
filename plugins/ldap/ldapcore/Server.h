// How to reach and bind to one directory server: address, bind account, security and certificate checks.
#pragma once

#include <QString>
#include <QUrl>

#include "crypto/SecureArray.h"

namespace LdapCore {

class Server
{
public:
	enum Auth {
		Anonymous = 0,
		Simple = 1
	};

	enum Security {
		None = 0,
		StartTLS = 1,
		SSL = 2
	};

	// Values of the certificate requirement: 0 leaves the library's default in force.
	enum TLSRequireCertificate {
		TLSReqCertDefault = 0,
		TLSReqCertNever = 1,
		TLSReqCertHard = 5
	};

	static constexpr int DefaultPort = 389;
	static constexpr int DefaultSslPort = 636;
	static constexpr int DefaultTimeout = 3000;

	Server() = default;

	// Host, port, security (from the scheme "ldaps") and the credentials of an LDAP URL.
	void setUrl(const QUrl& url);

	void setHost(const QString& host)
	{
		m_host = host;
	}

	const QString& host() const
	{
		return m_host;
	}

	void setPort(int port)
	{
		m_port = port;
	}

	int port() const
	{
		return m_port;
	}

	void setBindDn(const QString& bindDn)
	{
		m_bindDn = bindDn;
	}

	const QString& bindDn() const
	{
		return m_bindDn;
	}

	void setPassword(const Crypto::SecureArray& password)
	{
		m_password = password;
	}

	const Crypto::SecureArray& password() const
	{
		return m_password;
	}

	void setAuth(Auth auth)
	{
		m_auth = auth;
	}

	Auth auth() const
	{
		return m_auth;
	}

	void setSecurity(Security security)
	{
		m_security = security;
	}

	Security security() const
	{
		return m_security;
	}

	void setTLSRequireCertificate(TLSRequireCertificate requirement)
	{
		m_tlsRequireCertificate = requirement;
	}

	TLSRequireCertificate tlsRequireCertificate() const
	{
		return m_tlsRequireCertificate;
	}

	void setTLSCACertFile(const QString& file)
	{
		m_tlsCACertFile = file;
	}

	const QString& tlsCACertFile() const
	{
		return m_tlsCACertFile;
	}

	// Bounds connecting, StartTLS and the bind, in milliseconds.
	void setTimeout(int milliseconds)
	{
		m_timeout = milliseconds;
	}

	int timeout() const
	{
		return m_timeout;
	}

	// "ldap://host:port" or "ldaps://host:port", as the library opens it; no credentials.
	QString libraryUrl() const;

private:
	QString m_host;
	int m_port{DefaultPort};
	QString m_bindDn;
	Crypto::SecureArray m_password;
	Auth m_auth{Anonymous};
	Security m_security{None};
	TLSRequireCertificate m_tlsRequireCertificate{TLSReqCertDefault};
	QString m_tlsCACertFile;
	int m_timeout{DefaultTimeout};

};

}
