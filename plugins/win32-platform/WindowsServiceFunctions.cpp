#include "NotYetAvailable.h"
#include "WindowsServiceFunctions.h"


QString WindowsServiceFunctions::productServiceName()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsServiceFunctions::isServiceInstalled(const QString& name)
{
	Q_UNUSED(name)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::isServiceActive(const QString& name)
{
	Q_UNUSED(name)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::startNamedService(const QString& name)
{
	Q_UNUSED(name)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::stopNamedService(const QString& name)
{
	Q_UNUSED(name)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::installService(const QString& name, const QString& filePath,
											 ServiceStartMode startMode, const QString& displayName)
{
	Q_UNUSED(name)
	Q_UNUSED(filePath)
	Q_UNUSED(startMode)
	Q_UNUSED(displayName)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::removeService(const QString& name)
{
	Q_UNUSED(name)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsServiceFunctions::setServiceStartMode(const QString& name, ServiceStartMode startMode)
{
	Q_UNUSED(name)
	Q_UNUSED(startMode)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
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
