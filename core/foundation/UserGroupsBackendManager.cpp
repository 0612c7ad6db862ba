#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

UserGroupsBackendManager::UserGroupsBackendManager(QObject* parent) :
	QObject(parent)
{
	for (auto* object : TalvoCore::instance()->pluginManager().pluginObjects())
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(object);
		auto* backend = qobject_cast<UserGroupsBackendInterface*>(object);
		if (pluginInterface == nullptr || backend == nullptr)
		{
			continue;
		}

		m_backends[pluginInterface->uid()] = backend;

		if (pluginInterface->flags().testFlag(Plugin::PluginFlag::ProvidesDefaultImplementation))
		{
			m_defaultBackend = backend;
		}
	}

	if (m_defaultBackend == nullptr)
	{
		qCritical() << "no default plugin available!";
	}

	reloadConfiguration();
}



QMap<Plugin::Uid, QString> UserGroupsBackendManager::availableBackends() const
{
	QMap<Plugin::Uid, QString> titles;
	for (auto it = m_backends.constBegin(); it != m_backends.constEnd(); ++it)
	{
		titles[it.key()] = it.value()->backendTitle();
	}
	return titles;
}



UserGroupsBackendInterface* UserGroupsBackendManager::configuredBackend()
{
	if (m_configuredBackend == nullptr)
	{
		reloadConfiguration();
	}
	return m_configuredBackend;
}



void UserGroupsBackendManager::reloadConfiguration()
{
	const auto backend = m_backends.value(TalvoCore::config().userGroupsBackend());
	m_configuredBackend = backend ? backend : m_defaultBackend;
}
