// Local input devices on Windows: while the computer is locked, keyboard, mouse and touch input is kept
// from the desktop (filter driver or blocking keyboard hook, HID service stopped, selected devices
// disabled) and the power and sleep buttons do nothing (a power scheme of its own); unlocking puts it all
// back. Also installs or removes the filter driver at service start and hands out shortcut trappers.
#pragma once

#include <QUuid>

#include <windows.h>

#include "InputFilterDriver.h"
#include "PlatformInputDeviceFunctions.h"
#include "WindowsDeviceFunctions.h"

class WindowsInputDeviceFunctions : public PlatformInputDeviceFunctions
{
public:
	// the power scheme used while input is locked, and the service of human interface devices, which is
	// stopped and restarted around a lock
	static inline const QUuid LockPowerSchemeUuid{QStringLiteral("2699bf3e-30c6-4c74-914a-47d4504203f6")};
	static inline const QString HidServiceName{QStringLiteral("hidserv")};

	// below the programs' directory; arguments InstallArgument or RemoveArgument, exit code 0 on success
	static inline const QString FilterDriverInstaller{QStringLiteral("/interception/install-interception.exe")};
	static inline const QString InstallArgument{QStringLiteral("/install")};
	static inline const QString RemoveArgument{QStringLiteral("/uninstall")};
	// how long the installer may run before it is ended and counts as failed: the service start waits for
	// it, and the service control manager gives up on a service that does not reach its dispatcher
	static constexpr int FilterDriverInstallerTimeout = 60000;
	static constexpr auto FilterDriverInstallerTimeoutName = "FILTER_DRIVER_INSTALLER";

	static inline const QString PowerConfigurationProgram{QStringLiteral("powercfg")};

	WindowsInputDeviceFunctions() = default;
	~WindowsInputDeviceFunctions() override;

	WindowsInputDeviceFunctions(const WindowsInputDeviceFunctions&) = delete;
	WindowsInputDeviceFunctions& operator=(const WindowsInputDeviceFunctions&) = delete;

	void unblockInput() override;
	void blockInput() override;
	KeyboardShortcutTrapper* newKeyboardShortcutTrapper(QObject* parent) override;

	bool isBlocked() const
	{
		return m_blocked;
	}

	static void prepareFilterDriver();

	// the scheme named in the output of "powercfg /getactivescheme" (label, colon, identifier, name), null
	// when there is none
	static QUuid parseActivePowerScheme(const QByteArray& output);

private:
	void enableInterception();
	void stopInterception();
	void readHidServiceState();
	void suspendHidService();
	void resumeHidService();
	void applyLockPowerScheme();
	void revertPowerScheme();

	static int runFilterDriverInstaller(const QString& argument);
	static bool installFilterDriver();
	static bool removeFilterDriver();

	static LRESULT CALLBACK blockingKeyboardProc(int code, WPARAM wParam, LPARAM lParam);

	const QUuid m_lockPowerSchemeUuid{LockPowerSchemeUuid};
	const QString m_lockPowerSchemeId{LockPowerSchemeUuid.toString(QUuid::WithoutBraces).toLower()};
	bool m_blocked{false};
	InputFilterDriver::Context m_filterContext{nullptr};
	HHOOK m_keyboardHook{nullptr};
	const QString m_hidService{HidServiceName};
	bool m_hidServiceStateKnown{false};
	bool m_hidServiceWasRunning{false};
	QString m_savedPowerScheme;
	// what the last blocking disabled, enabled again at unblocking even when the configuration or the
	// devices present have changed since
	WindowsDeviceFunctions::DeviceList m_disabledDevices;

};
