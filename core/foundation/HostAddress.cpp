#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>

#include "HostAddress.h"
#include "TalvoCore.h"

QMutex HostAddress::s_cacheMutex;
QString HostAddress::s_cachedLocalFQDN;


namespace {

constexpr int MinimumPort = 1;
constexpr int MaximumPort = 65535;
constexpr int MaximumPortDigits = 5;

bool isIpAddressText(const QString& text)
{
	QHostAddress address;
	return address.setAddress(text) && address.isNull() == false &&
		   address.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol;
}

bool isIpv6AddressText(const QString& text)
{
	QHostAddress address;
	return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// The host part as the URL parser writes it (names in lower case, IPv6 in its short form);
// empty when it is no valid host.
QString normalizedHost(const QString& host, bool ipv6)
{
	if (host.isEmpty())
	{
		return {};
	}

	QUrl url;
	url.setHost(ipv6 ? QStringLiteral("[%1]").arg(host) : host, QUrl::StrictMode);
	return url.isValid() ? url.host(QUrl::FullyDecoded) : QString();
}

// Decimal digits only, within the port range; -1 otherwise.
int portFromText(const QString& text)
{
	if (text.isEmpty() || text.size() > MaximumPortDigits)
	{
		return -1;
	}
	for (const auto character : text)
	{
		if (character < QLatin1Char('0') || character > QLatin1Char('9'))
		{
			return -1;
		}
	}

	const auto port = text.toInt();
	return port >= MinimumPort && port <= MaximumPort ? port : -1;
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



bool HostAddress::parseHostAndPort(const QString& text, QString* host, int* port)
{
	QString hostPart = text;
	QString portPart;
	bool ipv6 = false;

	if (text.startsWith(QLatin1Char('[')))
	{
		// "[v6]" or "[v6]:port"
		const auto end = text.indexOf(QLatin1Char(']'));
		if (end < 0 || (end + 1 < text.size() && text.at(end + 1) != QLatin1Char(':')))
		{
			return false;
		}
		hostPart = text.mid(1, end - 1);
		ipv6 = true;
		if (end + 1 < text.size())
		{
			portPart = text.mid(end + 2);
			if (portPart.isEmpty())
			{
				return false;
			}
		}
		if (isIpv6AddressText(hostPart) == false)
		{
			return false;
		}
	}
	else if (isIpv6AddressText(text))
	{
		// a whole IPv6 address carries no port: splitting it at its last colon would cut it
		ipv6 = true;
	}
	else if (text.count(QLatin1Char(':')) == 1)
	{
		hostPart = text.section(QLatin1Char(':'), 0, 0);
		portPart = text.section(QLatin1Char(':'), 1);
		if (portPart.isEmpty())
		{
			return false;
		}
	}
	else if (text.count(QLatin1Char(':')) > 1)
	{
		// "v6:port", taken only where the text without its last part is an IPv6 address
		const auto colon = text.lastIndexOf(QLatin1Char(':'));
		hostPart = text.left(colon);
		portPart = text.mid(colon + 1);
		ipv6 = true;
		if (portPart.isEmpty() || isIpv6AddressText(hostPart) == false)
		{
			return false;
		}
	}

	const auto parsedHost = normalizedHost(hostPart, ipv6);
	const auto parsedPort = portPart.isEmpty() ? -1 : portFromText(portPart);
	if (parsedHost.isEmpty() || (portPart.isEmpty() == false && parsedPort < 0))
	{
		return false;
	}

	if (host != nullptr)
	{
		*host = parsedHost;
	}
	if (port != nullptr)
	{
		*port = parsedPort;
	}
	return true;
}



QString HostAddress::parseHost(const QString& text)
{
	QString host;
	return parseHostAndPort(text, &host, nullptr) ? host : QString();
}



int HostAddress::parsePortNumber(const QString& text)
{
	int port = -1;
	return parseHostAndPort(text, nullptr, &port) ? port : -1;
}
