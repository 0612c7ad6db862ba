#include "UltraVncConfiguration.h"

UltraVncConfiguration::UltraVncConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_ULTRAVNC_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
