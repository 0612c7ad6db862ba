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
	const auto stored = m_configuration.storedNetworkObjects();
	const auto& root = this->object(rootId(), rootId());

	// each element read once, and the children of each parent at hand in list order, so that an
	// update takes time in proportion to the list rather than to locations times elements
	NetworkObjectList objects;
	objects.reserve(stored.size());
	QHash<NetworkObject::Uid, QList<qsizetype>> childIndices;
	for (const auto& value : stored)
	{
		objects.append(NetworkObject(value.toObject()));
		childIndices[objects.last().parentUid()].append(objects.size() - 1);
	}

	QSet<NetworkObject::Uid> locationUids;
	for (const auto& location : std::as_const(objects))
	{
		if (location.type() == NetworkObject::Type::Location)
		{
			locationUids.insert(location.uid());
			addOrUpdateObject(location, root);
			updateLocation(location, objects, childIndices.value(location.uid()));
		}
	}

	removeObjects(root, [&locationUids](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Location && locationUids.contains(object.uid()) == false;
	});
}



void LocalDirectory::updateLocation(const NetworkObject& location, const NetworkObjectList& objects,
									const QList<qsizetype>& children)
{
	QSet<NetworkObject::Uid> childUids;
	for (const auto index : children)
	{
		const auto& object = objects[index];
		childUids.insert(object.uid());
		addOrUpdateObject(object, location);
	}

	removeObjects(location, [&childUids](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Host && childUids.contains(object.uid()) == false;
	});
}
