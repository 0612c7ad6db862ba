#include "DemoConfiguration.h"

DemoConfiguration::DemoConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_DEMO_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
