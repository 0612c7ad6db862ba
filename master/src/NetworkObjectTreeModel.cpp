#include "NetworkObjectDirectory.h"
#include "NetworkObjectTreeModel.h"

NetworkObjectTreeModel::NetworkObjectTreeModel(NetworkObjectDirectory* directory, QObject* parent) :
	NetworkObjectModel(parent),
	m_directory(directory)
{
	connect(m_directory, &NetworkObjectDirectory::objectsAboutToBeInserted, this,
			[this](NetworkObject::ModelId parentId, int index, int count) {
				beginInsertRows(objectIndex(parentId, 0), index, index + count - 1);
			});
	connect(m_directory, &NetworkObjectDirectory::objectsInserted, this, &NetworkObjectTreeModel::endInsertRows);

	connect(m_directory, &NetworkObjectDirectory::objectsAboutToBeRemoved, this,
			[this](NetworkObject::ModelId parentId, int index, int count) {
				beginRemoveRows(objectIndex(parentId, 0), index, index + count - 1);
			});
	connect(m_directory, &NetworkObjectDirectory::objectsRemoved, this, &NetworkObjectTreeModel::endRemoveRows);

	connect(m_directory, &NetworkObjectDirectory::objectChanged, this,
			[this](NetworkObject::ModelId parentId, int index) {
				const auto changed = this->index(index, 0, objectIndex(parentId, 0));
				Q_EMIT dataChanged(changed, changed, {});
			});
}



QModelIndex NetworkObjectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
	// A row beyond the children would get model id 0, which is the root's: the index would show the
	// whole tree again below itself, and any recursive walk would never end.
	if (row < 0 || column < 0 || column >= columnCount(parent) || row >= rowCount(parent))
	{
		return {};
	}
	return createIndex(row, column, quintptr(m_directory->childId(modelId(parent), row)));
}



QModelIndex NetworkObjectTreeModel::parent(const QModelIndex& child) const
{
	if (child.isValid() == false || child.internalId() == m_directory->rootId())
	{
		return {};
	}

	const auto parentId = m_directory->parentId(child.internalId());
	if (parentId == 0)
	{
		return {};
	}
	return objectIndex(parentId, child.column());
}



int NetworkObjectTreeModel::rowCount(const QModelIndex& parent) const
{
	if (parent.column() > 0)
	{
		return 0;
	}
	return m_directory->childCount(parent.isValid() ? modelId(parent) : m_directory->rootId());
}



int NetworkObjectTreeModel::columnCount(const QModelIndex& parent) const
{
	Q_UNUSED(parent)
	return 1;
}



bool NetworkObjectTreeModel::hasChildren(const QModelIndex& parent) const
{
	if (parent.isValid() == false)
	{
		return NetworkObjectModel::hasChildren(parent);
	}
	if (parent.column() > 0)
	{
		return false;
	}

	const auto& networkObject = object(parent);
	switch (networkObject.type())
	{
	case NetworkObject::Type::None:
	case NetworkObject::Type::Host:
	case NetworkObject::Type::Label:
		return false;
	default:
		break;
	}

	if (m_directory->childCount(modelId(parent)) > 0)
	{
		return true;
	}

	// an unloaded group shows an expander before its children are fetched
	return networkObject.isPopulated() == false;
}



QVariant NetworkObjectTreeModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false || modelId(index) == m_directory->rootId())
	{
		return {};
	}

	const auto& networkObject = object(index);
	if (networkObject.type() == NetworkObject::Type::None)
	{
		return {};
	}

	switch (role)
	{
	case Qt::DisplayRole: return networkObject.name();
	case UidRole: return networkObject.uid();
	case TypeRole: return QVariant::fromValue(networkObject.type());
	case HostAddressRole: return networkObject.hostAddress();
	case MacAddressRole: return networkObject.macAddress();
	case DirectoryAddressRole: return networkObject.directoryAddress();
	default:
		break;
	}

	return {};
}



QVariant NetworkObjectTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
	{
		return tr("Locations/Computers");
	}
	return {};
}



void NetworkObjectTreeModel::fetchMore(const QModelIndex& parent)
{
	// Callers may fetch whatever they like, also the root while the directory is inserting rows (as
	// model checkers do); a fetch of the root would re-enter the directory's update, so only what can
	// be fetched is.
	if (canFetchMore(parent) == false)
	{
		return;
	}
	m_directory->fetchObjects(object(parent));
}



bool NetworkObjectTreeModel::canFetchMore(const QModelIndex& parent) const
{
	return parent.isValid() && parent.column() == 0 && object(parent).isPopulated() == false;
}



QModelIndex NetworkObjectTreeModel::objectIndex(NetworkObject::ModelId modelId, int column) const
{
	if (modelId == m_directory->rootId())
	{
		return {};
	}

	const auto row = m_directory->index(m_directory->parentId(modelId), modelId);
	if (row >= 0)
	{
		return createIndex(row, column, quintptr(modelId));
	}
	return {};
}



NetworkObject::ModelId NetworkObjectTreeModel::modelId(const QModelIndex& index) const
{
	return index.isValid() ? NetworkObject::ModelId(index.internalId()) : m_directory->rootId();
}



const NetworkObject& NetworkObjectTreeModel::object(const QModelIndex& index) const
{
	const auto id = modelId(index);
	if (index.isValid() == false)
	{
		return m_directory->object(0, id);
	}
	return m_directory->object(m_directory->parentId(id), id);
}
