#include "NotYetAvailable.h"
#include "WindowsNetworkFunctions.h"


int WindowsNetworkFunctions::pingHost(const QString& hostAddress)
{
	Q_UNUSED(hostAddress)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return PingProbeFailed;
}



bool WindowsNetworkFunctions::configureFirewallException(const QString& programPath, const QString& ruleName,
														 bool enabled)
{
	Q_UNUSED(programPath)
	Q_UNUSED(ruleName)
	Q_UNUSED(enabled)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsNetworkFunctions::configureSocketKeepalive(Socket socket, bool enabled, int idleTime, int interval,
													   int probes)
{
	Q_UNUSED(socket)
	Q_UNUSED(enabled)
	Q_UNUSED(idleTime)
	Q_UNUSED(interval)
	Q_UNUSED(probes)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



QNetworkInterface WindowsNetworkFunctions::defaultInterface()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



int WindowsNetworkFunctions::interfaceSpeedMbits(const QNetworkInterface& networkInterface)
{
	Q_UNUSED(networkInterface)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	// an unknown speed
	return 0;
}
