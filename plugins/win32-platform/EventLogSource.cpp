#include <cwchar>

#include "EventLogSource.h"

namespace {

// The user the calling thread runs as: its impersonation token's, else the process token's. The result
// is allocated from the process heap (null on any failure).
PSID currentUserSecurityIdentifier()
{
	HANDLE token = nullptr;
	if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) == FALSE)
	{
		if (GetLastError() != ERROR_NO_TOKEN || OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE)
		{
			return nullptr;
		}
	}

	PSID result = nullptr;
	DWORD size = 0;
	GetTokenInformation(token, TokenUser, nullptr, 0, &size);
	if (size > 0)
	{
		auto* user = static_cast<TOKEN_USER*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
		if (user != nullptr)
		{
			if (GetTokenInformation(token, TokenUser, user, size, &size) && IsValidSid(user->User.Sid))
			{
				const auto length = GetLengthSid(user->User.Sid);
				result = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length);
				if (result != nullptr && CopySid(length, result, user->User.Sid) == FALSE)
				{
					HeapFree(GetProcessHeap(), 0, result);
					result = nullptr;
				}
			}
			HeapFree(GetProcessHeap(), 0, user);
		}
	}

	CloseHandle(token);
	return result;
}

}



EventLogSource::EventLogSource(const wchar_t* sourceName, const wchar_t* messageFile)
{
	if (sourceName != nullptr && sourceName[0] != 0)
	{
		registerSource(sourceName, messageFile);
	}
}



EventLogSource::~EventLogSource()
{
	// no virtual calls from here: a test's overrides are gone already
	if (m_source != nullptr)
	{
		DeregisterEventSource(m_source);
	}
}



bool EventLogSource::registerSource(const wchar_t* sourceName, const wchar_t* messageFile)
{
	if (sourceName == nullptr || sourceName[0] == 0)
	{
		return false;
	}

	deregister();

	if (m_sourceName == nullptr)
	{
		m_sourceName = std::make_unique<wchar_t[]>(NameBufferLength);
	}
	std::wmemset(m_sourceName.get(), 0, NameBufferLength);
	std::wcsncpy(m_sourceName.get(), sourceName, MaxNameLength);

	wchar_t keyPath[MaxKeyPathLength + 1]{};
	std::wcsncpy(keyPath, KeyPrefix, MaxKeyPathLength);
	const auto prefixLength = std::wcslen(keyPath);
	std::wcsncpy(keyPath + prefixLength, m_sourceName.get(), MaxKeyPathLength - prefixLength);

	HKEY key = nullptr;
	if (createSourceKey(keyPath, &key) != ERROR_SUCCESS)
	{
		return false;
	}
	writeRegistryValues(key, messageFile);
	RegCloseKey(key);

	m_source = openEventSource(m_sourceName.get());
	return m_source != nullptr;
}



void EventLogSource::deregister()
{
	if (m_source != nullptr)
	{
		closeEventSource(m_source);
		m_source = nullptr;
	}
}



bool EventLogSource::report(int eventType, const wchar_t* message)
{
	if (m_source == nullptr || message == nullptr)
	{
		return false;
	}

	auto* user = currentUserSecurityIdentifier();
	const wchar_t* strings[] = {message};
	const auto reported = ReportEventW(m_source, WORD(eventType), 0, EventId, user, 1, 0, strings, nullptr);
	if (user != nullptr)
	{
		HeapFree(GetProcessHeap(), 0, user);
	}

	return reported != FALSE;
}



LSTATUS EventLogSource::createSourceKey(const wchar_t* keyPath, HKEY* key)
{
	return RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
						   nullptr, key, nullptr);
}



HANDLE EventLogSource::openEventSource(const wchar_t* sourceName)
{
	return RegisterEventSourceW(nullptr, sourceName);
}



void EventLogSource::closeEventSource(HANDLE source)
{
	DeregisterEventSource(source);
}



void EventLogSource::writeRegistryValues(HKEY key, const wchar_t* messageFile)
{
	wchar_t file[MaxNameLength + 1]{};
	if (messageFile != nullptr)
	{
		std::wcsncpy(file, messageFile, MaxNameLength);
	}
	else
	{
		GetModuleFileNameW(nullptr, file, MaxNameLength);
	}
	const auto size = DWORD((std::wcslen(file) + 1) * sizeof(wchar_t));

	// the outcome of the two writes does not decide the registration: the source opens either way
	RegSetValueExW(key, L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file), size);
	RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&TypesSupported),
				   sizeof(TypesSupported));
}
