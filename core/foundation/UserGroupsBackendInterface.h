// A source of user groups and group memberships.
#pragma once

#include <QStringList>
#include <QtPlugin>

class UserGroupsBackendInterface
{
public:
	virtual QString backendTitle() const = 0;
	virtual void reloadConfiguration() = 0;
	virtual QStringList userGroups(bool queryDomainGroups) = 0;
	virtual QStringList groupsOfUser(const QString& username, bool queryDomainGroups) = 0;
	virtual QString userGroupSecurityIdentifier(const QString& groupName) = 0;

};

#define UserGroupsBackendInterface_iid "io.talvo.Talvo.Plugins.UserGroupsBackendInterface"

Q_DECLARE_INTERFACE(UserGroupsBackendInterface, UserGroupsBackendInterface_iid)
