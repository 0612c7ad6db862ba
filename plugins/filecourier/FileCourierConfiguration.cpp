#include "FileCourierConfiguration.h"

FileCourierConfiguration::FileCourierConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_FILE_COURIER_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
