#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <userenv.h>

#include "EventLogSource.h"
#include "StandardInputReaderThread.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsCoreFunctions.h"
#include "WtsSessionManager.h"

namespace {

constexpr int DesktopNameLength = 260;

QString translated(const char* text)
{
	return QCoreApplication::translate("WindowsCoreFunctions", text);
}

// the first process of that executable file name in any session
PlatformCoreFunctions::ProcessId findProcessInAnySession(const QString& fileName)
{
	const auto processId = WtsSessionManager::findProcessId(fileName, WtsSessionManager::InvalidSession);
	return processId == WtsSessionManager::InvalidProcess ? PlatformCoreFunctions::InvalidProcessId
														  : PlatformCoreFunctions::ProcessId(processId);
}

void showAndEnable(HWND window, int showCommand, bool enable)
{
	ShowWindow(window, showCommand);
	EnableWindow(window, enable ? TRUE : FALSE);
}

}


WindowsCoreFunctions::WindowsCoreFunctions() = default;



WindowsCoreFunctions::~WindowsCoreFunctions() = default;



bool WindowsCoreFunctions::applyConfiguration()
{
	const DWORD softwareSasGeneration = Win32PlatformConfiguration(&TalvoCore::config()).isSoftwareSASEnabled() ? 1 : 0;
	const auto failed = [](LSTATUS status) {
		qCritical().noquote() << translated("Could not change the setting for SAS generation by software. "
											"Sending Ctrl+Alt+Del via remote control will not work!")
							  << status;
		return false;
	};

	HKEY policies = nullptr;
	auto status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies", 0, nullptr,
								  REG_OPTION_NON_VOLATILE, KEY_READ | KEY_CREATE_SUB_KEY, nullptr, &policies, nullptr);
	if (status != ERROR_SUCCESS)
	{
		return failed(status);
	}

	// created where it is missing, as in a fresh Wine prefix; Windows always has it
	HKEY system = nullptr;
	status = RegCreateKeyExW(policies, L"System", 0, nullptr, REG_OPTION_NON_VOLATILE,
							 KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &system, nullptr);
	if (status != ERROR_SUCCESS)
	{
		RegCloseKey(policies);
		return failed(status);
	}

	status = RegSetValueExW(system, L"SoftwareSASGeneration", 0, REG_DWORD,
							reinterpret_cast<const BYTE*>(&softwareSasGeneration), sizeof(softwareSasGeneration));
	RegCloseKey(system);
	RegCloseKey(policies);

	if (status != ERROR_SUCCESS)
	{
		return failed(status);
	}

	return true;
}



bool WindowsCoreFunctions::prepareScreenCapture()
{
	// nothing to prepare on Windows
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
	enablePrivilege(SE_SHUTDOWN_NAME, true);
	initiateShutdown(SHUTDOWN_RESTART | SHUTDOWN_FORCE_SELF | SHUTDOWN_FORCE_OTHERS);
}



void WindowsCoreFunctions::shutDownComputer(bool installUpdates)
{
	enablePrivilege(SE_SHUTDOWN_NAME, true);
	initiateShutdown(SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_SELF | SHUTDOWN_FORCE_OTHERS |
					 (installUpdates ? SHUTDOWN_INSTALL_UPDATES : 0));
}



void WindowsCoreFunctions::bringWindowToFront(QWidget* widget, bool stayOnTop)
{
	if (widget == nullptr)
	{
		return;
	}

	widget->activateWindow();
	widget->raise();

	auto* window = widget->windowHandle();
	if (window == nullptr && widget->nativeParentWidget() != nullptr)
	{
		window = widget->nativeParentWidget()->windowHandle();
	}
	// only a window that has its native counterpart already
	if (window == nullptr || window->handle() == nullptr)
	{
		return;
	}

	SetWindowPos(reinterpret_cast<HWND>(window->winId()), stayOnTop ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
				 SWP_NOMOVE | SWP_NOSIZE);
}



void WindowsCoreFunctions::suspendScreenSaver()
{
	if (m_screenSaverSuspended == false)
	{
		for (int i = 0; i < ScreenSaverTimeoutCount; ++i)
		{
			SystemParametersInfoW(UINT(m_screenSaverQueryActions[i]), 0, &m_savedScreenSaverTimeouts[i], 0);
		}
		m_screenSaverSuspended = true;
	}

	for (int i = 0; i < ScreenSaverTimeoutCount; ++i)
	{
		SystemParametersInfoW(UINT(m_screenSaverChangeActions[i]), 0, nullptr, 0);
	}

	SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
}



void WindowsCoreFunctions::resumeScreenSaver()
{
	// without a suspend there is nothing saved, and zeros would switch the user's screen saver off
	if (m_screenSaverSuspended)
	{
		for (int i = 0; i < ScreenSaverTimeoutCount; ++i)
		{
			SystemParametersInfoW(UINT(m_screenSaverChangeActions[i]), UINT(m_savedScreenSaverTimeouts[i]), nullptr, 0);
		}
		m_screenSaverSuspended = false;
	}

	SetThreadExecutionState(ES_CONTINUOUS);
}



void WindowsCoreFunctions::setShellVisible(bool visible)
{
	const Win32PlatformConfiguration configuration(&TalvoCore::config());
	const auto enable = visible;

	if (configuration.hideTaskbarForScreenGuard())
	{
		const auto taskBar = FindWindowW(L"Shell_TrayWnd", nullptr);
		auto startButton = FindWindowW(L"Start", L"Start");
		if (startButton == nullptr)
		{
			startButton = FindWindowW(L"Button", L"Start");
		}
		const auto showCommand = visible ? SW_SHOW : SW_HIDE;
		ShowWindow(taskBar, showCommand);
		ShowWindow(startButton, showCommand);
		EnableWindow(taskBar, enable);
		EnableWindow(startButton, enable);
	}

	if (configuration.hideStartMenuForScreenGuard())
	{
		const auto startMenu = FindWindowW(L"Windows.UI.Core.CoreWindow", L"Start");
		if (startMenu != nullptr)
		{
			ShowWindow(startMenu, visible ? SW_SHOWDEFAULT : SW_HIDE);
		}
		else
		{
			const auto classicStartMenu = FindWindowW(L"DV2ControlHost", nullptr);
			if (visible)
			{
				EnableWindow(classicStartMenu, TRUE);
			}
			else
			{
				showAndEnable(classicStartMenu, SW_HIDE, false);
			}
		}
	}

	if (configuration.hideDesktopForScreenGuard())
	{
		ShowWindow(FindWindowW(L"Progman", nullptr), visible ? SW_SHOW : SW_HIDE);
	}
}



QString WindowsCoreFunctions::inputDesktopName()
{
	const auto desktop = GetThreadDesktop(GetCurrentThreadId());
	wchar_t name[DesktopNameLength + 1]{};
	if (desktop == nullptr || GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof(name) - sizeof(wchar_t), nullptr) == FALSE)
	{
		return {};
	}

	return QStringLiteral("winsta0\\%1").arg(QString::fromWCharArray(name));
}



bool WindowsCoreFunctions::hasAdminRights()
{
	SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
	PSID administrators = nullptr;
	if (AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
								 0, 0, 0, 0, 0, 0, &administrators) == FALSE)
	{
		return false;
	}

	BOOL member = FALSE;
	if (CheckTokenMembership(nullptr, administrators, &member) == FALSE)
	{
		member = FALSE;
	}
	FreeSid(administrators);

	return member != FALSE;
}



bool WindowsCoreFunctions::runElevated(const QString& program, const QStringList& parameters)
{
	const auto file = toWCharArray(program);
	const auto parameterText = toWCharArray(parameters.join(QLatin1Char(' ')));

	SHELLEXECUTEINFOW info{};
	info.cbSize = sizeof(info);
	info.fMask = 0;
	info.hwnd = GetForegroundWindow();
	info.lpVerb = L"runas";
	info.lpFile = file.get();
	info.lpParameters = parameterText.get();
	info.nShow = SW_SHOWNORMAL;

	return ShellExecuteExW(&info) != FALSE;
}



QString WindowsCoreFunctions::urlOpenerProgram()
{
	return QStringLiteral("explorer");
}



QString WindowsCoreFunctions::displayDeviceName(const QScreen& screen)
{
	const auto deviceName = screen.name();
	if (deviceName.isEmpty())
	{
		return {};
	}

	UINT32 pathCount = 0;
	UINT32 modeCount = 0;
	if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS ||
		pathCount == 0 || modeCount == 0)
	{
		return fallbackDisplayName(deviceName);
	}

	std::vector<DISPLAYCONFIG_PATH_INFO> paths(pathCount);
	std::vector<DISPLAYCONFIG_MODE_INFO> modes(modeCount);
	if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr) != ERROR_SUCCESS)
	{
		return fallbackDisplayName(deviceName);
	}

	for (UINT32 i = 0; i < pathCount; ++i)
	{
		const auto& path = paths[i];

		DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
		source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
		source.header.size = sizeof(source);
		source.header.adapterId = path.sourceInfo.adapterId;
		source.header.id = path.sourceInfo.id;
		if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS ||
			QString::fromWCharArray(source.viewGdiDeviceName) != deviceName)
		{
			continue;
		}

		DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
		target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
		target.header.size = sizeof(target);
		target.header.adapterId = path.sourceInfo.adapterId;
		target.header.id = path.targetInfo.id;
		if (DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS)
		{
			return fallbackDisplayName(deviceName);
		}

		const auto name = displayName(QString::fromWCharArray(target.monitorFriendlyDeviceName),
									  quint32(target.outputTechnology), target.connectorInstance);
		if (name.isEmpty() == false)
		{
			return name;
		}
	}

	return fallbackDisplayName(deviceName);
}



QString WindowsCoreFunctions::processTitle(ProcessId processId)
{
	if (processId == InvalidProcessId)
	{
		return {};
	}

	struct Search
	{
		DWORD processId;
		QString title;
	} search{DWORD(processId), {}};

	EnumWindows([](HWND window, LPARAM parameter) -> BOOL {
		auto* search = reinterpret_cast<Search*>(parameter);
		DWORD owner = 0;
		GetWindowThreadProcessId(window, &owner);
		const auto length = GetWindowTextLengthW(window);
		if (owner != search->processId || IsWindowVisible(window) == FALSE || length < 1)
		{
			return TRUE;
		}
		std::vector<wchar_t> title(size_t(length) + 1);
		const auto copied = GetWindowTextW(window, title.data(), length + 1);
		search->title = QString::fromWCharArray(title.data(), qMax(0, copied));
		return FALSE;
	}, reinterpret_cast<LPARAM>(&search));

	if (search.title.isEmpty() == false)
	{
		return search.title;
	}

	const SmartHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
	if (snapshot.get() == nullptr)
	{
		return {};
	}

	PROCESSENTRY32W entry{};
	entry.dwSize = sizeof(entry);
	for (auto found = Process32FirstW(snapshot.get(), &entry); found != FALSE; found = Process32NextW(snapshot.get(), &entry))
	{
		if (entry.th32ProcessID == DWORD(processId))
		{
			return QString::fromWCharArray(entry.szExeFile);
		}
	}

	return {};
}



void WindowsCoreFunctions::terminateOnScreenKeyboards()
{
	terminateProcess(findProcessInAnySession(QStringLiteral("osk.exe")), OnScreenKeyboardTerminateWait);
	terminateProcess(findProcessInAnySession(QStringLiteral("tabtip.exe")), OnScreenKeyboardTerminateWait);
}



QString WindowsCoreFunctions::displayName(const QString& friendlyName, quint32 outputTechnology, quint32 connectorInstance)
{
	const auto instance = QString::number(connectorInstance);

	QString connector;
	switch (outputTechnology)
	{
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_SVIDEO: connector = QStringLiteral("S-Video-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DVI: connector = QStringLiteral("DVI-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI: connector = QStringLiteral("HDMI-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_LVDS: connector = QStringLiteral("LVDS-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EXTERNAL: connector = QStringLiteral("DP-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED: connector = QStringLiteral("eDP-%1").arg(instance); break;
	case DISPLAYCONFIG_OUTPUT_TECHNOLOGY_MIRACAST: connector = QStringLiteral("Miracast-%1").arg(instance); break;
	case quint32(DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL):
		connector = QCoreApplication::translate("Win32PlatformPlugin", "Internal display");
		if (connectorInstance > 1)
		{
			connector += QStringLiteral(" %1").arg(instance);
		}
		break;
	default:
		break;
	}

	if (friendlyName.isEmpty())
	{
		return connector;
	}
	if (connector.isEmpty())
	{
		return friendlyName;
	}
	return QStringLiteral("%1 [%2]").arg(friendlyName, connector);
}



void WindowsCoreFunctions::initiateShutdown(DWORD flags)
{
	InitiateShutdownW(nullptr, nullptr, 0, flags, SHTDN_REASON_FLAG_PLANNED);
}



QString WindowsCoreFunctions::fallbackDisplayName(const QString& deviceName)
{
	DISPLAY_DEVICEW device{};
	device.cb = sizeof(device);
	if (EnumDisplayDevicesW(toWCharArray(deviceName).get(), 0, &device, 0) == FALSE)
	{
		return {};
	}

	return QString::fromWCharArray(device.DeviceString);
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
		const auto error = GetLastError();
		qCritical() << "could not enable or disable privilege" << name << error;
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
		const auto error = GetLastError();
		qCritical() << "could not open process with ID" << processId << error;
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
		const auto error = GetLastError();
		qCritical() << "Could not convert SID string to SID:" << error;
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
		const auto error = GetLastError();
		qCritical() << "Could not convert SID to string:" << error;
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
		const auto error = GetLastError();
		qCritical() << "OpenProcess()" << error;
		return {};
	}

	HANDLE token = nullptr;
	if (OpenProcessToken(process.get(), MAXIMUM_ALLOWED, &token) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "OpenProcessToken()" << error;
		return {};
	}
	const SmartHandle tokenHandle(token);

	LPVOID block = nullptr;
	if (CreateEnvironmentBlock(&block, token, FALSE) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "CreateEnvironmentBlock()" << error;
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
