// Users, groups, log-on checks and log-off on Windows.
#pragma once

#include <functional>

#include <windows.h>

#include "LogonHelper.h"
#include "PlatformUserFunctions.h"

class WindowsUserFunctions : public PlatformUserFunctions
{
public:
	// The calls that a test must not make for real (a log-off ends the test's whole system) or cannot make
	// fail on its system; the defaults are the system's own.
	struct SystemCalls
	{
		std::function<BOOL(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider,
						   PHANDLE token)> logonUser{LogonUserW};
		std::function<BOOL(UINT flags, DWORD reason)> exitWindows{ExitWindowsEx};
	};

	WindowsUserFunctions();
	explicit WindowsUserFunctions(const SystemCalls& systemCalls);

	QString loggedOnUser(UserProperty property) override;
	QStringList userGroups(bool queryDomainGroups) override;
	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override;
	QString userGroupSecurityIdentifier(const QString& groupName) override;
	bool anyUserLoggedOn() override;
	bool prepareLogonInput(const QString& username, const Password& password) override;
	bool performLogonInput(const QString& username, const Password& password) override;
	void logOffUser() override;
	bool authenticate(const QString& username, const Password& password) override;

	// the own session's user, DOMAIN\user for an account that is not local; empty when nobody is logged on
	static QString currentUserLoginName();
	static QString currentUserFullName();
	static QStringList localUserGroups();
	static QStringList localGroupsOfUser(const QString& username);
	static QStringList domainUserGroups();
	static QStringList domainGroupsOfUser(const QString& username);
	// a controller of the domain (of the computer's domain when empty); empty when none answers
	static QString domainController(const QString& domain);

	// local groups first, each name once at its first place, no empty names
	static QStringList combinedGroups(QStringList localGroups, const QStringList& domainGroups);

	// Whether a log-on really is the account whose name was given: the user of its token must be that
	// account, and never the guest account, which Windows may put in for any name and password.
	static bool isConfirmedIdentity(PSID tokenUser, PSID account);
	static bool isGuestAccount(PSID sid);

	// force the log-off, also of programs that hang
	static constexpr UINT LogOffFlags = EWX_LOGOFF | EWX_FORCE | EWX_FORCEIFHUNG;
	static_assert(LogOffFlags == 0x14);
	// the log-on providers of the alternative check, in the order they are tried: default, NT 5, NT 4
	static constexpr DWORD LogonProviders[] = {LOGON32_PROVIDER_DEFAULT, LOGON32_PROVIDER_WINNT50,
											   LOGON32_PROVIDER_WINNT40};
	// a NetBIOS computer name and its NUL
	static constexpr DWORD ComputerNameLength = 16;
	static constexpr DWORD FullNameLength = 256;

	LogonHelper& logonHelper()
	{
		return m_logonHelper;
	}

private:
	// the TOKEN_USER record of a token, empty when it cannot be read
	static QByteArray tokenUser(HANDLE token);
	static PSID userSid(QByteArray& tokenUserInformation);
	bool logonWithProviders(LPCWSTR domain, LPCWSTR user, LPCWSTR password);
	// a complete NTLM handshake inside this process
	static bool SSPLogonUser(LPCWSTR domain, LPCWSTR user, LPCWSTR password);

	SystemCalls m_systemCalls;
	LogonHelper m_logonHelper{nullptr};

};
