// The teacher's own file courier setting: the folder the file dialog last chose files from.
#pragma once

#include <QDir>

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_FILE_COURIER_USER_CONFIG_PROPERTY(OP) \
	OP(QString, lastFileCourierSourceDirectory, setLastFileCourierSourceDirectory, \
	   "LastSourceDirectory", "FileCourier", QDir::homePath(), Standard)

class FileCourierUserConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit FileCourierUserConfiguration(Configuration::Object* object) :
		Configuration::Proxy(object)
	{
		FOREACH_FILE_COURIER_USER_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
	}

	FOREACH_FILE_COURIER_USER_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
