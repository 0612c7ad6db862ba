#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "MonitoringMode.h"
#include "PluginManager.h"
#include "SystemTrayIcon.h"
#include "TalvoCore.h"

BuiltinFeatures::BuiltinFeatures() :
	m_systemTrayIcon(std::make_unique<SystemTrayIcon>()),
	m_monitoringMode(std::make_unique<MonitoringMode>()),
	m_desktopAccessDialog(std::make_unique<DesktopAccessDialog>()),
	m_accessControlProvider(std::make_unique<AccessControlProvider>())
{
	auto& pluginManager = TalvoCore::pluginManager();
	pluginManager.registerExtraPluginInterface(m_systemTrayIcon.get());
	pluginManager.registerExtraPluginInterface(m_monitoringMode.get());
	pluginManager.registerExtraPluginInterface(m_desktopAccessDialog.get());
	pluginManager.registerExtraPluginInterface(m_accessControlProvider.get());
}



// the providers are complete types only here
BuiltinFeatures::~BuiltinFeatures() = default;
