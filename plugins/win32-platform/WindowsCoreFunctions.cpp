#include <cstdio>

#include <windows.h>
#include <sddl.h>
#include <userenv.h>

#include "EventLogSource.h"
#include "NotYetAvailable.h"
#include "StandardInputReaderThread.h"
#include "WindowsCoreFunctions.h"


WindowsCoreFunctions::WindowsCoreFunctions() = default;



WindowsCoreFunctions::~WindowsCoreFunctions() = default;



bool WindowsCoreFunctions::applyConfiguration()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsCoreFunctions::prepareScreenCapture()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



void WindowsCoreFunctions::openSystemLog(const QString& appName)
{
	SetConsoleOutputCP(CP_UTF8);
	setvbuf(stdout, nullptr, _IOFBF, StandardStreamBufferSize);
	setvbuf(stderr, nullptr, _IOFBF, StandardStreamBufferSize);

	// without a message file of its own the program's executable is registered
	const auto sourceName = toWCharArray(appName);
	m_systemLogSource = std::make_unique<EventLogSource>(sourceName.get(), nullptr);
}



void WindowsCoreFunctions::writeSystemLog(const QString& message, Logger::LogLevel level)
{
	// the logger calls this under its own lock: nothing here may log
	if (m_systemLogSource == nullptr)
	{
		return;
	}

	int eventType = 0;
	switch (level)
	{
	case Logger::LogLevel::Critical:
	case Logger::LogLevel::Error:
		eventType = EVENTLOG_ERROR_TYPE;
		break;
	case Logger::LogLevel::Warning:
		eventType = EVENTLOG_WARNING_TYPE;
		break;
	default:
		return;
	}

	m_systemLogSource->report(eventType, toWCharArray(message).get());
}



StandardInputReader* WindowsCoreFunctions::newStandardInputReader(QObject* parent)
{
	return StandardInputReaderThread::createReader(parent);
}



void WindowsCoreFunctions::restartComputer()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::shutDownComputer(bool installUpdates)
{
	Q_UNUSED(installUpdates)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::bringWindowToFront(QWidget* widget, bool stayOnTop)
{
	Q_UNUSED(widget)
	Q_UNUSED(stayOnTop)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::suspendScreenSaver()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::resumeScreenSaver()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsCoreFunctions::setShellVisible(bool visible)
{
	Q_UNUSED(visible)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



QString WindowsCoreFunctions::inputDesktopName()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsCoreFunctions::hasAdminRights()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



bool WindowsCoreFunctions::runElevated(const QString& program, const QStringList& parameters)
{
	Q_UNUSED(program)
	Q_UNUSED(parameters)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return false;
}



QString WindowsCoreFunctions::urlOpenerProgram()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsCoreFunctions::displayDeviceName(const QScreen& screen)
{
	Q_UNUSED(screen)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



QString WindowsCoreFunctions::processTitle(ProcessId processId)
{
	Q_UNUSED(processId)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return {};
}



bool WindowsCoreFunctions::enablePrivilege(LPCWSTR privilegeName, bool enable)
{
	HANDLE token = nullptr;
	if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token) == FALSE)
	{
		qCritical() << "could not open process token";
		return false;
	}
	const SmartHandle tokenHandle(token);

	const auto name = QString::fromWCharArray(privilegeName);
	TOKEN_PRIVILEGES privileges{};
	if (LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid) == FALSE)
	{
		qCritical() << "could not lookup privilege value" << name;
		return false;
	}
	privileges.PrivilegeCount = 1;
	privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;

	// a token without the privilege takes the call and says so only in the last error
	SetLastError(ERROR_SUCCESS);
	if (AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) == FALSE || GetLastError() != ERROR_SUCCESS)
	{
		qCritical() << "could not enable or disable privilege" << name << GetLastError();
		return false;
	}

	return true;
}



bool WindowsCoreFunctions::terminateProcess(ProcessId processId, DWORD waitMilliseconds)
{
	if (processId == InvalidProcessId)
	{
		return false;
	}

	const SmartHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(processId)));
	if (process.get() == nullptr)
	{
		qCritical() << "could not open process with ID" << processId << GetLastError();
		return false;
	}

	const auto terminated = TerminateProcess(process.get(), 0) != FALSE;
	WaitForSingleObject(process.get(), waitMilliseconds);

	return terminated;
}



bool WindowsCoreFunctions::stringToSecurityIdentifier(const QString& sidText, SecurityIdentifierBuffer& out)
{
	out.fill(0);

	PSID sid = nullptr;
	const auto text = toWCharArray(sidText);
	if (ConvertStringSidToSidW(text.get(), &sid) == FALSE)
	{
		qCritical() << "Could not convert SID string to SID:" << GetLastError();
		return false;
	}

	// a converted identifier is never longer than the buffer, which still bounds the copy
	const auto length = qMin<DWORD>(GetLengthSid(sid), DWORD(out.size()));
	memcpy(out.data(), sid, length);
	LocalFree(sid);

	return true;
}



QString WindowsCoreFunctions::securityIdentifierToString(const SecurityIdentifierBuffer& sid)
{
	LPWSTR text = nullptr;
	// the conversion only reads the identifier
	if (ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text) == FALSE)
	{
		qCritical() << "Could not convert SID to string:" << GetLastError();
		return {};
	}

	const auto result = QString::fromWCharArray(text);
	LocalFree(text);

	return result;
}



QStringList WindowsCoreFunctions::queryProcessEnvironmentVariables(DWORD processId)
{
	const SmartHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
	if (process.get() == nullptr)
	{
		qCritical() << "OpenProcess()" << GetLastError();
		return {};
	}

	HANDLE token = nullptr;
	if (OpenProcessToken(process.get(), MAXIMUM_ALLOWED, &token) == FALSE)
	{
		qCritical() << "OpenProcessToken()" << GetLastError();
		return {};
	}
	const SmartHandle tokenHandle(token);

	LPVOID block = nullptr;
	if (CreateEnvironmentBlock(&block, token, FALSE) == FALSE)
	{
		qCritical() << "CreateEnvironmentBlock()" << GetLastError();
		return {};
	}

	QStringList variables;
	const auto* characters = static_cast<const wchar_t*>(block);
	int position = 0;
	while (position < MaxEnvironmentBlockLength && characters[position] != 0)
	{
		const auto* entry = characters + position;
		int length = 0;
		while (position + length < MaxEnvironmentBlockLength && entry[length] != 0)
		{
			++length;
		}
		variables.append(QString::fromWCharArray(entry, length));
		position += length + 1;
	}

	DestroyEnvironmentBlock(block);

	return variables;
}



std::unique_ptr<wchar_t[]> WindowsCoreFunctions::toWCharArray(const QString& text)
{
	static_assert(sizeof(wchar_t) == sizeof(char16_t));

	auto result = std::make_unique<wchar_t[]>(size_t(text.size()) + 1);
	text.toWCharArray(result.get());
	result[size_t(text.size())] = 0;

	return result;
}
