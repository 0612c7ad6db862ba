// Loads a plugin of this build once per test process, for the tests that call it in-process.
#pragma once

#include <QDebug>
#include <QPluginLoader>

#include <map>
#include <memory>

#include "RfbTestSupport.h"

namespace PluginTestLoader {

inline QString pluginFilePath(const QString& name)
{
	return RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/%1.so").arg(name);
}

inline QObject* pluginObject(const QString& name)
{
	static std::map<QString, std::unique_ptr<QPluginLoader>> loaders;
	auto& loader = loaders[name];
	if (loader == nullptr)
	{
		loader = std::make_unique<QPluginLoader>(pluginFilePath(name));
	}
	auto* instance = loader->instance();
	if (instance == nullptr)
	{
		qWarning() << "could not load" << loader->fileName() << loader->errorString();
	}
	return instance;
}

} // namespace PluginTestLoader
