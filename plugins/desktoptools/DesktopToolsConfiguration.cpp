#include "DesktopToolsConfiguration.h"

DesktopToolsConfiguration::DesktopToolsConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_DESKTOP_TOOLS_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
