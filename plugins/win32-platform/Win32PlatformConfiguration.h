// The settings of the Windows platform plugin in the group "Windows": made on the spot over the core's
// configuration wherever a value is needed, so that a change takes effect at its next use.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"
#include "WindowsSessionFunctions.h"

#define FOREACH_WIN32_PLATFORM_CONFIG_PROPERTY(OP) \
	OP(bool, isSoftwareSASEnabled, setSoftwareSASEnabled, "SoftwareSASEnabled", "Windows", true, Advanced) \
	OP(WindowsSessionFunctions::InterferingWindowHandling, interferingWindowsHandling, setInterferingWindowsHandling, "InterferingWindowsHandling", "Windows", WindowsSessionFunctions::InterferingWindowHandling::None, Advanced) \
	OP(bool, disableSSPIBasedUserAuthentication, setDisableSSPIBasedUserAuthentication, "DisableSSPIBasedUserAuthentication", "Windows", false, Advanced) \
	OP(bool, hideDesktopForScreenGuard, setHideDesktopForScreenGuard, "HideDesktopForScreenGuard", "Windows", true, Advanced) \
	OP(bool, hideTaskbarForScreenGuard, setHideTaskbarForScreenGuard, "HideTaskbarForScreenGuard", "Windows", true, Advanced) \
	OP(bool, hideStartMenuForScreenGuard, setHideStartMenuForScreenGuard, "HideStartMenuForScreenGuard", "Windows", true, Advanced) \
	OP(bool, useCustomPowerSchemeForScreenGuard, setUseCustomPowerSchemeForScreenGuard, "UseCustomPowerSchemeForScreenGuard", "Windows", true, Advanced) \
	OP(bool, useInterceptionDriver, setUseInterceptionDriver, "UseInterceptionDriver", "Windows", true, Advanced) \
	OP(bool, disableTouchDevicesForScreenGuard, setDisableTouchDevicesForScreenGuard, "DisableTouchDevicesForScreenGuard", "Windows", true, Advanced) \
	OP(bool, disableKeyboardDevicesForScreenGuard, setDisableKeyboardDevicesForScreenGuard, "DisableKeyboardDevicesForScreenGuard", "Windows", false, Advanced) \
	OP(bool, disableMouseDevicesForScreenGuard, setDisableMouseDevicesForScreenGuard, "DisableMouseDevicesForScreenGuard", "Windows", false, Advanced) \
	OP(int, logonInputStartDelay, setLogonInputStartDelay, "LogonInputStartDelay", "Windows", 1000, Advanced) \
	OP(int, logonKeyPressInterval, setLogonKeyPressInterval, "LogonKeyPressInterval", "Windows", 10, Advanced) \
	OP(bool, logonConfirmLegalNotice, setLogonConfirmLegalNotice, "LogonConfirmLegalNotice", "Windows", false, Advanced)

class Win32PlatformConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit Win32PlatformConfiguration(Configuration::Object* object);
	~Win32PlatformConfiguration() override = default;

	FOREACH_WIN32_PLATFORM_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
