#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QPluginLoader>

#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

PluginManager::PluginManager(QObject* parent) :
	QObject(parent),
	m_noDebugMessages(qEnvironmentVariableIsSet("TALVO_LOG_LEVEL"))
{
	initPluginSearchPath();
}



PluginManager::~PluginManager()
{
	if (TalvoCore::isDebugging())
	{
		qDebug();
	}

	for (auto* loader : std::as_const(m_pluginLoaders))
	{
		loader->unload();
	}

	m_pluginInterfaces.clear();
	m_pluginObjects.clear();
}



void PluginManager::loadPlatformPlugins()
{
	loadPlugins(QStringLiteral("*-platform") + TalvoCore::sharedLibrarySuffix());
}



void PluginManager::loadPlugins()
{
	loadPlugins(QStringLiteral("*") + TalvoCore::sharedLibrarySuffix());
}



void PluginManager::loadPlugins(const QString& nameFilter)
{
	QFileInfoList files;
	for (const auto& path : std::as_const(m_pluginSearchPaths))
	{
		files += QDir(path).entryInfoList({nameFilter}, QDir::Files, QDir::Name | QDir::IgnoreCase);
	}

	for (const auto& file : std::as_const(files))
	{
		// plugins carry no "lib" prefix; anything else with one is a foreign library
		if (file.fileName().startsWith(QLatin1String("lib")) &&
			file.fileName().startsWith(QLatin1String("libtalvo")) == false)
		{
			continue;
		}

		auto* loader = new QPluginLoader(file.filePath(), this);
		auto* instance = loader->instance();
		auto* pluginInterface = instance ? qobject_cast<PluginInterface*>(instance) : nullptr;
		if (pluginInterface == nullptr || m_pluginInterfaces.contains(pluginInterface))
		{
			delete loader;
			continue;
		}

		if (TalvoCore::isDebugging() && m_noDebugMessages == false)
		{
			qDebug() << "discovered plugin" << pluginInterface->name() << "at" << file.filePath();
		}

		m_pluginInterfaces.append(pluginInterface);
		m_pluginObjects.append(instance);
		m_pluginLoaders.append(loader);
	}
}



void PluginManager::upgradePlugins()
{
	auto& config = TalvoCore::config();
	auto versions = config.pluginVersions();

	for (auto* pluginInterface : std::as_const(m_pluginInterfaces))
	{
		const auto key = pluginInterface->uid().toString(QUuid::WithBraces);
		auto previousVersion = QVersionNumber::fromString(versions.value(key).toString());
		if (previousVersion.isNull())
		{
			previousVersion = QVersionNumber(1, 1);
		}

		if (pluginInterface->version() > previousVersion)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "Upgrading plugin" << pluginInterface->name()
						 << "from" << previousVersion.toString() << "to" << pluginInterface->version().toString();
			}
			pluginInterface->upgrade(previousVersion);
		}

		versions[key] = pluginInterface->version().toString();
	}

	config.setPluginVersions(versions);
}



void PluginManager::registerExtraPluginInterface(QObject* object)
{
	auto* pluginInterface = object ? qobject_cast<PluginInterface*>(object) : nullptr;
	if (pluginInterface)
	{
		m_pluginInterfaces.append(pluginInterface);
		m_pluginObjects.append(object);
	}
}



QList<Plugin::Uid> PluginManager::pluginUids() const
{
	QList<Plugin::Uid> uids;
	uids.reserve(m_pluginInterfaces.size());
	for (const auto* pluginInterface : m_pluginInterfaces)
	{
		uids.append(pluginInterface->uid());
	}
	return uids;
}



PluginInterface* PluginManager::pluginInterface(Plugin::Uid pluginUid) const
{
	for (auto* pluginInterface : m_pluginInterfaces)
	{
		if (pluginInterface->uid() == pluginUid)
		{
			return pluginInterface;
		}
	}
	return nullptr;
}



QString PluginManager::pluginName(Plugin::Uid pluginUid) const
{
	const auto* plugin = pluginInterface(pluginUid);
	return plugin ? plugin->name() : QString();
}



void PluginManager::initPluginSearchPath()
{
	const QDir directory(QCoreApplication::applicationDirPath());
	if (directory.exists(TalvoCore::pluginDir()))
	{
		const auto path = QDir(directory.absoluteFilePath(TalvoCore::pluginDir())).absolutePath();
		if (TalvoCore::isDebugging() && m_noDebugMessages == false)
		{
			qDebug() << "Adding plugin search path" << path;
		}
		m_pluginSearchPaths.append(path);
		QCoreApplication::addLibraryPath(path);
	}
}
