// The Web API's settings in the group "Webgate".
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_WEBGATE_CONFIG_PROPERTY(OP) \
	OP(bool, httpServerEnabled, setHttpServerEnabled, "HttpServerEnabled", "Webgate", false, Advanced) \
	OP(int, httpServerPort, setHttpServerPort, "HttpServerPort", "Webgate", 11080, Advanced) \
	OP(int, connectionLifetime, setConnectionLifetime, "ConnectionLifetime", "Webgate", 3, Advanced) \
	OP(int, connectionIdleTimeout, setConnectionIdleTimeout, "ConnectionIdleTimeout", "Webgate", 60, Advanced) \
	OP(int, connectionAuthenticationTimeout, setConnectionAuthenticationTimeout, "ConnectionAuthenticationTimeout", "Webgate", 15, Advanced) \
	OP(int, connectionLimit, setConnectionLimit, "ConnectionLimit", "Webgate", 32, Advanced) \
	OP(bool, httpsEnabled, setHttpsEnabled, "HttpsEnabled", "Webgate", false, Advanced) \
	OP(QString, tlsCertificateFile, setTlsCertificateFile, "TlsCertificateFile", "Webgate", QString(), Advanced) \
	OP(QString, tlsPrivateKeyFile, setTlsPrivateKeyFile, "TlsPrivateKeyFile", "Webgate", QString(), Advanced)

class WebgateConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit WebgateConfiguration(Configuration::Object* object);
	~WebgateConfiguration() override = default;

	FOREACH_WEBGATE_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
