#include "Win32PlatformConfiguration.h"

Win32PlatformConfiguration::Win32PlatformConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_WIN32_PLATFORM_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
