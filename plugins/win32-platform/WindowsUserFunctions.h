// Users, groups, log-on and log-off on Windows. Not written yet: every operation logs that and fails.
#pragma once

#include "LogonHelper.h"
#include "PlatformUserFunctions.h"

class WindowsUserFunctions : public PlatformUserFunctions
{
public:
	QString loggedOnUser(UserProperty property) override;
	QStringList userGroups(bool queryDomainGroups) override;
	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override;
	QString userGroupSecurityIdentifier(const QString& groupName) override;
	bool anyUserLoggedOn() override;
	bool prepareLogonInput(const QString& username, const Password& password) override;
	bool performLogonInput(const QString& username, const Password& password) override;
	void logOffUser() override;
	bool authenticate(const QString& username, const Password& password) override;

	LogonHelper& logonHelper()
	{
		return m_logonHelper;
	}

private:
	LogonHelper m_logonHelper{nullptr};

};
