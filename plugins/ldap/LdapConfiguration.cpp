#include "LdapConfiguration.h"

LdapConfiguration::LdapConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_LDAP_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}
