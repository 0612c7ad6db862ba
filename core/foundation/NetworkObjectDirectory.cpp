#include <algorithm>
#include <limits>
#include <utility>

#include <QDebug>
#include <QTimer>

#include "NetworkObjectDirectory.h"
#include "TestTimeout.h"

NetworkObjectDirectory::NetworkObjectDirectory(QObject* parent) :
	QObject(parent),
	m_updateTimer(new QTimer(this)),
	m_propagateChangedObjectsTimer(new QTimer(this)),
	m_invalidObject(NetworkObject::Type::None),
	m_rootObject(NetworkObject::Type::Root)
{
	connect(m_updateTimer, &QTimer::timeout, this, &NetworkObjectDirectory::update);

	m_propagateChangedObjectsTimer->setInterval(ChangeNotificationDelay);
	m_propagateChangedObjectsTimer->setSingleShot(true);
	connect(m_propagateChangedObjectsTimer, &QTimer::timeout,
			this, &NetworkObjectDirectory::propagateChildObjectChanges);

	m_objects[rootId()] = {};
}



void NetworkObjectDirectory::setUpdateInterval(int seconds)
{
	if (seconds < MinimumUpdateInterval)
	{
		m_updateTimer->stop();
		return;
	}

	const auto milliseconds = qMin(qint64(seconds) * 1000, qint64(std::numeric_limits<int>::max()));
	m_updateTimer->start(TestTimeout::milliseconds(UpdateIntervalName, int(milliseconds)));
}



const NetworkObjectList& NetworkObjectDirectory::objects(const NetworkObject& parent) const
{
	if (hasChildList(parent.type()))
	{
		const auto it = m_objects.constFind(parent.modelId());
		if (it != m_objects.constEnd())
		{
			return *it;
		}
	}

	return m_defaultObjectList;
}



const NetworkObject& NetworkObjectDirectory::object(NetworkObject::ModelId parent, NetworkObject::ModelId object) const
{
	if (object == rootId())
	{
		return m_rootObject;
	}

	const auto it = m_objects.constFind(parent);
	if (it != m_objects.constEnd())
	{
		for (const auto& entry : *it)
		{
			if (entry.modelId() == object)
			{
				return entry;
			}
		}
	}

	return m_invalidObject;
}



int NetworkObjectDirectory::index(NetworkObject::ModelId parent, NetworkObject::ModelId object) const
{
	const auto it = m_objects.constFind(parent);
	if (it != m_objects.constEnd())
	{
		int row = 0;
		for (const auto& entry : *it)
		{
			if (entry.modelId() == object)
			{
				return row;
			}
			++row;
		}
	}

	return -1;
}



int NetworkObjectDirectory::childCount(NetworkObject::ModelId parent) const
{
	const auto it = m_objects.constFind(parent);
	if (it != m_objects.constEnd())
	{
		return int(it->size());
	}

	return 0;
}



NetworkObject::ModelId NetworkObjectDirectory::childId(NetworkObject::ModelId parent, int index) const
{
	const auto it = m_objects.constFind(parent);
	if (it != m_objects.constEnd() && index >= 0 && index < it->size())
	{
		return it->at(index).modelId();
	}

	return 0;
}



NetworkObject::ModelId NetworkObjectDirectory::parentId(NetworkObject::ModelId child) const
{
	if (child == rootId())
	{
		return 0;
	}

	for (auto it = m_objects.constBegin(), end = m_objects.constEnd(); it != end; ++it)
	{
		for (const auto& entry : *it)
		{
			if (entry.modelId() == child)
			{
				return it.key();
			}
		}
	}

	return 0;
}



NetworkObject::ModelId NetworkObjectDirectory::rootId() const
{
	return m_rootObject.modelId();
}



bool NetworkObjectDirectory::hasObjects() const
{
	return m_objects.size() > 1;
}



QVariant NetworkObjectDirectory::queryObjectAttribute(QUuid uid, NetworkObject::Attribute attribute)
{
	for (const auto& list : std::as_const(m_objects))
	{
		for (const auto& entry : list)
		{
			if (entry.uid() == uid)
			{
				return entry.attributeValue(attribute);
			}
		}
	}

	return {};
}



NetworkObjectList NetworkObjectDirectory::queryObjects(NetworkObject::Type type, NetworkObject::Attribute attribute,
													   const QVariant& value)
{
	if (hasObjects() == false)
	{
		update();
	}

	NetworkObjectList result;

	for (const auto& list : std::as_const(m_objects))
	{
		for (const auto& entry : list)
		{
			// an object without an address compares equal to every address, which would put it everywhere
			if (attribute == NetworkObject::Attribute::HostAddress && entry.hostAddress().isEmpty())
			{
				continue;
			}

			if ((type == NetworkObject::Type::None || entry.type() == type) &&
				(attribute == NetworkObject::Attribute::None ||
				 entry.isAttributeValueEqual(attribute, value, Qt::CaseInsensitive)))
			{
				result.append(entry);
			}
		}
	}

	return result;
}



NetworkObjectList NetworkObjectDirectory::queryParents(const NetworkObject& object)
{
	if (hasObjects() == false)
	{
		update();
	}

	NetworkObjectList parents;
	const NetworkObject* current = &object;

	for (int depth = 0; depth < MaximumParentDepth && current->type() != NetworkObject::Type::Root; ++depth)
	{
		const NetworkObject* parent = nullptr;
		for (const auto& list : std::as_const(m_objects))
		{
			for (const auto& entry : list)
			{
				if (entry.uid() == current->parentUid())
				{
					parent = &entry;
					break;
				}
			}
			if (parent != nullptr)
			{
				break;
			}
		}

		if (parent == nullptr)
		{
			break;
		}

		parents.prepend(*parent);
		current = parent;
	}

	return parents;
}



void NetworkObjectDirectory::fetchObjects(const NetworkObject& object)
{
	if (object.type() == NetworkObject::Type::Root)
	{
		update();
	}

	setObjectPopulated(object);
}



void NetworkObjectDirectory::addOrUpdateObject(const NetworkObject& object, const NetworkObject& parent)
{
	const auto parentId = parent.modelId();
	if (m_objects.contains(parentId) == false)
	{
		qCritical() << "parent" << parent.toJson() << "does not exist for object" << object.toJson();
		return;
	}

	NetworkObject completeObject(object);
	if (completeObject.parentUid().isNull())
	{
		// through the JSON form, as the field constructor would derive a missing uid from the content
		auto json = object.toJson();
		json[QStringLiteral("ParentUid")] = parent.uid().toString();
		completeObject = NetworkObject(json);
	}

	auto& list = m_objects[parentId];
	const auto existing = std::find_if(list.begin(), list.end(), [&completeObject](const NetworkObject& entry) {
		return entry.uid() == completeObject.uid();
	});

	if (existing == list.end())
	{
		Q_EMIT objectsAboutToBeInserted(parentId, int(m_objects[parentId].size()), 1);
		m_objects[parentId].append(completeObject);
		if (hasChildList(completeObject.type()))
		{
			// a list left from an earlier object with this id must not bring back its children
			dropChildLists(completeObject.modelId());
			m_objects[completeObject.modelId()] = {};
		}
		Q_EMIT objectsInserted();
	}
	else if (existing->exactMatch(completeObject))
	{
		return;
	}
	else
	{
		*existing = completeObject;
	}

	propagateChildObjectChange(parentId);
}



void NetworkObjectDirectory::removeObjects(const NetworkObject& parent, const ObjectPredicate& removeObjectFilter)
{
	const auto parentId = parent.modelId();

	int row = 0;
	for (;;)
	{
		// receivers of the signals may look into the directory, so the list is looked up afresh each time
		const auto list = m_objects.constFind(parentId);
		if (list == m_objects.constEnd() || row >= list->size())
		{
			break;
		}

		if (removeObjectFilter(list->at(row)) == false)
		{
			++row;
			continue;
		}

		const auto removedObject = list->at(row);

		Q_EMIT objectsAboutToBeRemoved(parentId, row, 1);
		m_objects[parentId].removeAt(row);
		if (hasChildList(removedObject.type()))
		{
			// the whole subtree goes, or queries would still find the removed object's descendants
			dropChildLists(removedObject.modelId());
		}
		Q_EMIT objectsRemoved();

		propagateChildObjectChange(parentId);
	}
}



void NetworkObjectDirectory::replaceObjects(const NetworkObjectList& objects, const NetworkObject& parent)
{
	for (const auto& object : objects)
	{
		addOrUpdateObject(object, parent);
	}

	removeObjects(parent, [&objects](const NetworkObject& object) {
		return objects.contains(object) == false;
	});
}



void NetworkObjectDirectory::setObjectPopulated(const NetworkObject& object)
{
	const auto objectId = object.modelId();
	const auto list = m_objects.find(parentId(objectId));
	if (list == m_objects.end())
	{
		return;
	}

	for (auto& entry : *list)
	{
		if (entry.modelId() == objectId)
		{
			entry.setPopulated();
			return;
		}
	}
}



void NetworkObjectDirectory::propagateChildObjectChange(NetworkObject::ModelId objectId, int depth)
{
	if (objectId == rootId())
	{
		return;
	}

	m_changedObjectIds.removeAll(objectId);
	m_changedObjectIds.append(objectId);

	propagateChildObjectChange(parentId(objectId), depth + 1);

	if (depth == 0)
	{
		m_propagateChangedObjectsTimer->stop();
		m_propagateChangedObjectsTimer->start();
	}
}



void NetworkObjectDirectory::propagateChildObjectChanges()
{
	// taken first so that changes made by receivers are announced by the next round
	const auto changedObjectIds = std::exchange(m_changedObjectIds, {});

	for (const auto objectId : changedObjectIds)
	{
		const auto parent = parentId(objectId);
		const auto row = index(parent, objectId);
		// an object removed since its change was queued has no row left to announce
		if (row >= 0)
		{
			Q_EMIT objectChanged(parent, row);
		}
	}
}



bool NetworkObjectDirectory::hasChildList(NetworkObject::Type type)
{
	return type == NetworkObject::Type::Root ||
		   type == NetworkObject::Type::Location ||
		   type == NetworkObject::Type::DesktopGroup;
}



void NetworkObjectDirectory::dropChildLists(NetworkObject::ModelId objectId)
{
	// iterative, and each list is taken out before its children are looked at, so a cycle ends
	QList<NetworkObject::ModelId> pendingIds{objectId};
	while (pendingIds.isEmpty() == false)
	{
		const auto id = pendingIds.takeLast();
		if (id == rootId() || m_objects.contains(id) == false)
		{
			continue;
		}

		const auto children = m_objects.take(id);
		for (const auto& child : children)
		{
			if (hasChildList(child.type()))
			{
				pendingIds.append(child.modelId());
			}
		}
	}
}
