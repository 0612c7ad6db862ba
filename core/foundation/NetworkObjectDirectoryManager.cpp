#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "NetworkObjectDirectoryPluginInterface.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

NetworkObjectDirectoryManager::NetworkObjectDirectoryManager(QObject* parent) :
	QObject(parent)
{
	for (auto* object : TalvoCore::instance()->pluginManager().pluginObjects())
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(object);
		auto* directoryPlugin = qobject_cast<NetworkObjectDirectoryPluginInterface*>(object);
		if (pluginInterface && directoryPlugin)
		{
			m_plugins[pluginInterface] = directoryPlugin;
		}
	}
}



QMap<Plugin::Uid, QString> NetworkObjectDirectoryManager::availableDirectories() const
{
	QMap<Plugin::Uid, QString> titles;
	for (auto it = m_plugins.constBegin(); it != m_plugins.constEnd(); ++it)
	{
		titles[it.key()->uid()] = it.value()->directoryTitle();
	}
	return titles;
}



NetworkObjectDirectory* NetworkObjectDirectoryManager::createDirectory(Plugin::Uid uid, QObject* parent)
{
	for (auto it = m_plugins.constBegin(); it != m_plugins.constEnd(); ++it)
	{
		if (it.key()->uid() == uid)
		{
			if (auto* directory = it.value()->newDirectory(parent))
			{
				return directory;
			}
		}
	}

	for (auto it = m_plugins.constBegin(); it != m_plugins.constEnd(); ++it)
	{
		if (it.key()->flags().testFlag(Plugin::PluginFlag::ProvidesDefaultImplementation))
		{
			if (auto* directory = it.value()->newDirectory(parent))
			{
				return directory;
			}
		}
	}

	qCritical() << "no default plugin available! requested plugin:" << uid;
	return nullptr;
}



NetworkObjectDirectory* NetworkObjectDirectoryManager::configuredDirectory()
{
	if (m_configuredDirectory == nullptr)
	{
		m_configuredDirectory = createDirectory(TalvoCore::config().networkObjectDirectoryPlugin(), this);
	}
	return m_configuredDirectory;
}
