// Networking on Linux: host probes with the ping program, socket keep-alive, default route and link speed.
#pragma once

#include "PlatformNetworkFunctions.h"

class LinuxNetworkFunctions : public PlatformNetworkFunctions
{
public:
	// The probe waits one second for the answer; the program gets some time beyond that to start and end.
	static constexpr int PingTimeout = 5000;

	int pingHost(const QString& hostAddress) override;
	bool configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled) override;
	bool configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes) override;
	QNetworkInterface defaultInterface() override;
	int interfaceSpeedMbits(const QNetworkInterface& networkInterface) override;

	// Name of the interface of the default route with the lowest metric, from the kernel's route
	// tables (as in /proc/net/route and /proc/net/ipv6_route); IPv4 first. Empty when there is none.
	static QString defaultRouteInterfaceName(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);

	// Keep-alive times are given in milliseconds, the socket takes whole seconds of at least one.
	static int keepaliveSeconds(int milliseconds);

};
