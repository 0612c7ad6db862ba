// The account the test runs as and the computer it runs on, as the system itself names them: what the
// tests compare the functions' answers with.
#pragma once

#include <QByteArray>
#include <QString>

#include <windows.h>
#include <lmcons.h>
#include <sddl.h>

namespace LocalAccount {

inline QString userName()
{
	wchar_t name[UNLEN + 1]{};
	DWORD length = UNLEN + 1;
	GetUserNameW(name, &length);
	return QString::fromWCharArray(name);
}

inline QString computerName()
{
	wchar_t name[MAX_COMPUTERNAME_LENGTH + 1]{};
	DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
	GetComputerNameW(name, &length);
	return QString::fromWCharArray(name, int(length));
}

// a token of the test's own user, which the caller closes
inline HANDLE userToken()
{
	HANDLE token = nullptr;
	OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token);
	return token;
}

// the test's user's identifier, S-1-...
inline QString userSid()
{
	const auto token = userToken();
	QByteArray information(256, 0);
	DWORD size = 0;
	GetTokenInformation(token, TokenUser, information.data(), DWORD(information.size()), &size);
	CloseHandle(token);
	LPWSTR text = nullptr;
	ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid, &text);
	const auto result = QString::fromWCharArray(text);
	LocalFree(text);
	return result;
}

}
