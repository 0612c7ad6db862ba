#include <QSet>

#include "LocalDirectory.h"
#include "LocalDirectoryConfiguration.h"

LocalDirectory::LocalDirectory(LocalDirectoryConfiguration& configuration, QObject* parent) :
	NetworkObjectDirectory(parent),
	m_configuration(configuration)
{
}



void LocalDirectory::update()
{
	// what other programs saved shows, while unsaved values of other settings in this process stay
	const auto objects = m_configuration.storedNetworkObjects();
	const auto& root = this->object(rootId(), rootId());

	QSet<NetworkObject::Uid> locationUids;
	for (const auto& value : objects)
	{
		const NetworkObject location(value.toObject());
		if (location.type() == NetworkObject::Type::Location)
		{
			locationUids.insert(location.uid());
			addOrUpdateObject(location, root);
			updateLocation(location, objects);
		}
	}

	removeObjects(root, [&locationUids](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Location && locationUids.contains(object.uid()) == false;
	});
}



void LocalDirectory::updateLocation(const NetworkObject& location, const QJsonArray& objects)
{
	QSet<NetworkObject::Uid> childUids;
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		if (object.parentUid() == location.uid())
		{
			childUids.insert(object.uid());
			addOrUpdateObject(object, location);
		}
	}

	removeObjects(location, [&childUids](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Host && childUids.contains(object.uid()) == false;
	});
}
