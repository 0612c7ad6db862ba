// The local directory's settings: the stored list of locations and computers and its legacy predecessor.
#pragma once

#include "ConfigurationProxy.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_LOCAL_DIRECTORY_CONFIG_PROPERTY(OP) \
	OP(QJsonArray, networkObjects, setNetworkObjects, "NetworkObjects", "LocalDirectory", QJsonArray(), Standard) \
	OP(QJsonArray, legacyNetworkObjects, setLegacyNetworkObjects, "NetworkObjects", "LocalData", QJsonArray(), Legacy)

class LocalDirectoryConfiguration : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit LocalDirectoryConfiguration(Configuration::Object* object);
	~LocalDirectoryConfiguration() override = default;

	// The list as the store holds it, read without reloading the configuration object, so that
	// unsaved values of other settings stay; without a stored list, the one in memory.
	QJsonArray storedNetworkObjects() const;

	FOREACH_LOCAL_DIRECTORY_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

};
