// Base of every source of network objects: keeps them as a tree and tells item models about changes.
#pragma once

#include <functional>

#include <QHash>
#include <QObject>

#include "NetworkObject.h"

class QTimer;

class TALVO_CORE_EXPORT NetworkObjectDirectory : public QObject
{
	Q_OBJECT
public:
	using ObjectPredicate = std::function<bool(const NetworkObject&)>;

	// Periodic updates below this interval would keep the source busy; they are switched off instead.
	static constexpr int MinimumUpdateInterval = 10;
	static constexpr int DefaultUpdateInterval = 60;
	// what a test sets to shorten the configured interval
	static constexpr auto UpdateIntervalName = "DIRECTORY_UPDATE";
	// Bursts of changes within this time are announced once.
	static constexpr int ChangeNotificationDelay = 100;
	// Bounds the walk up the parent uids so that a cycle cannot hang a query.
	static constexpr int MaximumParentDepth = 64;

	explicit NetworkObjectDirectory(QObject* parent);

	void setUpdateInterval(int seconds);

	const NetworkObjectList& objects(const NetworkObject& parent) const;

	const NetworkObject& object(NetworkObject::ModelId parent, NetworkObject::ModelId object) const;

	int index(NetworkObject::ModelId parent, NetworkObject::ModelId object) const;

	int childCount(NetworkObject::ModelId parent) const;

	NetworkObject::ModelId childId(NetworkObject::ModelId parent, int index) const;

	NetworkObject::ModelId parentId(NetworkObject::ModelId child) const;

	NetworkObject::ModelId rootId() const;

	bool hasObjects() const;

	virtual QVariant queryObjectAttribute(QUuid uid, NetworkObject::Attribute attribute);
	virtual NetworkObjectList queryObjects(NetworkObject::Type type, NetworkObject::Attribute attribute,
										   const QVariant& value);
	virtual NetworkObjectList queryParents(const NetworkObject& object);

	virtual void update() = 0;
	virtual void fetchObjects(const NetworkObject& object);

Q_SIGNALS:
	void objectsAboutToBeInserted(NetworkObject::ModelId parentId, int index, int count);
	void objectsInserted();

	void objectsAboutToBeRemoved(NetworkObject::ModelId parentId, int index, int count);
	void objectsRemoved();

	void objectChanged(NetworkObject::ModelId parentId, int index);

protected:
	void addOrUpdateObject(const NetworkObject& object, const NetworkObject& parent);
	void removeObjects(const NetworkObject& parent, const ObjectPredicate& removeObjectFilter);
	void replaceObjects(const NetworkObjectList& objects, const NetworkObject& parent);

	void setObjectPopulated(const NetworkObject& object);

	void propagateChildObjectChange(NetworkObject::ModelId objectId, int depth = 0);
	void propagateChildObjectChanges();

private:
	static bool hasChildList(NetworkObject::Type type);

	void dropChildLists(NetworkObject::ModelId objectId);

	QTimer* m_updateTimer{nullptr};
	QTimer* m_propagateChangedObjectsTimer{nullptr};
	QHash<NetworkObject::ModelId, NetworkObjectList> m_objects;
	const NetworkObject m_invalidObject;
	const NetworkObject m_rootObject;
	const NetworkObjectList m_defaultObjectList;
	QList<NetworkObject::ModelId> m_changedObjectIds;

};
