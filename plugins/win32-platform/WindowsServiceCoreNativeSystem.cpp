#include <QDebug>

#include "Filesystem.h"
#include "TalvoCore.h"
#include "WindowsCoreFunctions.h"
#include "WindowsServiceCoreNativeSystem.h"
#include "WtsSessionManager.h"


QList<DWORD> WindowsServiceCoreNativeSystem::activeSessions()
{
	return WtsSessionManager::activeSessions();
}



DWORD WindowsServiceCoreNativeSystem::activeConsoleSessionId()
{
	return WTSGetActiveConsoleSessionId();
}



bool WindowsServiceCoreNativeSystem::setServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS& status)
{
	return SetServiceStatus(handle, &status);
}



DWORD WindowsServiceCoreNativeSystem::baseProcessId(DWORD sessionId)
{
	return WtsSessionManager::findProcessId(QString::fromLatin1(BaseProcessName), sessionId);
}



QString WindowsServiceCoreNativeSystem::sessionUserName(DWORD sessionId)
{
	return WtsSessionManager::querySessionInformation(sessionId, WtsSessionManager::SessionInfo::UserName);
}



SmartHandle WindowsServiceCoreNativeSystem::startServer(const QStringList& extraEnvironment, DWORD baseProcessId)
{
	// an empty desktop name is the default desktop, and the server reads nothing on its input
	return WindowsCoreFunctions::runProgramInSession(TalvoCore::filesystem().serverFilePath(), {}, extraEnvironment,
													 baseProcessId, {}, {});
}
