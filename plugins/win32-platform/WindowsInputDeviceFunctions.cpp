#include <QCoreApplication>
#include <QDebug>

#include "PlatformPluginInterface.h"
#include "PlatformServiceFunctions.h"
#include "ProcessHelper.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestTimeout.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsInputDeviceFunctions.h"
#include "WindowsKeyboardShortcutTrapper.h"

namespace {

// the power buttons and lid, the power button action, the sleep button action, and "do nothing"
const QString PowerButtonsSubgroup = QStringLiteral("4f971e89-eebd-4455-a8de-9e59040e7347");
const QString PowerButtonAction = QStringLiteral("7648efa3-dd9c-4e3e-b566-50f929386280");
const QString SleepButtonAction = QStringLiteral("96996bc0-ad50-47ec-923b-6f41874dd9eb");
const QString DoNothing = QStringLiteral("0");

// flags of a low-level keyboard event that the system's input injection sets
constexpr DWORD InjectedFlags = LLKHF_INJECTED | LLKHF_LOWER_IL_INJECTED;

void runPowerConfiguration(const QStringList& arguments)
{
	ProcessHelper(WindowsInputDeviceFunctions::PowerConfigurationProgram, arguments).run();
}

}



WindowsInputDeviceFunctions::~WindowsInputDeviceFunctions()
{
	if (m_blocked)
	{
		unblockInput();
	}
}



void WindowsInputDeviceFunctions::blockInput()
{
	if (m_blocked)
	{
		return;
	}

	enableInterception();
	suspendHidService();
	applyLockPowerScheme();

	m_disabledDevices = WindowsDeviceFunctions::devicesToDisable();
	for (const auto& device : std::as_const(m_disabledDevices))
	{
		WindowsDeviceFunctions::setDeviceState(device, WindowsDeviceFunctions::State::Off);
	}

	m_blocked = true;
}



void WindowsInputDeviceFunctions::unblockInput()
{
	stopInterception();

	if (m_hidServiceWasRunning)
	{
		resumeHidService();
	}

	revertPowerScheme();

	const auto devices = WindowsDeviceFunctions::withoutDuplicates(m_disabledDevices +
																   WindowsDeviceFunctions::devicesToDisable());
	for (const auto& device : devices)
	{
		WindowsDeviceFunctions::setDeviceState(device, WindowsDeviceFunctions::State::On);
	}
	m_disabledDevices.clear();

	m_blocked = false;
}



KeyboardShortcutTrapper* WindowsInputDeviceFunctions::newKeyboardShortcutTrapper(QObject* parent)
{
	return new WindowsKeyboardShortcutTrapper(parent);
}



void WindowsInputDeviceFunctions::prepareFilterDriver()
{
	if (TalvoCore::config().multiSessionModeEnabled())
	{
		// a driver that holds back the input of the whole computer has no place beside several sessions
		removeFilterDriver();
		return;
	}

	if (Win32PlatformConfiguration(&TalvoCore::config()).useInterceptionDriver() == false)
	{
		return;
	}

	if (const auto context = InputFilterDriver::createContext(); context != nullptr)
	{
		InputFilterDriver::destroyContext(context);
		return;
	}

	if (installFilterDriver() == false)
	{
		removeFilterDriver();
	}
}



QUuid WindowsInputDeviceFunctions::parseActivePowerScheme(const QByteArray& output)
{
	const auto schemeText = QString::fromLocal8Bit(output).section(QLatin1Char(':'), 1, 1).trimmed();
	return QUuid::fromString(schemeText.section(QLatin1Char(' '), 0, 0));
}



void WindowsInputDeviceFunctions::enableInterception()
{
	if (Win32PlatformConfiguration(&TalvoCore::config()).useInterceptionDriver())
	{
		m_filterContext = InputFilterDriver::createContext();
		if (m_filterContext != nullptr)
		{
			// nothing is ever received from or sent back through the context: what it filters stays away
			InputFilterDriver::filterAllDevices(m_filterContext);
		}
		else
		{
			qCritical() << "failed to create interception context";
		}
	}

	if (m_filterContext == nullptr && m_keyboardHook == nullptr &&
		TalvoCore::component() == TalvoCore::Component::Worker)
	{
		m_keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, blockingKeyboardProc, GetModuleHandleW(nullptr), 0);
		if (m_keyboardHook == nullptr)
		{
			const auto error = GetLastError();
			qWarning() << "failed to install low-level keyboard hook:" << error;
		}
	}
}



void WindowsInputDeviceFunctions::stopInterception()
{
	if (m_filterContext != nullptr)
	{
		InputFilterDriver::destroyContext(m_filterContext);
		m_filterContext = nullptr;
	}

	if (m_keyboardHook != nullptr)
	{
		UnhookWindowsHookEx(m_keyboardHook);
		m_keyboardHook = nullptr;
	}
}



void WindowsInputDeviceFunctions::readHidServiceState()
{
	m_hidServiceWasRunning = TalvoCore::platform().service().isServiceActive(m_hidService);
	m_hidServiceStateKnown = true;
}



void WindowsInputDeviceFunctions::suspendHidService()
{
	if (m_hidServiceStateKnown == false)
	{
		readHidServiceState();
	}

	if (m_hidServiceWasRunning)
	{
		TalvoCore::platform().service().stopNamedService(m_hidService);
	}
}



void WindowsInputDeviceFunctions::resumeHidService()
{
	TalvoCore::platform().service().startNamedService(m_hidService);
}



void WindowsInputDeviceFunctions::applyLockPowerScheme()
{
	if (Win32PlatformConfiguration(&TalvoCore::config()).useCustomPowerSchemeForScreenGuard() == false ||
		m_savedPowerScheme.isEmpty() == false)
	{
		return;
	}

	const auto activeScheme = parseActivePowerScheme(
		ProcessHelper(PowerConfigurationProgram, {QStringLiteral("/getactivescheme")}).runAndReadAll());
	// the lock scheme itself active means an earlier lock did not end: its scheme to go back to is unknown
	if (activeScheme.isNull() || activeScheme == m_lockPowerSchemeUuid)
	{
		return;
	}

	m_savedPowerScheme = activeScheme.toString(QUuid::WithoutBraces).toLower();

	const auto& lock = m_lockPowerSchemeId;
	// a lock scheme left behind by an interrupted run goes first
	runPowerConfiguration({QStringLiteral("/delete"), lock});
	runPowerConfiguration({QStringLiteral("/duplicatescheme"), m_savedPowerScheme, lock});
	for (const auto& action : {PowerButtonAction, SleepButtonAction})
	{
		runPowerConfiguration({QStringLiteral("/setacvalueindex"), lock, PowerButtonsSubgroup, action, DoNothing});
		runPowerConfiguration({QStringLiteral("/setdcvalueindex"), lock, PowerButtonsSubgroup, action, DoNothing});
	}
	runPowerConfiguration({QStringLiteral("/setactive"), lock});
}



void WindowsInputDeviceFunctions::revertPowerScheme()
{
	if (m_savedPowerScheme.isEmpty())
	{
		return;
	}

	runPowerConfiguration({QStringLiteral("/setactive"), m_savedPowerScheme});
	runPowerConfiguration({QStringLiteral("/delete"), m_lockPowerSchemeId});

	// so that the next lock applies the lock scheme again
	m_savedPowerScheme.clear();
}



int WindowsInputDeviceFunctions::runFilterDriverInstaller(const QString& argument)
{
	const auto program = QCoreApplication::applicationDirPath() + FilterDriverInstaller;
	const auto exitCode = ProcessHelper(program, {argument},
										TestTimeout::milliseconds(FilterDriverInstallerTimeoutName,
																  FilterDriverInstallerTimeout)).run();
	if (exitCode != 0)
	{
		qWarning().noquote() << "the filter driver installer" << program << "failed with" << exitCode << "for"
							 << argument;
	}
	return exitCode;
}



bool WindowsInputDeviceFunctions::installFilterDriver()
{
	return runFilterDriverInstaller(InstallArgument) == 0;
}



bool WindowsInputDeviceFunctions::removeFilterDriver()
{
	return runFilterDriverInstaller(RemoveArgument) == 0;
}



LRESULT CALLBACK WindowsInputDeviceFunctions::blockingKeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION)
	{
		const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
		const auto release = wParam == WM_KEYUP || wParam == WM_SYSKEYUP;
		// a key that stays down after the lock would otherwise never be released
		if (release == false && (event->flags & InjectedFlags) == 0)
		{
			return 1;
		}
	}

	return CallNextHookEx(nullptr, code, wParam, lParam);
}
