// Operating-system networking: host probes, firewall rules, socket keep-alive, interfaces.
#pragma once

#include <QNetworkInterface>

class PlatformNetworkFunctions
{
public:
	using Socket = qintptr;

	enum PingResult {
		PingProbeFailed = 0,
		PingHostAnswered = 1,
		PingNoAnswer = 2,
		PingNameResolutionFailed = 3
	};

	virtual ~PlatformNetworkFunctions() = default;

	virtual int pingHost(const QString& hostAddress) = 0;
	virtual bool configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled) = 0;
	virtual bool configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes) = 0;
	virtual QNetworkInterface defaultInterface() = 0;
	virtual int interfaceSpeedMbits(const QNetworkInterface& networkInterface) = 0;

};
