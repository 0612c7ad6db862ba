#include "NotYetAvailable.h"
#include "WindowsSessionFunctions.h"


int WindowsSessionFunctions::ownSessionId()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return -1;
}



int WindowsSessionFunctions::ownSessionUptime()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return -1;
}



QString WindowsSessionFunctions::ownSessionClientAddress()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsSessionFunctions::ownSessionClientName()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsSessionFunctions::ownSessionHostName()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsSessionFunctions::ownSessionType()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsSessionFunctions::ownSessionHasUser()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



PlatformSessionFunctions::EnvironmentVariables WindowsSessionFunctions::ownSessionEnvironment()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QVariant WindowsSessionFunctions::querySettingsValueInCurrentSession(const QString& key) const
{
	Q_UNUSED(key)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}
