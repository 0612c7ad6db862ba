#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>

#include "HostAddress.h"
#include "TalvoCore.h"

QMutex HostAddress::s_cacheMutex;
QString HostAddress::s_cachedLocalFQDN;


namespace {

bool isIpAddressText(const QString& text)
{
	QHostAddress address;
	return address.setAddress(text) && address.isNull() == false &&
		   address.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol;
}

QUrl hostUrl(const QString& text)
{
	static const QString scheme = QStringLiteral("scheme://");

	// A whole IPv6 address carries no port; splitting it at its last colon would cut it.
	if (isIpAddressText(text) && text.contains(QLatin1Char(':')))
	{
		return QUrl(QStringLiteral("%1[%2]").arg(scheme, text));
	}

	if (text.count(QLatin1Char(':')) < 2)
	{
		return QUrl(scheme + text);
	}

	auto parts = text.split(QLatin1Char(':'));
	const auto port = parts.takeLast();
	auto host = parts.join(QLatin1Char(':'));
	if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
	{
		host = host.mid(1, host.size() - 2);
	}

	return QUrl(QStringLiteral("%1[%2]:%3").arg(scheme, host, port));
}

bool isLocalAddress(const QHostAddress& address, const QList<QHostAddress>& interfaceAddresses)
{
	return address.isLoopback() || interfaceAddresses.contains(address);
}

}


HostAddress::HostAddress(const QString& address) :
	m_type(address.isEmpty() ? Type::Invalid : determineType(address)),
	m_address(address)
{
}



QString HostAddress::convert(Type targetType) const
{
	if (targetType == m_type)
	{
		return m_address;
	}

	switch (targetType)
	{
	case Type::Invalid: return {};
	case Type::IpAddress: return toIpAddress(m_address);
	case Type::HostName: return toHostName(m_type, m_address);
	case Type::FullyQualifiedDomainName: return toFQDN(m_type, m_address);
	}

	qWarning() << "invalid address type" << targetType;
	return {};
}



QString HostAddress::tryConvert(Type targetType) const
{
	const auto converted = convert(targetType);
	return converted.isEmpty() ? m_address : converted;
}



QStringList HostAddress::lookupIpAddresses() const
{
	const auto fqdn = convert(Type::FullyQualifiedDomainName);
	const auto hostInfo = QHostInfo::fromName(fqdn);
	if (hostInfo.error() == QHostInfo::NoError && hostInfo.addresses().isEmpty() == false)
	{
		QStringList addresses;
		addresses.reserve(hostInfo.addresses().size());
		for (const auto& address : hostInfo.addresses())
		{
			addresses.append(address.toString());
		}
		return addresses;
	}

	qWarning() << "could not lookup IP addresses of host" << fqdn << "error:" << hostInfo.errorString();
	return {};
}



bool HostAddress::isLocalHost() const
{
	if (m_type == Type::Invalid || m_address.isEmpty())
	{
		return false;
	}

	const auto interfaceAddresses = QNetworkInterface::allAddresses();

	if (m_type == Type::IpAddress)
	{
		return isLocalAddress(QHostAddress(m_address), interfaceAddresses);
	}

	const auto hostInfo = QHostInfo::fromName(m_address);
	for (const auto& address : hostInfo.addresses())
	{
		if (isLocalAddress(address, interfaceAddresses))
		{
			return true;
		}
	}

	return false;
}



HostAddress::Type HostAddress::determineType(const QString& address)
{
	if (address.isEmpty())
	{
		return Type::Invalid;
	}

	if (isIpAddressText(address))
	{
		return Type::IpAddress;
	}

	return address.contains(QLatin1Char('.')) ? Type::FullyQualifiedDomainName : Type::HostName;
}



QString HostAddress::toIpAddress(const QString& hostName)
{
	if (hostName.isEmpty())
	{
		qWarning() << "empty hostname";
		return {};
	}

	const auto hostInfo = QHostInfo::fromName(hostName);
	if (hostInfo.error() == QHostInfo::NoError && hostInfo.addresses().isEmpty() == false)
	{
		const auto ipAddress = hostInfo.addresses().constFirst().toString();
		if (TalvoCore::isDebugging())
		{
			qDebug() << "Resolved IP address of host" << hostName << "to" << ipAddress;
		}
		return ipAddress;
	}

	qWarning() << "could not lookup IP address of host" << hostName << "error:" << hostInfo.errorString();
	return {};
}



QString HostAddress::toHostName(Type type, const QString& address)
{
	if (address.isEmpty())
	{
		qWarning() << "empty address";
		return {};
	}

	switch (type)
	{
	case Type::HostName:
		return address;
	case Type::FullyQualifiedDomainName:
		return fqdnToHostName(address);
	case Type::IpAddress:
	{
		const auto hostInfo = QHostInfo::fromName(address);
		if (hostInfo.error() != QHostInfo::NoError)
		{
			qWarning() << "could not lookup hostname for IP address" << address << "error:" << hostInfo.errorString();
			return {};
		}
		return fqdnToHostName(hostInfo.hostName());
	}
	case Type::Invalid:
		break;
	}

	return {};
}



QString HostAddress::toFQDN(Type type, const QString& address)
{
	if (address.isEmpty())
	{
		qWarning() << "empty address";
		return {};
	}

	switch (type)
	{
	case Type::FullyQualifiedDomainName:
		return address;
	case Type::IpAddress:
	{
		const auto hostInfo = QHostInfo::fromName(address);
		if (hostInfo.error() != QHostInfo::NoError)
		{
			qWarning() << "could not lookup hostname for IP address" << address << "error:" << hostInfo.errorString();
			return {};
		}
		return hostInfo.hostName();
	}
	case Type::HostName:
	{
		const auto ipAddress = toIpAddress(address);
		const auto fqdn = toFQDN(Type::IpAddress, ipAddress);
		// a reverse lookup that only echoes the address (or failed) tells us nothing better
		if (fqdn == ipAddress)
		{
			return address;
		}
		return fqdn;
	}
	case Type::Invalid:
		break;
	}

	return {};
}



QString HostAddress::fqdnToHostName(const QString& fqdn)
{
	return fqdn.section(QLatin1Char('.'), 0, 0);
}



QString HostAddress::resolveLocalFQDN()
{
	const auto localHostName = QHostInfo::localHostName();
	const auto type = determineType(localHostName);

	if (type == Type::HostName)
	{
		const auto domainName = QHostInfo::localDomainName();
		if (domainName.isEmpty() == false)
		{
			return localHostName + QLatin1Char('.') + domainName;
		}
		return localHostName;
	}

	if (type == Type::FullyQualifiedDomainName)
	{
		return localHostName;
	}

	qWarning() << "Could not determine local host name:" << localHostName;
	return HostAddress(localHostName).tryConvert(Type::FullyQualifiedDomainName);
}



QString HostAddress::localFQDN()
{
	QMutexLocker locker(&s_cacheMutex);
	if (s_cachedLocalFQDN.isEmpty())
	{
		s_cachedLocalFQDN = resolveLocalFQDN();
	}
	return s_cachedLocalFQDN;
}



QString HostAddress::parseHost(const QString& text)
{
	return hostUrl(text).host(QUrl::FullyDecoded);
}



int HostAddress::parsePortNumber(const QString& text)
{
	const auto url = hostUrl(text);
	return url.isValid() ? url.port() : -1;
}
