#include "ForeignVncServerConfiguration.h"

ForeignVncServerConfiguration::ForeignVncServerConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_FOREIGN_VNC_SERVER_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
