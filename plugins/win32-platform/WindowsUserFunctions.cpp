#include <QDebug>

#include "SecurityIdentifierBuffer.h"
#include "SmartHandle.h"
#include "TalvoCore.h"
#include "WindowsCoreFunctions.h"
#include "WindowsUserFunctions.h"
#include "WtsSessionManager.h"

#include <dsgetdc.h>
#include <lm.h>
#define SECURITY_WIN32
#include <security.h>

namespace {

// Owns a buffer that the network-management interface handed out.
class NetApiBuffer
{
public:
	NetApiBuffer() = default;

	~NetApiBuffer()
	{
		if (m_buffer != nullptr)
		{
			NetApiBufferFree(m_buffer);
		}
	}

	NetApiBuffer(const NetApiBuffer&) = delete;
	NetApiBuffer& operator=(const NetApiBuffer&) = delete;

	LPBYTE* receiver()
	{
		return &m_buffer;
	}

	template<class T>
	const T* as() const
	{
		return reinterpret_cast<const T*>(m_buffer);
	}

private:
	LPBYTE m_buffer{nullptr};

};

// The names of a level-0 list, in the order returned.
template<class Record>
QStringList groupNames(const NetApiBuffer& buffer, DWORD count, LPWSTR Record::*name)
{
	QStringList names;
	const auto* records = buffer.as<Record>();
	for (DWORD i = 0; records != nullptr && i < count; ++i)
	{
		names.append(QString::fromWCharArray(records[i].*name));
	}
	return names;
}

}



WindowsUserFunctions::WindowsUserFunctions() = default;



WindowsUserFunctions::WindowsUserFunctions(const SystemCalls& systemCalls) :
	m_systemCalls(systemCalls)
{
}



QString WindowsUserFunctions::loggedOnUser(UserProperty property)
{
	switch (property)
	{
	case UserProperty::LoginName:
		return currentUserLoginName();
	case UserProperty::FullName:
		return currentUserFullName();
	default:
		break;
	}
	return {};
}



QStringList WindowsUserFunctions::userGroups(bool queryDomainGroups)
{
	return combinedGroups(localUserGroups(), queryDomainGroups ? domainUserGroups() : QStringList{});
}



QStringList WindowsUserFunctions::groupsOfUser(const QString& username, bool queryDomainGroups)
{
	return combinedGroups(localGroupsOfUser(username), queryDomainGroups ? domainGroupsOfUser(username) : QStringList{});
}



QString WindowsUserFunctions::userGroupSecurityIdentifier(const QString& groupName)
{
	const auto name = WindowsCoreFunctions::toWCharArray(groupName);
	SecurityIdentifierBuffer sid{};
	DWORD sidSize = DWORD(sid.size());
	wchar_t domain[WtsSessionManager::ReferencedDomainLength]{};
	DWORD domainLength = WtsSessionManager::ReferencedDomainLength;
	SID_NAME_USE use = SidTypeUnknown;

	if (LookupAccountNameW(nullptr, name.get(), sid.data(), &sidSize, domain, &domainLength, &use) == FALSE)
	{
		// taken before the logging, which may change it
		const auto error = GetLastError();
		qCritical() << "Could not look up SID structure:" << error;
		return {};
	}

	return WindowsCoreFunctions::securityIdentifierToString(sid);
}



bool WindowsUserFunctions::anyUserLoggedOn()
{
	const auto sessions = WtsSessionManager::activeSessions();
	for (const auto session : sessions)
	{
		if (WtsSessionManager::querySessionInformation(session, WtsSessionManager::SessionInfo::UserName).isEmpty() == false)
		{
			return true;
		}
	}

	return false;
}



void WindowsUserFunctions::logOffUser()
{
	m_systemCalls.exitWindows(LogOffFlags, 0);
}



QString WindowsUserFunctions::currentUserLoginName()
{
	const auto session = WtsSessionManager::currentSession();
	const auto user = WtsSessionManager::querySessionInformation(session, WtsSessionManager::SessionInfo::UserName);
	const auto domain = WtsSessionManager::querySessionInformation(session, WtsSessionManager::SessionInfo::DomainName);

	if (domain.isEmpty())
	{
		return user;
	}

	wchar_t computerName[ComputerNameLength]{};
	DWORD length = ComputerNameLength;
	if (GetComputerNameW(computerName, &length) && length > 0 &&
		QString::fromWCharArray(computerName, int(length)) == domain)
	{
		return user;
	}

	return domain + QLatin1Char('\\') + user;
}



QString WindowsUserFunctions::currentUserFullName()
{
	const auto session = WtsSessionManager::currentSession();
	HANDLE userTokenHandle = nullptr;
	if (WTSQueryUserToken(session, &userTokenHandle) == FALSE)
	{
		qCritical() << "could not query user token for session" << session;
		return {};
	}
	const SmartHandle userToken(userTokenHandle);

	// a thread that already runs as the session's user needs no impersonation
	bool impersonate = true;
	{
		HANDLE ownTokenHandle = nullptr;
		if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &ownTokenHandle) == FALSE &&
			GetLastError() == ERROR_NO_TOKEN)
		{
			OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ownTokenHandle);
		}
		const SmartHandle ownToken(ownTokenHandle);
		if (ownToken)
		{
			auto ownUser = tokenUser(ownToken.get());
			auto sessionUser = tokenUser(userToken.get());
			impersonate = ownUser.isEmpty() || sessionUser.isEmpty() ||
						  EqualSid(userSid(ownUser), userSid(sessionUser)) == FALSE;
		}
	}

	if (impersonate && ImpersonateLoggedOnUser(userToken.get()) == FALSE)
	{
		qCritical() << "could not impersonate session user";
		return {};
	}

	wchar_t fullName[FullNameLength]{};
	ULONG length = FullNameLength;
	QString result;
	if (GetUserNameExW(NameDisplay, fullName, &length) == FALSE)
	{
		const auto error = GetLastError();
		qWarning() << "GetUserNameExW failed:" << error;
	}
	else
	{
		result = QString::fromWCharArray(fullName, int(length));
	}

	if (impersonate)
	{
		RevertToSelf();
	}

	return result;
}



QStringList WindowsUserFunctions::localUserGroups()
{
	NetApiBuffer buffer;
	DWORD entriesRead = 0;
	DWORD totalEntries = 0;
	const auto status = NetLocalGroupEnum(nullptr, 0, buffer.receiver(), MAX_PREFERRED_LENGTH, &entriesRead,
										  &totalEntries, nullptr);
	if (status != NERR_Success)
	{
		qWarning() << "failed to fetch local groups:" << status;
		return {};
	}
	if (entriesRead < totalEntries)
	{
		qWarning() << "not all local groups fetched" << entriesRead << totalEntries;
	}

	return groupNames(buffer, entriesRead, &LOCALGROUP_INFO_0::lgrpi0_name);
}



QStringList WindowsUserFunctions::localGroupsOfUser(const QString& username)
{
	const auto user = WindowsCoreFunctions::toWCharArray(username);
	NetApiBuffer buffer;
	DWORD entriesRead = 0;
	DWORD totalEntries = 0;
	const auto status = NetUserGetLocalGroups(nullptr, user.get(), 0, 0, buffer.receiver(), MAX_PREFERRED_LENGTH,
											  &entriesRead, &totalEntries);
	if (status != NERR_Success)
	{
		qWarning() << "failed to fetch local groups for user" << username << status;
		return {};
	}
	if (entriesRead < totalEntries)
	{
		qWarning() << "not all local groups fetched for user" << username << entriesRead << totalEntries;
	}

	return groupNames(buffer, entriesRead, &LOCALGROUP_USERS_INFO_0::lgrui0_name);
}



QStringList WindowsUserFunctions::domainUserGroups()
{
	const auto controller = domainController({});
	const auto server = WindowsCoreFunctions::toWCharArray(controller);
	NetApiBuffer buffer;
	DWORD entriesRead = 0;
	DWORD totalEntries = 0;
	const auto status = NetGroupEnum(controller.isEmpty() ? nullptr : server.get(), 0, buffer.receiver(),
									 MAX_PREFERRED_LENGTH, &entriesRead, &totalEntries, nullptr);
	if (status != NERR_Success)
	{
		qWarning() << "failed to fetch domain groups from DC" << controller << status;
		return {};
	}
	if (entriesRead < totalEntries)
	{
		qWarning() << "not all domain groups fetched from DC" << controller << entriesRead << totalEntries;
	}

	return groupNames(buffer, entriesRead, &GROUP_INFO_0::grpi0_name);
}



QStringList WindowsUserFunctions::domainGroupsOfUser(const QString& username)
{
	const auto parts = username.split(QLatin1Char('\\'));
	const auto domain = parts.size() >= 2 ? parts.first() : QString();
	const auto controller = domainController(domain);
	const auto server = WindowsCoreFunctions::toWCharArray(controller);
	const auto user = WindowsCoreFunctions::toWCharArray(TalvoCore::stripDomain(username));

	NetApiBuffer buffer;
	DWORD entriesRead = 0;
	DWORD totalEntries = 0;
	const auto status = NetUserGetGroups(controller.isEmpty() ? nullptr : server.get(), user.get(), 0, buffer.receiver(),
										 MAX_PREFERRED_LENGTH, &entriesRead, &totalEntries);
	if (status != NERR_Success)
	{
		qWarning() << "failed to fetch domain groups for user" << username << "from DC" << controller << status;
		return {};
	}
	if (entriesRead < totalEntries)
	{
		qWarning() << "not all domain groups fetched for user" << username << "from DC" << controller << entriesRead
				   << totalEntries;
	}

	return groupNames(buffer, entriesRead, &GROUP_USERS_INFO_0::grui0_name);
}



QString WindowsUserFunctions::domainController(const QString& domain)
{
	const auto domainName = WindowsCoreFunctions::toWCharArray(domain);
	LPCWSTR domainArgument = domain.isEmpty() ? nullptr : domainName.get();

	PDOMAIN_CONTROLLER_INFOW info = nullptr;
	const auto status = DsGetDcNameW(nullptr, domainArgument, nullptr, nullptr, DS_DIRECTORY_SERVICE_REQUIRED, &info);
	if (status == ERROR_SUCCESS)
	{
		auto name = QString::fromWCharArray(info->DomainControllerName);
		NetApiBufferFree(info);
		return name.remove(QLatin1Char('\\'));
	}

	qWarning() << "DsGetDcName() failed with" << status << "falling back to NetGetDCName()";

	NetApiBuffer buffer;
	const auto fallbackStatus = NetGetDCName(nullptr, domainArgument, buffer.receiver());
	if (fallbackStatus != NERR_Success)
	{
		qWarning() << "querying domain controller for domain" << domain << "failed with:" << fallbackStatus;
		return {};
	}

	return QString::fromWCharArray(buffer.as<wchar_t>());
}



QByteArray WindowsUserFunctions::tokenUser(HANDLE token)
{
	DWORD size = 0;
	if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) == FALSE &&
		(GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0))
	{
		return {};
	}
	QByteArray information(int(size), 0);
	if (GetTokenInformation(token, TokenUser, information.data(), size, &size) == FALSE ||
		IsValidSid(reinterpret_cast<const TOKEN_USER*>(information.constData())->User.Sid) == FALSE)
	{
		return {};
	}
	return information;
}



PSID WindowsUserFunctions::userSid(QByteArray& tokenUserInformation)
{
	return reinterpret_cast<TOKEN_USER*>(tokenUserInformation.data())->User.Sid;
}



QStringList WindowsUserFunctions::combinedGroups(QStringList localGroups, const QStringList& domainGroups)
{
	localGroups.append(domainGroups);
	localGroups.removeDuplicates();
	localGroups.removeAll(QString());
	return localGroups;
}
