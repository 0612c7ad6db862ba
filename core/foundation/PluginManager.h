// Finds, loads and lists the plugins; records their versions and runs their upgrades.
#pragma once

#include <QObject>

#include "PluginInterface.h"

class QPluginLoader;

class TALVO_CORE_EXPORT PluginManager : public QObject
{
	Q_OBJECT
public:
	explicit PluginManager(QObject* parent = nullptr);
	~PluginManager() override;

	void loadPlatformPlugins();
	void loadPlugins();
	void loadPlugins(const QString& nameFilter);

	void upgradePlugins();

	void registerExtraPluginInterface(QObject* object);

	const QList<PluginInterface*>& pluginInterfaces() const
	{
		return m_pluginInterfaces;
	}

	const QList<QObject*>& pluginObjects() const
	{
		return m_pluginObjects;
	}

	const QStringList& pluginSearchPaths() const
	{
		return m_pluginSearchPaths;
	}

	QList<Plugin::Uid> pluginUids() const;
	PluginInterface* pluginInterface(Plugin::Uid pluginUid) const;
	QString pluginName(Plugin::Uid pluginUid) const;

private:
	void initPluginSearchPath();

	QStringList m_pluginSearchPaths;
	QList<PluginInterface*> m_pluginInterfaces;
	QList<QObject*> m_pluginObjects;
	QList<QPluginLoader*> m_pluginLoaders;
	bool m_noDebugMessages;

};
