// A plugin that adds a page to the configurator.
#pragma once

#include <QtPlugin>

class ConfigurationPage;

class ConfigurationPagePluginInterface
{
public:
	virtual ConfigurationPage* newConfigurationPage() = 0;

};

#define ConfigurationPagePluginInterface_iid "io.talvo.Talvo.Plugins.ConfigurationPagePluginInterface"

Q_DECLARE_INTERFACE(ConfigurationPagePluginInterface, ConfigurationPagePluginInterface_iid)
