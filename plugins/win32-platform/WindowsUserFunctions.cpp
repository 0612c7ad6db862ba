#include "NotYetAvailable.h"
#include "WindowsUserFunctions.h"


QString WindowsUserFunctions::loggedOnUser(UserProperty property)
{
	Q_UNUSED(property)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QStringList WindowsUserFunctions::userGroups(bool queryDomainGroups)
{
	Q_UNUSED(queryDomainGroups)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QStringList WindowsUserFunctions::groupsOfUser(const QString& username, bool queryDomainGroups)
{
	Q_UNUSED(username)
	Q_UNUSED(queryDomainGroups)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsUserFunctions::userGroupSecurityIdentifier(const QString& groupName)
{
	Q_UNUSED(groupName)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsUserFunctions::anyUserLoggedOn()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



void WindowsUserFunctions::logOffUser()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



bool WindowsUserFunctions::authenticate(const QString& username, const Password& password)
{
	Q_UNUSED(username)
	Q_UNUSED(password)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}
