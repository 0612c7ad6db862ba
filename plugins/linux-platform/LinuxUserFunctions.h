// Users and groups on Linux from the system's user database, the logged-on user and log-on operations.
#pragma once

#include <optional>

#include <sys/types.h>

#include <QMutex>

#include "PlatformUserFunctions.h"

class LinuxUserFunctions : public PlatformUserFunctions
{
public:
	// A user's group count comes from the user database; more than the kernel allows is refused.
	static constexpr int MaxGroupsOfUser = 65536;
	// what the system's tools accept, with room for directory-service names
	static constexpr int MaxUserNameLength = 256;
	static constexpr int MaxTerminalNameLength = 256;

	QString loggedOnUser(UserProperty property) override;
	QStringList userGroups(bool queryDomainGroups) override;
	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override;
	QString userGroupSecurityIdentifier(const QString& groupName) override;
	bool anyUserLoggedOn() override;
	bool prepareLogonInput(const QString& username, const Password& password) override;
	bool performLogonInput(const QString& username, const Password& password) override;
	void logOffUser() override;
	bool authenticate(const QString& username, const Password& password) override;

	// Thread-safe look-ups in the user database, shared with the other function groups; empty when unknown.
	static QString groupName(gid_t groupId);
	static std::optional<gid_t> groupId(const QString& groupName);
	static QString userName(uid_t userId);
	static QString fullName(const QString& userName);

	// The session's user when logind cannot tell: a process not running as root is its own user's;
	// for root, the user utmp shows at the session's display or terminal; empty when there is none.
	static QString sessionUserWithoutLogind();
	// The newest USER_PROCESS entry of utmp at the X display (":0" and ":0.0" alike) or the terminal
	// ("pts/3"); empty when neither is given or nobody is logged on there.
	static QString utmpUserAt(const QString& display, const QString& terminal);

private:
	static bool anyUserProcessInUtmp();

	// setgrent()/getgrent() and setutxent()/getutxent() keep one iteration state per process
	static QMutex s_groupIterationMutex;
	static QMutex s_utmpIterationMutex;

};
