#include "OsUserGroupsPlugin.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "TalvoCore.h"

OsUserGroupsPlugin::OsUserGroupsPlugin(QObject* parent) :
	QObject(parent)
{
}



QStringList OsUserGroupsPlugin::userGroups(bool queryDomainGroups)
{
	return TalvoCore::platform().users().userGroups(queryDomainGroups);
}



QStringList OsUserGroupsPlugin::groupsOfUser(const QString& username, bool queryDomainGroups)
{
	return TalvoCore::platform().users().groupsOfUser(username, queryDomainGroups);
}



QString OsUserGroupsPlugin::userGroupSecurityIdentifier(const QString& groupName)
{
	return TalvoCore::platform().users().userGroupSecurityIdentifier(groupName);
}
