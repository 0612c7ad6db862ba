#include "NetworkObject.h"
#include "NetworkObjectFilterProxyModel.h"
#include "NetworkObjectModel.h"

NetworkObjectFilterProxyModel::NetworkObjectFilterProxyModel(QObject* parent) :
	QSortFilterProxyModel(parent)
{
}



void NetworkObjectFilterProxyModel::setGroupFilter(const QStringList& groupList)
{
	beginResetModel();
	m_groupList = groupList;
	endResetModel();
}



void NetworkObjectFilterProxyModel::setComputerExcludeFilter(const QStringList& computerExcludeList)
{
	beginResetModel();
	m_computerExcludeList = computerExcludeList;
	endResetModel();
}



void NetworkObjectFilterProxyModel::setEmptyGroupsExcluded(bool enabled)
{
	beginResetModel();
	m_excludeEmptyGroups = enabled;
	endResetModel();
}



void NetworkObjectFilterProxyModel::setComputersExcluded(bool enabled)
{
	beginResetModel();
	m_excludeComputers = enabled;
	endResetModel();
}



bool NetworkObjectFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
	const auto sourceIndex = sourceModel()->index(sourceRow, 0, sourceParent);
	if (accepts(sourceIndex))
	{
		return true;
	}

	return isGroup(sourceIndex) && listedOrBelowListed(sourceIndex);
}



bool NetworkObjectFilterProxyModel::accepts(const QModelIndex& sourceIndex) const
{
	const auto type = sourceIndex.data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>();

	if (type == NetworkObject::Type::Host)
	{
		if (m_excludeComputers)
		{
			return false;
		}
		if (m_groupList.isEmpty() == false && listedOrBelowListed(sourceIndex.parent()) == false)
		{
			return false;
		}
		return m_computerExcludeList.isEmpty() ||
			   m_computerExcludeList.contains(sourceIndex.data(NetworkObjectModel::HostAddressRole).toString(),
											  Qt::CaseInsensitive) == false;
	}

	if (isGroup(sourceIndex))
	{
		// the filter is not lazy: a group's children are loaded before it can be judged empty
		if (sourceModel()->canFetchMore(sourceIndex))
		{
			sourceModel()->fetchMore(sourceIndex);
		}

		const auto rows = sourceModel()->rowCount(sourceIndex);
		if (m_excludeEmptyGroups && rows == 0)
		{
			return false;
		}

		if (m_groupList.isEmpty() == false)
		{
			for (int row = 0; row < rows; ++row)
			{
				const auto child = sourceModel()->index(row, 0, sourceIndex);
				if (isGroup(child) && accepts(child))
				{
					return true;
				}
			}
			return m_groupList.contains(sourceIndex.data(Qt::DisplayRole).toString());
		}

		return true;
	}

	return true;
}



bool NetworkObjectFilterProxyModel::listedOrBelowListed(const QModelIndex& sourceIndex) const
{
	for (auto index = sourceIndex; index.isValid(); index = index.parent())
	{
		if (m_groupList.contains(index.data(Qt::DisplayRole).toString()))
		{
			return true;
		}
	}
	return false;
}



bool NetworkObjectFilterProxyModel::isGroup(const QModelIndex& sourceIndex)
{
	const auto type = sourceIndex.data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>();
	return type == NetworkObject::Type::Location || type == NetworkObject::Type::DesktopGroup;
}
