// Operating-system users and groups, log-on and log-off.
#pragma once

#include <QObject>
#include <QStringList>

#include "crypto/Crypto.h"

class TALVO_CORE_EXPORT PlatformUserFunctions
{
	Q_GADGET
public:
	using Password = Crypto::SecureArray;

	enum class UserProperty {
		None,
		LoginName,
		FullName
	};
	Q_ENUM(UserProperty)

	virtual ~PlatformUserFunctions() = default;

	virtual QString loggedOnUser(UserProperty property) = 0;
	virtual QStringList userGroups(bool queryDomainGroups) = 0;
	virtual QStringList groupsOfUser(const QString& username, bool queryDomainGroups) = 0;
	virtual QString userGroupSecurityIdentifier(const QString& groupName) = 0;
	virtual bool anyUserLoggedOn() = 0;
	virtual bool prepareLogonInput(const QString& username, const Password& password) = 0;
	virtual bool performLogonInput(const QString& username, const Password& password) = 0;
	virtual void logOffUser() = 0;
	virtual bool authenticate(const QString& username, const Password& password) = 0;

};
