// Host probes, firewall rules, socket keep-alive and interfaces on Windows. Not written yet: every
// operation logs that and fails.
#pragma once

#include "PlatformNetworkFunctions.h"

class WindowsNetworkFunctions : public PlatformNetworkFunctions
{
public:
	int pingHost(const QString& hostAddress) override;
	bool configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled) override;
	bool configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes) override;
	QNetworkInterface defaultInterface() override;
	int interfaceSpeedMbits(const QNetworkInterface& networkInterface) override;

};
