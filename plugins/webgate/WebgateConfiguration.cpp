#include "WebgateConfiguration.h"

WebgateConfiguration::WebgateConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_WEBGATE_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
