// Holds the feature providers built into the core and registers them with the plugin manager.
#pragma once

#include <memory>

#include "TalvoCoreExport.h"

class AccessControlProvider;
class DesktopAccessDialog;
class MonitoringMode;
class SystemTrayIcon;

class TALVO_CORE_EXPORT BuiltinFeatures
{
public:
	BuiltinFeatures();
	~BuiltinFeatures();

	BuiltinFeatures(const BuiltinFeatures&) = delete;
	BuiltinFeatures& operator=(const BuiltinFeatures&) = delete;

	SystemTrayIcon& systemTrayIcon()
	{
		return *m_systemTrayIcon;
	}

	MonitoringMode& monitoringMode()
	{
		return *m_monitoringMode;
	}

	DesktopAccessDialog& desktopAccessDialog()
	{
		return *m_desktopAccessDialog;
	}

	AccessControlProvider& accessControlProvider()
	{
		return *m_accessControlProvider;
	}

private:
	std::unique_ptr<SystemTrayIcon> m_systemTrayIcon;
	std::unique_ptr<MonitoringMode> m_monitoringMode;
	std::unique_ptr<DesktopAccessDialog> m_desktopAccessDialog;
	std::unique_ptr<AccessControlProvider> m_accessControlProvider;

};
