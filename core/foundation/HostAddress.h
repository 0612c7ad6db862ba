// A computer's address as written by a user or directory: IP address, host name or FQDN.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT HostAddress
{
	Q_GADGET
public:
	enum class Type {
		Invalid,
		IpAddress,
		HostName,
		FullyQualifiedDomainName
	};
	Q_ENUM(Type)

	explicit HostAddress(const QString& address);

	Type type() const
	{
		return m_type;
	}

	const QString& address() const
	{
		return m_address;
	}

	QString convert(Type targetType) const;
	QString tryConvert(Type targetType) const;

	QStringList lookupIpAddresses() const;

	bool isLocalHost() const;

	static Type determineType(const QString& address);

	static QString toIpAddress(const QString& hostName);
	static QString toHostName(Type type, const QString& address);
	static QString toFQDN(Type type, const QString& address);
	static QString fqdnToHostName(const QString& fqdn);

	static QString resolveLocalFQDN();
	static QString localFQDN();

	// The one reader of "host", "host:port", "[v6]", "[v6]:port", "v6" and "v6:port" texts. A text
	// that is none of these (a port outside 1 to 65535 included) gives false and leaves both unset.
	static bool parseHostAndPort(const QString& text, QString* host, int* port);
	// The host of such a text, empty for a rejected one.
	static QString parseHost(const QString& text);
	// The port of such a text, -1 for none or a rejected text.
	static int parsePortNumber(const QString& text);

private:
	Type m_type;
	QString m_address;

	static QMutex s_cacheMutex;
	static QString s_cachedLocalFQDN;

};
