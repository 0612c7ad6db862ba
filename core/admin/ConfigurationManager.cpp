#include "ConfigurationLocalStore.h"
#include "ConfigurationManager.h"
#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServiceControl.h"

namespace {

// the names under which the platform keeps the rules; never translated
const auto ServerFirewallRuleName = QStringLiteral("Lumeno Server");
const auto WorkerFirewallRuleName = QStringLiteral("Lumeno Worker");

}


ConfigurationManager::ConfigurationManager(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::config())
{
}



bool ConfigurationManager::saveConfiguration()
{
	// always the machine-wide settings, whichever store the configuration came from
	Configuration::LocalStore store(Configuration::Store::Scope::System);

	// the store keeps the previous file when a write fails part way
	if (store.isWritable() == false || store.flush(&m_configuration) == false)
	{
		return fail(tr("Configuration is not writable. Please check your permissions!"));
	}

	return true;
}



bool ConfigurationManager::clearConfiguration()
{
	Configuration::LocalStore store(Configuration::Store::Scope::System);

	if (store.clear() == false)
	{
		return fail(tr("Configuration is not writable. Please check your permissions!"));
	}

	return true;
}



bool ConfigurationManager::applyConfiguration()
{
	if (TalvoServiceControl(nullptr).setAutostart(m_configuration.autostartService()) == false)
	{
		return fail(tr("Could not modify the autostart property for the Lumeno Service."));
	}

	auto& platform = TalvoCore::platform();
	const auto firewallExceptionEnabled = m_configuration.isFirewallExceptionEnabled();

	if (platform.network().configureFirewallException(TalvoCore::filesystem().serverFilePath(),
													   ServerFirewallRuleName, firewallExceptionEnabled) == false)
	{
		return fail(tr("Could not configure the firewall configuration for the Lumeno server."));
	}

	if (platform.network().configureFirewallException(TalvoCore::filesystem().workerFilePath(),
													   WorkerFirewallRuleName, firewallExceptionEnabled) == false)
	{
		return fail(tr("Could not configure the firewall configuration for the Lumeno worker."));
	}

	if (platform.core().applyConfiguration() == false)
	{
		return fail(tr("Could not apply platform-specific configuration settings."));
	}

	return true;
}



bool ConfigurationManager::fail(const QString& message)
{
	qCritical() << message;
	m_errorString = message;
	return false;
}
