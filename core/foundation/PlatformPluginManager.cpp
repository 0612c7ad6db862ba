#include "PlatformPluginInterface.h"
#include "PlatformPluginManager.h"
#include "PluginManager.h"

PlatformPluginManager::PlatformPluginManager(PluginManager& pluginManager, QObject* parent) :
	QObject(parent)
{
	for (auto* object : pluginManager.pluginObjects())
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(object);
		auto* platformPluginInterface = qobject_cast<PlatformPluginInterface*>(object);

		if (pluginInterface && platformPluginInterface)
		{
			m_platformPlugin = platformPluginInterface;
		}
	}

	if (m_platformPlugin == nullptr)
	{
		qFatal("PlatformPluginManager: no platform plugin available!");
	}
}
