// Programs started in another session or as another user, with the token of a base process.
#include <vector>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <userenv.h>

#include "TalvoCore.h"
#include "WindowsCoreFunctions.h"
#include "WtsSessionManager.h"

namespace {

// The token's environment block followed by the extra entries, or nothing when the block is missing or
// either part is longer than the limit (the caller then passes the token's block unchanged).
std::vector<wchar_t> mergedEnvironment(const wchar_t* tokenBlock, const QStringList& extraEnvironment)
{
	constexpr auto Limit = WindowsCoreFunctions::MaxMergedEnvironmentLength;

	if (tokenBlock == nullptr || size_t(extraEnvironment.join(QLatin1Char(' ')).size()) > Limit)
	{
		return {};
	}

	// the block ends with an empty entry
	size_t length = 0;
	while (tokenBlock[length] != 0)
	{
		while (length < Limit && tokenBlock[length] != 0)
		{
			++length;
		}
		if (length >= Limit)
		{
			return {};
		}
		++length;
	}

	std::vector<wchar_t> block(tokenBlock, tokenBlock + length);
	for (const auto& entry : extraEnvironment)
	{
		const auto text = entry.toStdWString();
		block.insert(block.end(), text.cbegin(), text.cend());
		block.push_back(0);
	}
	block.push_back(0);
	// an empty block still needs its two NULs
	if (block.size() < 2)
	{
		block.push_back(0);
	}

	return block;
}

}



SmartHandle WindowsCoreFunctions::runProgramInSession(const QString& program, const QStringList& parameters,
													  const QStringList& extraEnvironment, DWORD processId,
													  const QString& desktop, const QByteArray& standardInputData)
{
	if (TalvoCore::isDebugging())
	{
		// the values stay out of the log: the service's data token travels here
		QStringList names;
		for (const auto& entry : extraEnvironment)
		{
			names.append(entry.section(QLatin1Char('='), 0, 0));
		}
		qDebug() << program << parameters << names << processId;
	}

	enablePrivilege(L"SeAssignPrimaryTokenPrivilege", true);
	enablePrivilege(L"SeIncreaseQuotaPrivilege", true);
	enablePrivilege(L"SeTcbPrivilege", true);

	const SmartHandle baseProcess(OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId));
	if (baseProcess.get() == nullptr)
	{
		qCritical() << "OpenProcess()" << GetLastError();
		return {};
	}

	HANDLE token = nullptr;
	if (OpenProcessToken(baseProcess.get(), MAXIMUM_ALLOWED, &token) == FALSE)
	{
		qCritical() << "OpenProcessToken()" << GetLastError();
		return {};
	}
	const SmartHandle tokenHandle(token);

	LPVOID tokenEnvironment = nullptr;
	if (CreateEnvironmentBlock(&tokenEnvironment, token, FALSE) == FALSE)
	{
		qCritical() << "CreateEnvironmentBlock()" << GetLastError();
		return {};
	}
	const std::unique_ptr<void, decltype(&DestroyEnvironmentBlock)> tokenEnvironmentBlock(tokenEnvironment,
																						  &DestroyEnvironmentBlock);

	PWSTR profilePath = nullptr;
	const auto profileResult = SHGetKnownFolderPath(FOLDERID_Profile, 0, token, &profilePath);
	const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> profile(profilePath, &CoTaskMemFree);
	if (FAILED(profileResult))
	{
		qCritical() << "SHGetKnownFolderPath()" << profileResult;
		return {};
	}

	if (ImpersonateLoggedOnUser(token) == FALSE)
	{
		qCritical() << "ImpersonateLoggedOnUser()" << GetLastError();
		return {};
	}
	// everything below runs as the token's user, until this goes
	const std::unique_ptr<void, void (*)(void*)> impersonation(token, [](void*) { RevertToSelf(); });

	const auto desktopName = toWCharArray(desktop.isEmpty() ? QStringLiteral("Winsta0\\Default") : desktop);
	STARTUPINFOW startupInfo{};
	startupInfo.cb = sizeof(startupInfo);
	startupInfo.lpDesktop = desktopName.get();

	auto environment = mergedEnvironment(static_cast<const wchar_t*>(tokenEnvironment), extraEnvironment);

	HANDLE primaryToken = nullptr;
	if (DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primaryToken) == FALSE ||
		primaryToken == nullptr)
	{
		qCritical() << "DuplicateTokenEx()" << GetLastError();
		return {};
	}
	const SmartHandle primaryTokenHandle(primaryToken);

	const auto feedsInput = standardInputData.isEmpty() == false;
	SmartHandle inputRead;
	SmartHandle inputWrite;
	if (feedsInput)
	{
		SECURITY_ATTRIBUTES attributes{};
		attributes.nLength = sizeof(attributes);
		attributes.bInheritHandle = TRUE;
		HANDLE readEnd = nullptr;
		HANDLE writeEnd = nullptr;
		if (CreatePipe(&readEnd, &writeEnd, &attributes, 0) == FALSE)
		{
			qCritical() << "could not create stdin pipe";
			return {};
		}
		inputRead.reset(readEnd);
		inputWrite.reset(writeEnd);
		if (SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0) == FALSE)
		{
			return {};
		}
		startupInfo.dwFlags |= STARTF_USESTDHANDLES;
		startupInfo.hStdInput = readEnd;
		startupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
		startupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
	}

	const auto commandLine = toWCharArray(QStringLiteral("\"%1\" %2").arg(program, parameters.join(QLatin1Char(' '))));

	PROCESS_INFORMATION processInformation{};
	if (CreateProcessAsUserW(primaryToken, nullptr, commandLine.get(), nullptr, nullptr, feedsInput ? TRUE : FALSE,
							 CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS,
							 environment.empty() ? tokenEnvironment : environment.data(), profile.get(),
							 &startupInfo, &processInformation) == FALSE)
	{
		qCritical() << "CreateProcessAsUser()" << GetLastError();
		return {};
	}
	CloseHandle(processInformation.hThread);
	SmartHandle result(processInformation.hProcess);

	if (feedsInput)
	{
		// The child holds its own read end. Ours goes before the write, so that a child that ends without
		// reading everything fails the write instead of blocking it for good.
		inputRead.reset();
		DWORD written = 0;
		if (WriteFile(inputWrite.get(), standardInputData.constData(), DWORD(standardInputData.size()), &written, nullptr) == FALSE ||
			written != DWORD(standardInputData.size()))
		{
			qCritical() << "failed to write stdin data";
		}
		// the child sees the end of its input after the data
		inputWrite.reset();
	}

	return result;
}



bool WindowsCoreFunctions::runProgramAsUser(const QString& program, const QStringList& parameters,
											const QString& username, const QString& desktop,
											const QByteArray& standardInputData)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << program << parameters << username << desktop;
	}

	const auto baseProcessId = WtsSessionManager::findUserProcessId(username);
	if (baseProcessId == WtsSessionManager::InvalidProcess)
	{
		qCritical() << "could not determine base process ID for user" << username;
		return false;
	}

	const auto process = runProgramInSession(program, parameters, {}, baseProcessId, desktop, standardInputData);
	return bool(process);
}
