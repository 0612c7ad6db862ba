#include <windows.h>

#include "NotYetAvailable.h"
#include "WindowsServiceControl.h"
#include "WindowsServiceFunctions.h"


QString WindowsServiceFunctions::productServiceName()
{
	return QStringLiteral("TalvoService");
}



bool WindowsServiceFunctions::isServiceInstalled(const QString& name)
{
	return WindowsServiceControl(name).isRegistered();
}



bool WindowsServiceFunctions::isServiceActive(const QString& name)
{
	return WindowsServiceControl(name).isRunning();
}



bool WindowsServiceFunctions::startNamedService(const QString& name)
{
	return WindowsServiceControl(name).start();
}



bool WindowsServiceFunctions::stopNamedService(const QString& name)
{
	return WindowsServiceControl(name).stop();
}



bool WindowsServiceFunctions::installService(const QString& name, const QString& filePath,
											 ServiceStartMode startMode, const QString& displayName)
{
	if (WindowsServiceControl(name).install(filePath, displayName) == false)
	{
		return false;
	}

	return setServiceStartMode(name, startMode);
}



bool WindowsServiceFunctions::removeService(const QString& name)
{
	return WindowsServiceControl(name).uninstall();
}



bool WindowsServiceFunctions::setServiceStartMode(const QString& name, ServiceStartMode startMode)
{
	return WindowsServiceControl(name).setStartType(windowsStartType(startMode));
}



bool WindowsServiceFunctions::runAsService(const QString& name, const ServiceMainEntry& serviceMain)
{
	Q_UNUSED(name)
	Q_UNUSED(serviceMain)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



void WindowsServiceFunctions::superviseServers()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



int WindowsServiceFunctions::windowsStartType(ServiceStartMode startMode)
{
	switch (startMode)
	{
	case ServiceStartMode::Manual:
		return SERVICE_DEMAND_START;
	case ServiceStartMode::Auto:
		return SERVICE_AUTO_START;
	default:
		break;
	}

	return SERVICE_DISABLED;
}
