#include <QDebug>

#include "SecurityIdentifierBuffer.h"
#include "WtsSessionManager.h"

#include <sddl.h>

namespace {

// the information class of each SessionInfo value, in the enumeration's order
constexpr WTS_INFO_CLASS InformationClasses[] = {
	WTSUserName,
	WTSDomainName,
	WTSSessionInfo,
	WTSClientAddress,
	WTSClientName,
};

// Owns a buffer or array that the session interface handed out.
class WtsMemory
{
public:
	explicit WtsMemory(void* memory) :
		m_memory(memory)
	{
	}

	~WtsMemory()
	{
		if (m_memory != nullptr)
		{
			WTSFreeMemory(m_memory);
		}
	}

	WtsMemory(const WtsMemory&) = delete;
	WtsMemory& operator=(const WtsMemory&) = delete;

private:
	void* m_memory;

};

}



WtsSessionManager::SessionId WtsSessionManager::currentSession()
{
	DWORD session = 0;
	if (ProcessIdToSessionId(GetCurrentProcessId(), &session) == FALSE)
	{
		const auto error = GetLastError();
		qWarning() << error;
		return InvalidSession;
	}

	return session;
}



WtsSessionManager::SessionId WtsSessionManager::activeConsoleSession()
{
	return WTSGetActiveConsoleSessionId();
}



QList<WtsSessionManager::SessionId> WtsSessionManager::activeSessions()
{
	PWTS_SESSION_INFOW sessions = nullptr;
	DWORD count = 0;
	if (WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count) == FALSE)
	{
		return {};
	}
	const WtsMemory memory(sessions);

	QList<SessionId> result;
	for (DWORD i = 0; i < count; ++i)
	{
		if (isSessionInUse(sessions[i]))
		{
			result.append(sessions[i].SessionId);
		}
	}

	return result;
}



QString WtsSessionManager::querySessionInformation(SessionId session, SessionInfo info)
{
	if (session == InvalidSession)
	{
		qCritical() << "called with invalid session ID";
		return {};
	}

	const auto index = int(info);
	if (index < 0 || index >= int(std::size(InformationClasses)))
	{
		qCritical() << "invalid session info" << info << "requested";
		return {};
	}

	LPWSTR buffer = nullptr;
	DWORD size = 0;
	if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, InformationClasses[index], &buffer, &size) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "could not query" << info << "of session" << session << "- error" << error;
		return {};
	}
	const WtsMemory memory(buffer);

	switch (info)
	{
	case SessionInfo::ClientAddress:
		if (buffer == nullptr || size < sizeof(WTS_CLIENT_ADDRESS))
		{
			return {};
		}
		return clientAddressToString(*reinterpret_cast<const WTS_CLIENT_ADDRESS*>(buffer));
	case SessionInfo::SessionUptime:
		if (buffer == nullptr || size < sizeof(WTSINFOW))
		{
			return {};
		}
		return QString::number(sessionUptimeSeconds(*reinterpret_cast<const WTSINFOW*>(buffer)));
	default:
		break;
	}

	if (buffer == nullptr)
	{
		return {};
	}
	// the text ends at its NUL, and never beyond what the call returned
	const auto maximumLength = int(size / sizeof(wchar_t));
	int length = 0;
	while (length < maximumLength && buffer[length] != 0)
	{
		++length;
	}
	return QString::fromWCharArray(buffer, length);
}



QString WtsSessionManager::queryUserSid(SessionId session)
{
	HANDLE token = nullptr;
	if (WTSQueryUserToken(session, &token) == FALSE)
	{
		qCritical() << "could not query user token for session" << session;
		return {};
	}

	QString result;
	DWORD size = 0;
	if (GetTokenInformation(token, TokenUser, nullptr, 0, &size) == FALSE &&
		GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0)
	{
		QByteArray information(int(size), 0);
		if (GetTokenInformation(token, TokenUser, information.data(), size, &size) == FALSE)
		{
			qCritical() << "failed to obtain information about user token for session" << session;
		}
		else
		{
			LPWSTR text = nullptr;
			if (ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(information.constData())->User.Sid, &text))
			{
				result = QString::fromWCharArray(text);
				LocalFree(text);
			}
		}
	}

	CloseHandle(token);

	return result;
}



WtsSessionManager::ProcessId WtsSessionManager::findProcessId(const QString& processName, SessionId session)
{
	PWTS_PROCESS_INFOW processes = nullptr;
	DWORD count = 0;
	if (WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count) == FALSE)
	{
		return InvalidProcess;
	}
	const WtsMemory memory(processes);

	for (DWORD i = 0; i < count; ++i)
	{
		const auto& process = processes[i];
		if (process.ProcessId != 0 &&
			(session == InvalidSession || process.SessionId == session) &&
			process.pProcessName != nullptr &&
			QString::fromWCharArray(process.pProcessName).compare(processName, Qt::CaseInsensitive) == 0)
		{
			return process.ProcessId;
		}
	}

	return InvalidProcess;
}



WtsSessionManager::ProcessId WtsSessionManager::findUserProcessId(const QString& userName)
{
	SecurityIdentifierBuffer userSid{};
	DWORD sidSize = DWORD(userSid.size());
	wchar_t domain[ReferencedDomainLength]{};
	DWORD domainLength = ReferencedDomainLength;
	SID_NAME_USE sidType{};
	const auto name = userName.toStdWString();
	if (LookupAccountNameW(nullptr, name.c_str(), userSid.data(), &sidSize, domain, &domainLength, &sidType) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "could not look up SID structure:" << error;
		return InvalidProcess;
	}

	PWTS_PROCESS_INFOW processes = nullptr;
	DWORD count = 0;
	if (WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count) == FALSE)
	{
		const auto error = GetLastError();
		qWarning() << "WTSEnumerateProcesses() failed:" << error;
		return InvalidProcess;
	}
	const WtsMemory memory(processes);

	const auto qualifies = [&userSid](const WTS_PROCESS_INFOW& process, bool explorerOnly) {
		if (process.ProcessId == 0 || process.pUserSid == nullptr || EqualSid(process.pUserSid, userSid.data()) == FALSE)
		{
			return false;
		}
		if (explorerOnly && (process.pProcessName == nullptr || _wcsicmp(process.pProcessName, L"explorer.exe") != 0))
		{
			return false;
		}
		const auto handle = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process.ProcessId);
		if (handle == nullptr)
		{
			return false;
		}
		CloseHandle(handle);
		return true;
	};

	for (const auto explorerOnly : {true, false})
	{
		for (DWORD i = 0; i < count; ++i)
		{
			if (qualifies(processes[i], explorerOnly))
			{
				return processes[i].ProcessId;
			}
		}
	}

	return InvalidProcess;
}



QString WtsSessionManager::clientAddressToString(const WTS_CLIENT_ADDRESS& address)
{
	const auto* bytes = address.Address;

	switch (address.AddressFamily)
	{
	case AddressFamilyIPv4:
		return QStringLiteral("%1.%2.%3.%4").arg(bytes[2]).arg(bytes[3]).arg(bytes[4]).arg(bytes[5]);
	case AddressFamilyIPv6:
	{
		QString text;
		for (int i = 2; i < 18; ++i)
		{
			if (i >= 4 && i % 2 == 0)
			{
				text += QLatin1Char(':');
			}
			text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
		}
		return text;
	}
	case AddressFamilyUnspecified:
	{
		const auto* characters = reinterpret_cast<const char*>(bytes);
		return QString::fromLatin1(characters, int(qstrnlen(characters, sizeof(address.Address))));
	}
	default:
		break;
	}

	return {};
}



qint64 WtsSessionManager::sessionUptimeSeconds(const WTSINFOW& info)
{
	const auto start = qMax(info.ConnectTime.QuadPart, info.LogonTime.QuadPart);
	// integer division truncates toward zero, also for a clock that went back
	return (info.CurrentTime.QuadPart - start) / SessionTimeUnitsPerSecond;
}



bool WtsSessionManager::isSessionInUse(const WTS_SESSION_INFOW& session)
{
	return session.State == WTSActive ||
		   (session.pWinStationName != nullptr &&
			QString::fromWCharArray(session.pWinStationName).compare(QLatin1String("multiseat"), Qt::CaseInsensitive) == 0);
}
