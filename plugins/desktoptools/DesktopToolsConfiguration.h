// The predefined applications and websites in the group "DesktopTools", in the system configuration as well
// as in a teacher's own settings; the entries of versions before 2.0 stay readable for their migration.
#pragma once

#include <QJsonArray>

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_DESKTOP_TOOLS_CONFIG_PROPERTY(OP) \
	OP(QJsonArray, legacyPredefinedPrograms, setLegacyPredefinedPrograms, "PredefinedPrograms", "DesktopTools", QJsonArray(), Legacy) \
	OP(QJsonArray, predefinedApplications, setPredefinedApplications, "PredefinedApplications", "DesktopTools", QJsonArray(), Standard) \
	OP(QJsonArray, predefinedWebsites, setPredefinedWebsites, "PredefinedWebsites", "DesktopTools", QJsonArray(), Standard)

class DesktopToolsConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit DesktopToolsConfiguration(Configuration::Object* object);
	~DesktopToolsConfiguration() override = default;

	FOREACH_DESKTOP_TOOLS_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
