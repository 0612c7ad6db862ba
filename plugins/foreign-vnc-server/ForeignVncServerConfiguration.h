// The settings of the foreign VNC server plugin: where the foreign server listens and its password.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_FOREIGN_VNC_SERVER_CONFIG_PROPERTY(OP) \
	OP(int, serverPort, setServerPort, "ServerPort", "ForeignVncServer", 5900, Standard) \
	OP(Configuration::Password, password, setPassword, "Password", "ForeignVncServer", QVariant(QString()), Standard)

class ForeignVncServerConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit ForeignVncServerConfiguration(Configuration::Object* object);
	~ForeignVncServerConfiguration() override = default;

	FOREACH_FOREIGN_VNC_SERVER_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
