// What both platforms' socket interfaces offer alike: the lookup of a host name's addresses through
// getaddrinfo and the socket address of a QHostAddress. Included by the platform's NativeSocket source
// after the platform's socket headers; not part of the interface.
#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

#include <cstring>

inline int resolveWithGetAddrInfo(const QByteArray& asciiName, QStringList* addresses)
{
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* entries = nullptr;
	const auto status = getaddrinfo(asciiName.constData(), nullptr, &hints, &entries);

	for (const auto* entry = entries; status == 0 && entry != nullptr; entry = entry->ai_next)
	{
		const QHostAddress address(entry->ai_addr);
		if (address.isNull() == false && addresses->contains(address.toString()) == false)
		{
			addresses->append(address.toString());
		}
	}
	if (entries)
	{
		freeaddrinfo(entries);
	}

	return status;
}



inline bool toSocketAddress(const QHostAddress& address, quint16 port, sockaddr_storage* storage, socklen_t* length)
{
	*storage = {};
	if (address.protocol() == QAbstractSocket::IPv4Protocol)
	{
		auto* ipv4 = reinterpret_cast<sockaddr_in*>(storage);
		ipv4->sin_family = AF_INET;
		ipv4->sin_port = htons(port);
		ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
		*length = sizeof(sockaddr_in);
		return true;
	}
	if (address.protocol() == QAbstractSocket::IPv6Protocol)
	{
		auto* ipv6 = reinterpret_cast<sockaddr_in6*>(storage);
		ipv6->sin6_family = AF_INET6;
		ipv6->sin6_port = htons(port);
		const auto bytes = address.toIPv6Address();
		memcpy(&ipv6->sin6_addr, bytes.c, sizeof(bytes.c));
		// a link-local address needs the interface it was found on
		bool numeric = false;
		const auto scope = address.scopeId().toUInt(&numeric);
		ipv6->sin6_scope_id = numeric ? scope : (address.scopeId().isEmpty() ? 0 : QNetworkInterface::interfaceIndexFromName(address.scopeId()));
		*length = sizeof(sockaddr_in6);
		return true;
	}
	return false;
}
