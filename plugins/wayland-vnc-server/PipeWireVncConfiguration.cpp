#include "PipeWireVncConfiguration.h"

PipeWireVncConfiguration::PipeWireVncConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_PIPEWIRE_VNC_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
