#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "MonitoringMode.h"
#include "PluginManager.h"
#include "SystemTrayIcon.h"
#include "TalvoCore.h"

BuiltinFeatures::BuiltinFeatures() :
	m_systemTrayIcon(new SystemTrayIcon),
	m_monitoringMode(new MonitoringMode),
	m_desktopAccessDialog(new DesktopAccessDialog),
	m_accessControlProvider(new AccessControlProvider)
{
	auto& pluginManager = TalvoCore::pluginManager();
	pluginManager.registerExtraPluginInterface(m_systemTrayIcon);
	pluginManager.registerExtraPluginInterface(m_monitoringMode);
	pluginManager.registerExtraPluginInterface(m_desktopAccessDialog);
	pluginManager.registerExtraPluginInterface(m_accessControlProvider);
}



BuiltinFeatures::~BuiltinFeatures()
{
	delete m_systemTrayIcon;
	delete m_monitoringMode;
	delete m_desktopAccessDialog;
	delete m_accessControlProvider;
}
