#include <windows.h>

#include "WindowsServiceControl.h"
#include "WindowsServiceCore.h"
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
	WindowsServiceCore serviceCore(name, serviceMain);
	return serviceCore.runAsService();
}



void WindowsServiceFunctions::superviseServers()
{
	if (auto* serviceCore = WindowsServiceCore::instance())
	{
		serviceCore->superviseServers();
	}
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
