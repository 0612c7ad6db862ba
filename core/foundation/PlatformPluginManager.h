// Picks the platform plugin among the loaded plugins; without one the program cannot run.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class PlatformPluginInterface;
class PluginManager;

class TALVO_CORE_EXPORT PlatformPluginManager : public QObject
{
	Q_OBJECT
public:
	explicit PlatformPluginManager(PluginManager& pluginManager, QObject* parent = nullptr);

	PlatformPluginInterface* platformPlugin() const
	{
		return m_platformPlugin;
	}

private:
	PlatformPluginInterface* m_platformPlugin{nullptr};

};
