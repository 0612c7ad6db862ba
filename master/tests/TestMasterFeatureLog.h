// The master tests' view of the test feature plugin beside them: its features by name and the log
// of the starts and stops it was asked for.
#pragma once

#include <QStringList>

#include <algorithm>

#include "FeatureManager.h"
#include "PluginManager.h"
#include "TalvoCore.h"

namespace TestMasterFeatureLog {

inline QObject* plugin()
{
	for (auto* object : TalvoCore::pluginManager().pluginObjects())
	{
		if (QLatin1String(object->metaObject()->className()) == QLatin1String("TestMasterFeaturePlugin"))
		{
			return object;
		}
	}
	return nullptr;
}

// the lines logged since the last call
inline QStringList take()
{
	auto* testPlugin = plugin();
	const auto log = testPlugin ? testPlugin->property("log").toStringList() : QStringList{QStringLiteral("no plugin")};
	if (testPlugin)
	{
		testPlugin->setProperty("log", QStringList());
	}
	return log;
}

inline const Feature& feature(const QString& name)
{
	const auto& features = TalvoCore::featureManager().features();
	const auto found = std::find_if(features.cbegin(), features.cend(),
									[&name](const Feature& feature) { return feature.name() == name; });
	static const Feature none;
	return found == features.cend() ? none : *found;
}

}
