// Host probes, firewall rules, socket keep-alive and interfaces on Windows.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "PlatformNetworkFunctions.h"

struct INetFwPolicy2;

class WindowsNetworkFunctions : public PlatformNetworkFunctions
{
public:
	WindowsNetworkFunctions();

	int pingHost(const QString& hostAddress) override;
	bool configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled) override;
	bool configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval, int probes) override;
	QNetworkInterface defaultInterface() override;
	int interfaceSpeedMbits(const QNetworkInterface& networkInterface) override;

	// what may go to the ping program: an IP address or a host name, never an option
	static bool isValidHost(const QString& host);

	static constexpr DWORD IcmpTimeout = 1000;
	static constexpr int PingProgramTimeout = 5000;
	// the firewall service is stopped or disabled: no rule can change, which is no error of ours
	static constexpr HRESULT FirewallServiceNotRunning = HRESULT(0x800706D9);

protected:
	// adds the rule to the policy; tests replace it for the results Wine never gives
	virtual HRESULT addFirewallRule(INetFwPolicy2* policy, const QString& programPath, const QString& ruleName);

private:
	bool pingViaIcmp4(const QString& address, int* result);
	bool pingViaIcmp6(const QString& address, int* result);
	bool pingViaProgram(const QString& host, int* result);

};
