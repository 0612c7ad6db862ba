// The local directory's tree: the stored locations under the root, each with the objects it holds; a
// location stored inside another location is shown there.
#pragma once

#include <QHash>
#include <QSet>

#include "NetworkObjectDirectory.h"

class LocalDirectoryConfiguration;

class LocalDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	LocalDirectory(LocalDirectoryConfiguration& configuration, QObject* parent);

	void update() override;

private:
	using ChildIndices = QHash<NetworkObject::Uid, QList<qsizetype>>;
	using Placement = QHash<NetworkObject::Uid, NetworkObject::Uid>;

	// the uid of the parent each object of the list is shown under (objects shown nowhere are missing),
	// and the indices of the locations shown at the top, in list order
	static Placement placement(const NetworkObjectList& objects, const ChildIndices& childIndices,
							   const QSet<NetworkObject::Uid>& locationUids, const NetworkObject::Uid& rootUid,
							   QList<qsizetype>& topLevel);
	// takes every object out of the lists it no longer belongs to, before it joins its new parent
	void removeMovedObjects(const NetworkObject& parent, const Placement& placement);
	void updateLocation(const NetworkObject& location, const NetworkObjectList& objects,
						const ChildIndices& childIndices, const Placement& placement,
						QSet<NetworkObject::Uid>& updatedLocations);

	LocalDirectoryConfiguration& m_configuration;

};
