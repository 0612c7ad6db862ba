#include "NotYetAvailable.h"
#include "WindowsFilesystemFunctions.h"


QString WindowsFilesystemFunctions::userDataPath()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsFilesystemFunctions::machineDataPath()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsFilesystemFunctions::machineTempPath()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsFilesystemFunctions::fileOwnerGroup(const QString& filePath)
{
	Q_UNUSED(filePath)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsFilesystemFunctions::setFileOwnerGroup(const QString& filePath, const QString& ownerGroup)
{
	Q_UNUSED(filePath)
	Q_UNUSED(ownerGroup)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsFilesystemFunctions::setFileOwnerGroupPermissions(const QString& filePath,
															  QFileDevice::Permissions permissions)
{
	Q_UNUSED(filePath)
	Q_UNUSED(permissions)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsFilesystemFunctions::openFileSecurely(QFile* file, QIODevice::OpenMode openMode,
												  QFileDevice::Permissions permissions)
{
	Q_UNUSED(file)
	Q_UNUSED(openMode)
	Q_UNUSED(permissions)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



PlatformCoreFunctions::ProcessId WindowsFilesystemFunctions::processHoldingFile(const QString& filePath)
{
	Q_UNUSED(filePath)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return PlatformCoreFunctions::InvalidProcessId;
}
