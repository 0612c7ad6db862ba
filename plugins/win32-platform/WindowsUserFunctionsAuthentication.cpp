// The log-on check of WindowsUserFunctions: an NTLM handshake inside this process or, as the configured
// alternative, a network log-on; either way the account that logged on must be the one named.
#include <cstring>

#include <QDebug>

#include "SecurityIdentifierBuffer.h"
#include "SmartHandle.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsCoreFunctions.h"
#include "WindowsUserFunctions.h"

#define SECURITY_WIN32
#include <security.h>
#include <sspi.h>

namespace {

constexpr auto SecurityPackage = L"NTLM";
constexpr DWORD GuestRid = DOMAIN_USER_RID_GUEST;
static_assert(GuestRid == 501);
// the account look-up's domain is not needed, but a buffer too short for it fails the look-up
constexpr DWORD AccountDomainLength = 256;

// The entry points of the security library, for as long as one check runs.
struct SecurityFunctions
{
	ACCEPT_SECURITY_CONTEXT_FN acceptSecurityContext{nullptr};
	ACQUIRE_CREDENTIALS_HANDLE_FN_W acquireCredentialsHandle{nullptr};
	COMPLETE_AUTH_TOKEN_FN completeAuthToken{nullptr};
	IMPERSONATE_SECURITY_CONTEXT_FN impersonateSecurityContext{nullptr};
	REVERT_SECURITY_CONTEXT_FN revertSecurityContext{nullptr};
	DELETE_SECURITY_CONTEXT_FN deleteSecurityContext{nullptr};
	FREE_CONTEXT_BUFFER_FN freeContextBuffer{nullptr};
	FREE_CREDENTIALS_HANDLE_FN freeCredentialsHandle{nullptr};
	INITIALIZE_SECURITY_CONTEXT_FN_W initializeSecurityContext{nullptr};
	QUERY_SECURITY_PACKAGE_INFO_FN_W querySecurityPackageInfo{nullptr};
};

// Loads the security library and its entry points; unloads it when it goes. The table lives on the
// stack of one check, so that two checks never share it.
class SecurityLibrary
{
public:
	SecurityLibrary()
	{
		OSVERSIONINFOW version{};
		version.dwOSVersionInfoSize = sizeof(version);
		if (GetVersionExW(&version) == FALSE)
		{
			return;
		}
		const bool isNt4 = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 4 &&
						   version.dwMinorVersion == 0;
		m_module = LoadLibraryW(isNt4 ? L"security.dll" : L"secur32.dll");
		if (m_module == nullptr)
		{
			return;
		}

		resolve(m_functions.acceptSecurityContext, "AcceptSecurityContext");
		resolve(m_functions.acquireCredentialsHandle, "AcquireCredentialsHandleW");
		resolve(m_functions.completeAuthToken, "CompleteAuthToken");
		resolve(m_functions.impersonateSecurityContext, "ImpersonateSecurityContext");
		resolve(m_functions.revertSecurityContext, "RevertSecurityContext");
		resolve(m_functions.deleteSecurityContext, "DeleteSecurityContext");
		resolve(m_functions.freeContextBuffer, "FreeContextBuffer");
		resolve(m_functions.freeCredentialsHandle, "FreeCredentialsHandle");
		resolve(m_functions.initializeSecurityContext, "InitializeSecurityContextW");
		resolve(m_functions.querySecurityPackageInfo, "QuerySecurityPackageInfoW");

		if (m_functions.acceptSecurityContext == nullptr || m_functions.acquireCredentialsHandle == nullptr ||
			m_functions.deleteSecurityContext == nullptr || m_functions.freeContextBuffer == nullptr ||
			m_functions.freeCredentialsHandle == nullptr || m_functions.initializeSecurityContext == nullptr ||
			m_functions.querySecurityPackageInfo == nullptr)
		{
			unload();
		}
	}

	~SecurityLibrary()
	{
		unload();
	}

	SecurityLibrary(const SecurityLibrary&) = delete;
	SecurityLibrary& operator=(const SecurityLibrary&) = delete;

	bool isLoaded() const
	{
		return m_module != nullptr;
	}

	const SecurityFunctions& functions() const
	{
		return m_functions;
	}

private:
	template<class Function>
	void resolve(Function& function, const char* name)
	{
		function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
	}

	void unload()
	{
		if (m_module != nullptr)
		{
			FreeLibrary(m_module);
			m_module = nullptr;
		}
		m_functions = {};
	}

	HMODULE m_module{nullptr};
	SecurityFunctions m_functions;

};

// One side of the handshake: what it holds and must give back.
struct HandshakeSide
{
	bool initialised{false};
	bool hasCredentials{false};
	bool hasContext{false};
	CredHandle credentials{};
	CtxtHandle context{};
};

// A token buffer of the package's maximum size, zeroed, from the process heap.
class TokenBuffer
{
public:
	explicit TokenBuffer(ULONG size) :
		m_size(size),
		m_data(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size))
	{
	}

	~TokenBuffer()
	{
		if (m_data != nullptr)
		{
			SecureZeroMemory(m_data, m_size);
			HeapFree(GetProcessHeap(), 0, m_data);
		}
	}

	TokenBuffer(const TokenBuffer&) = delete;
	TokenBuffer& operator=(const TokenBuffer&) = delete;

	void* data() const
	{
		return m_data;
	}

	ULONG size() const
	{
		return m_size;
	}

private:
	ULONG m_size;
	void* m_data;

};

enum class Side {
	Client,
	Server
};

void logStatusFailure(const char* call, SECURITY_STATUS status)
{
	// these lines carry no function prefix
	QMessageLogger().critical("%s failed with %08X\n", call, quint32(status));
}

// One step of one side; input is null on the client's first step. On success outputLength is what the
// step wrote into output.
bool handshakeStep(const SecurityFunctions& functions, Side side, HandshakeSide& state,
				   SEC_WINNT_AUTH_IDENTITY_W* identity, const TokenBuffer* input, ULONG inputLength,
				   const TokenBuffer& output, ULONG& outputLength)
{
	const bool client = side == Side::Client;

	if (state.initialised == false)
	{
		TimeStamp lifetime{};
		const auto status = functions.acquireCredentialsHandle(nullptr, const_cast<LPWSTR>(SecurityPackage),
															   client ? SECPKG_CRED_OUTBOUND : SECPKG_CRED_INBOUND,
															   nullptr, client ? identity : nullptr, nullptr, nullptr,
															   &state.credentials, &lifetime);
		if (status < 0)
		{
			logStatusFailure("AcquireCredentialsHandle", status);
			return false;
		}
		state.hasCredentials = true;
	}

	SecBuffer outputBuffer{output.size(), SECBUFFER_TOKEN, output.data()};
	SecBufferDesc outputDescriptor{SECBUFFER_VERSION, 1, &outputBuffer};
	SecBuffer inputBuffer{inputLength, SECBUFFER_TOKEN, input != nullptr ? input->data() : nullptr};
	SecBufferDesc inputDescriptor{SECBUFFER_VERSION, 1, &inputBuffer};

	ULONG attributes = 0;
	TimeStamp lifetime{};
	SECURITY_STATUS status = 0;
	if (client)
	{
		status = functions.initializeSecurityContext(&state.credentials, state.initialised ? &state.context : nullptr,
													 nullptr, 0, 0, SECURITY_NATIVE_DREP,
													 input != nullptr ? &inputDescriptor : nullptr, 0, &state.context,
													 &outputDescriptor, &attributes, &lifetime);
		if (status < 0)
		{
			logStatusFailure("InitializeSecurityContext", status);
			return false;
		}
	}
	else
	{
		status = functions.acceptSecurityContext(&state.credentials, state.initialised ? &state.context : nullptr,
												 &inputDescriptor, 0, SECURITY_NATIVE_DREP, &state.context,
												 &outputDescriptor, &attributes, &lifetime);
		if (status < 0)
		{
			logStatusFailure("AcceptSecurityContext", status);
			return false;
		}
	}
	state.hasContext = true;

	if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE)
	{
		if (functions.completeAuthToken == nullptr)
		{
			QMessageLogger().critical("CompleteAuthToken not supported.\n");
			return false;
		}
		const auto completeStatus = functions.completeAuthToken(&state.context, &outputDescriptor);
		if (completeStatus < 0)
		{
			logStatusFailure("CompleteAuthToken", completeStatus);
			return false;
		}
	}

	outputLength = outputBuffer.cbBuffer;
	state.initialised = true;
	return true;
}

// The account the check is about, as the local security authority resolves the name.
bool lookUpAccount(LPCWSTR domain, LPCWSTR user, SecurityIdentifierBuffer& sid)
{
	const auto name = domain[0] != 0 ? QString::fromWCharArray(domain) + QLatin1Char('\\') + QString::fromWCharArray(user)
									 : QString::fromWCharArray(user);
	const auto accountName = WindowsCoreFunctions::toWCharArray(name);
	DWORD sidSize = DWORD(sid.size());
	wchar_t referencedDomain[AccountDomainLength]{};
	DWORD referencedDomainLength = AccountDomainLength;
	SID_NAME_USE use = SidTypeUnknown;
	if (LookupAccountNameW(nullptr, accountName.get(), sid.data(), &sidSize, referencedDomain, &referencedDomainLength,
						   &use) == FALSE)
	{
		// taken before the logging, which may change it
		const auto error = GetLastError();
		qWarning() << "could not look up the account" << name << "to confirm its log-on:" << error;
		return false;
	}
	return true;
}

}



bool WindowsUserFunctions::authenticate(const QString& username, const Password& password)
{
	const auto parts = username.split(QLatin1Char('\\'));
	const bool hasDomain = parts.size() == 2;
	const auto domain = WindowsCoreFunctions::toWCharArray(hasDomain ? parts[0] : QString());
	const auto user = WindowsCoreFunctions::toWCharArray(hasDomain ? parts[1] : username);

	auto passwordText = QString::fromUtf8(password.data(), password.size());
	const auto passwordCharacters = WindowsCoreFunctions::toWCharArray(passwordText);
	const auto passwordLength = size_t(passwordText.size());
	// the text's own memory is not wiped when it goes
	passwordText.fill(QChar(0));

	bool result = false;
	if (Win32PlatformConfiguration(&TalvoCore::config()).disableSSPIBasedUserAuthentication())
	{
		result = logonWithProviders(domain.get(), user.get(), passwordCharacters.get());
	}
	else
	{
		result = SSPLogonUser(domain.get(), user.get(), passwordCharacters.get());
		const auto error = GetLastError();
		if (TalvoCore::isDebugging())
		{
			qDebug() << "SSPLogonUser()" << (result ? "true" : "false") << error;
		}
	}

	SecureZeroMemory(passwordCharacters.get(), passwordLength * sizeof(wchar_t));
	return result;
}



bool WindowsUserFunctions::logonWithProviders(LPCWSTR domain, LPCWSTR user, LPCWSTR password)
{
	for (const auto provider : LogonProviders)
	{
		HANDLE tokenHandle = nullptr;
		const bool loggedOn = m_systemCalls.logonUser(user, domain[0] != 0 ? domain : nullptr, password,
													  LOGON32_LOGON_NETWORK, provider, &tokenHandle) != FALSE;
		const auto error = GetLastError();
		if (TalvoCore::isDebugging())
		{
			qDebug() << "LogonUserW()" << provider << (loggedOn ? "true" : "false") << error;
		}
		if (loggedOn && tokenHandle != nullptr)
		{
			const SmartHandle token(tokenHandle);
			auto loggedOnUser = tokenUser(token.get());
			if (loggedOnUser.isEmpty())
			{
				const auto readError = GetLastError();
				qWarning() << "the user of the log-on token cannot be read:" << readError;
				return false;
			}
			SecurityIdentifierBuffer account{};
			return lookUpAccount(domain, user, account) && isConfirmedIdentity(userSid(loggedOnUser), account.data());
		}
	}

	return false;
}



bool WindowsUserFunctions::SSPLogonUser(LPCWSTR domain, LPCWSTR user, LPCWSTR password)
{
	const SecurityLibrary library;
	if (library.isLoaded() == false)
	{
		return false;
	}
	const auto& functions = library.functions();

	PSecPkgInfoW packageInfo = nullptr;
	const auto packageStatus = functions.querySecurityPackageInfo(const_cast<LPWSTR>(SecurityPackage), &packageInfo);
	if (packageStatus < 0 || packageInfo == nullptr)
	{
		logStatusFailure("QuerySecurityPackageInfo", packageStatus);
		return false;
	}

	const TokenBuffer clientToken(packageInfo->cbMaxToken);
	const TokenBuffer serverToken(packageInfo->cbMaxToken);

	SEC_WINNT_AUTH_IDENTITY_W identity{};
	identity.User = reinterpret_cast<unsigned short*>(const_cast<LPWSTR>(user));
	identity.UserLength = ULONG(wcslen(user));
	identity.Domain = reinterpret_cast<unsigned short*>(const_cast<LPWSTR>(domain));
	identity.DomainLength = ULONG(wcslen(domain));
	identity.Password = reinterpret_cast<unsigned short*>(const_cast<LPWSTR>(password));
	identity.PasswordLength = ULONG(wcslen(password));
	identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;

	HandshakeSide client;
	HandshakeSide server;
	bool result = false;

	if (clientToken.data() != nullptr && serverToken.data() != nullptr)
	{
		ULONG clientLength = 0;
		ULONG serverLength = 0;
		result = handshakeStep(functions, Side::Client, client, &identity, nullptr, 0, clientToken, clientLength) &&
				 handshakeStep(functions, Side::Server, server, nullptr, &clientToken, clientLength, serverToken, serverLength) &&
				 handshakeStep(functions, Side::Client, client, &identity, &serverToken, serverLength, clientToken, clientLength) &&
				 handshakeStep(functions, Side::Server, server, nullptr, &clientToken, clientLength, serverToken, serverLength);
	}

	// A completed handshake may still be the guest account standing in for an unknown name: the user
	// that the server side sees must be the account named.
	if (result)
	{
		result = false;
		if (functions.impersonateSecurityContext == nullptr || functions.revertSecurityContext == nullptr)
		{
			qWarning() << "the security library cannot tell who logged on";
		}
		else if (const auto status = functions.impersonateSecurityContext(&server.context); status < 0)
		{
			qWarning() << "could not take the identity of the log-on:" << Qt::hex << quint32(status);
		}
		else
		{
			HANDLE tokenHandle = nullptr;
			const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &tokenHandle) != FALSE;
			auto loggedOnUser = opened ? tokenUser(tokenHandle) : QByteArray();
			const auto error = GetLastError();
			functions.revertSecurityContext(&server.context);
			const SmartHandle token(tokenHandle);
			SecurityIdentifierBuffer account{};
			if (loggedOnUser.isEmpty())
			{
				qWarning() << "the user of the log-on cannot be read:" << error;
			}
			else
			{
				result = lookUpAccount(domain, user, account) && isConfirmedIdentity(userSid(loggedOnUser), account.data());
			}
		}
	}

	functions.freeContextBuffer(packageInfo);
	for (auto* side : {&client, &server})
	{
		if (side->hasContext)
		{
			functions.deleteSecurityContext(&side->context);
		}
		if (side->hasCredentials)
		{
			functions.freeCredentialsHandle(&side->credentials);
		}
	}
	SecureZeroMemory(&identity, sizeof(identity));

	return result;
}



bool WindowsUserFunctions::isConfirmedIdentity(PSID tokenUser, PSID account)
{
	if (tokenUser == nullptr || account == nullptr || IsValidSid(tokenUser) == FALSE || IsValidSid(account) == FALSE)
	{
		return false;
	}
	if (isGuestAccount(tokenUser))
	{
		qWarning() << "refusing a log-on as the guest account";
		return false;
	}
	if (EqualSid(tokenUser, account) == FALSE)
	{
		qWarning() << "the log-on belongs to another account than the one named";
		return false;
	}
	return true;
}



bool WindowsUserFunctions::isGuestAccount(PSID sid)
{
	if (sid == nullptr || IsValidSid(sid) == FALSE)
	{
		return false;
	}

	// the guest of a computer or domain: S-1-5-21-...-501
	const SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
	const auto* authority = GetSidIdentifierAuthority(sid);
	const auto count = *GetSidSubAuthorityCount(sid);
	return memcmp(authority, &ntAuthority, sizeof(ntAuthority)) == 0 && count >= 2 &&
		   *GetSidSubAuthority(sid, 0) == SECURITY_NT_NON_UNIQUE && *GetSidSubAuthority(sid, count - 1) == GuestRid;
}
