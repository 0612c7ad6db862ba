#include <algorithm>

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
	ChildIndices childIndices;
	QSet<NetworkObject::Uid> locationUids;
	for (const auto& value : stored)
	{
		objects.append(NetworkObject(value.toObject()));
		const auto& object = objects.last();
		childIndices[object.parentUid()].append(objects.size() - 1);
		if (object.type() == NetworkObject::Type::Location)
		{
			locationUids.insert(object.uid());
		}
	}

	// A location stored inside another location is shown there only: one object in two child lists
	// would give item models two parents for one row, and adding it to the second list would empty
	// its child list under the first.
	QList<qsizetype> topLevel;
	const auto shownUnder = placement(objects, childIndices, locationUids, root.uid(), topLevel);
	removeMovedObjects(root, shownUnder);

	QSet<NetworkObject::Uid> updatedLocations;
	for (const auto i : std::as_const(topLevel))
	{
		const auto& location = objects[i];
		addOrUpdateObject(location, root);
		if (updatedLocations.contains(location.uid()) == false)
		{
			updatedLocations.insert(location.uid());
			updateLocation(location, objects, childIndices, shownUnder, updatedLocations);
		}
	}

	removeObjects(root, [&shownUnder, &root](const NetworkObject& object) {
		return object.type() == NetworkObject::Type::Location && shownUnder.value(object.uid()) != root.uid();
	});
}



LocalDirectory::Placement LocalDirectory::placement(const NetworkObjectList& objects, const ChildIndices& childIndices,
													const QSet<NetworkObject::Uid>& locationUids,
													const NetworkObject::Uid& rootUid, QList<qsizetype>& topLevel)
{
	// an object stored under several parents is shown under the first one a walk from the top reaches
	Placement shownUnder;
	QList<NetworkObject::Uid> pendingLocations;
	const auto walk = [&]() {
		while (pendingLocations.isEmpty() == false)
		{
			const auto locationUid = pendingLocations.takeFirst();
			for (const auto i : childIndices.value(locationUid))
			{
				const auto& object = objects[i];
				if (shownUnder.contains(object.uid()) == false)
				{
					shownUnder.insert(object.uid(), locationUid);
					if (object.type() == NetworkObject::Type::Location)
					{
						pendingLocations.append(object.uid());
					}
				}
			}
		}
	};

	for (qsizetype i = 0; i < objects.size(); ++i)
	{
		const auto& object = objects[i];
		if (object.type() == NetworkObject::Type::Location && locationUids.contains(object.parentUid()) == false)
		{
			topLevel.append(i);
			if (shownUnder.contains(object.uid()) == false)
			{
				shownUnder.insert(object.uid(), rootUid);
				pendingLocations.append(object.uid());
			}
		}
	}
	walk();

	// locations that the walk did not reach lie in a cycle of parent uids: the first of each cycle
	// in list order is shown at the top, so that none of them disappears
	bool cycles = false;
	for (qsizetype i = 0; i < objects.size(); ++i)
	{
		const auto& object = objects[i];
		if (object.type() == NetworkObject::Type::Location && shownUnder.contains(object.uid()) == false)
		{
			topLevel.append(i);
			shownUnder.insert(object.uid(), rootUid);
			pendingLocations.append(object.uid());
			walk();
			cycles = true;
		}
	}
	if (cycles)
	{
		std::sort(topLevel.begin(), topLevel.end());
	}

	return shownUnder;
}



void LocalDirectory::removeMovedObjects(const NetworkObject& parent, const Placement& placement)
{
	// objects that left the list altogether go after the additions, as before
	removeObjects(parent, [&placement, &parent](const NetworkObject& object) {
		const auto shownUnder = placement.constFind(object.uid());
		return shownUnder != placement.constEnd() && *shownUnder != parent.uid();
	});

	const auto children = objects(parent);
	for (const auto& child : children)
	{
		if (child.type() == NetworkObject::Type::Location)
		{
			removeMovedObjects(child, placement);
		}
	}
}



void LocalDirectory::updateLocation(const NetworkObject& location, const NetworkObjectList& objects,
									const ChildIndices& childIndices, const Placement& placement,
									QSet<NetworkObject::Uid>& updatedLocations)
{
	QSet<NetworkObject::Uid> childUids;
	for (const auto index : childIndices.value(location.uid()))
	{
		const auto& object = objects[index];
		if (placement.value(object.uid()) != location.uid())
		{
			continue;
		}

		childUids.insert(object.uid());
		addOrUpdateObject(object, location);

		// each location followed at once by what it holds, nested locations included
		if (object.type() == NetworkObject::Type::Location && updatedLocations.contains(object.uid()) == false)
		{
			updatedLocations.insert(object.uid());
			updateLocation(object, objects, childIndices, placement, updatedLocations);
		}
	}

	removeObjects(location, [&childUids](const NetworkObject& object) {
		return (object.type() == NetworkObject::Type::Host || object.type() == NetworkObject::Type::Location) &&
			   childUids.contains(object.uid()) == false;
	});
}
