#include "OffscreenVncConfiguration.h"

OffscreenVncConfiguration::OffscreenVncConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_OFFSCREEN_VNC_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
