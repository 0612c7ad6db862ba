// Holds the feature providers built into the core and registers them with the plugin manager.
#pragma once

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
	SystemTrayIcon* m_systemTrayIcon;
	MonitoringMode* m_monitoringMode;
	DesktopAccessDialog* m_desktopAccessDialog;
	AccessControlProvider* m_accessControlProvider;

};
