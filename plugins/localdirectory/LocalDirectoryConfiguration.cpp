#include "ConfigurationObject.h"
#include "LocalDirectoryConfiguration.h"

LocalDirectoryConfiguration::LocalDirectoryConfiguration(Configuration::Object* object) :
	Configuration::Proxy(object)
{
	FOREACH_LOCAL_DIRECTORY_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}



QJsonArray LocalDirectoryConfiguration::storedNetworkObjects() const
{
	const auto& property = networkObjectsProperty();

	auto* store = object() ? object()->store() : nullptr;
	if (store == nullptr)
	{
		return networkObjects();
	}

	Configuration::Object stored;
	if (store->load(&stored) == false || stored.hasValue(property.key(), property.parentKey()) == false)
	{
		return networkObjects();
	}

	return stored.value(property.key(), property.parentKey()).toJsonArray();
}
