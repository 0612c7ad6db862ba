#include "ExtraColumnsProxyModel.h"

#include <QItemSelection>

ExtraColumnsProxyModel::ExtraColumnsProxyModel(QObject* parent) :
	QIdentityProxyModel(parent)
{
}



void ExtraColumnsProxyModel::appendColumn(const QString& header)
{
	m_extraHeaders.append(header);
}



void ExtraColumnsProxyModel::setSourceModel(QAbstractItemModel* sourceModel)
{
	if (this->sourceModel())
	{
		disconnect(this->sourceModel(), nullptr, this, nullptr);
	}

	QIdentityProxyModel::setSourceModel(sourceModel);

	if (sourceModel == nullptr)
	{
		return;
	}

	// The identity proxy maps persistent indexes through the source across a layout change, which loses
	// every persistent extra cell (it has no source cell); this class carries all of them across instead.
	disconnect(sourceModel, &QAbstractItemModel::layoutAboutToBeChanged, this, nullptr);
	disconnect(sourceModel, &QAbstractItemModel::layoutChanged, this, nullptr);
	connect(sourceModel, &QAbstractItemModel::layoutAboutToBeChanged,
			this, &ExtraColumnsProxyModel::handleSourceLayoutAboutToBeChanged);
	connect(sourceModel, &QAbstractItemModel::layoutChanged,
			this, &ExtraColumnsProxyModel::handleSourceLayoutChanged);
}



bool ExtraColumnsProxyModel::setExtraColumnData(const QModelIndex& parent, int row, int extraColumn,
												const QVariant& data, int role)
{
	Q_UNUSED(parent)
	Q_UNUSED(row)
	Q_UNUSED(extraColumn)
	Q_UNUSED(data)
	Q_UNUSED(role)
	return false;
}



void ExtraColumnsProxyModel::extraColumnDataChanged(const QModelIndex& parent, int row, int extraColumn,
													const QList<int>& roles)
{
	const auto column = sourceColumnCount(mapToSource(parent)) + extraColumn;
	const auto changed = index(row, column, parent);
	if (changed.isValid())
	{
		Q_EMIT dataChanged(changed, changed, roles);
	}
}



QModelIndex ExtraColumnsProxyModel::index(int row, int column, const QModelIndex& parent) const
{
	if (sourceModel() == nullptr || row < 0 || column < 0 || (parent.isValid() && isExtraCell(parent)))
	{
		return {};
	}

	const auto sourceParent = mapToSource(parent);
	const auto sourceColumns = sourceColumnCount(sourceParent);
	if (column < sourceColumns)
	{
		return QIdentityProxyModel::index(row, column, parent);
	}

	if (column >= sourceColumns + m_extraHeaders.size() || sourceColumns <= 0 ||
		row >= sourceModel()->rowCount(sourceParent))
	{
		return {};
	}

	return createIndex(row, column, sourceModel()->index(row, 0, sourceParent).internalPointer());
}



QModelIndex ExtraColumnsProxyModel::parent(const QModelIndex& child) const
{
	if (child.isValid() == false)
	{
		return {};
	}

	if (isExtraCell(child))
	{
		return mapFromSource(sourceRowStart(child).parent());
	}

	return QIdentityProxyModel::parent(child);
}



QModelIndex ExtraColumnsProxyModel::sibling(int row, int column, const QModelIndex& idx) const
{
	if (idx.isValid() == false)
	{
		return {};
	}
	if (row == idx.row() && column == idx.column())
	{
		return idx;
	}
	return index(row, column, parent(idx));
}



int ExtraColumnsProxyModel::rowCount(const QModelIndex& parent) const
{
	if (parent.isValid() && isExtraCell(parent))
	{
		return 0;
	}
	return QIdentityProxyModel::rowCount(parent);
}



int ExtraColumnsProxyModel::columnCount(const QModelIndex& parent) const
{
	if (sourceModel() == nullptr || (parent.isValid() && isExtraCell(parent)))
	{
		return 0;
	}
	return sourceColumnCount(mapToSource(parent)) + int(m_extraHeaders.size());
}



bool ExtraColumnsProxyModel::hasChildren(const QModelIndex& parent) const
{
	if (parent.isValid() && isExtraCell(parent))
	{
		return false;
	}
	return QIdentityProxyModel::hasChildren(parent);
}



bool ExtraColumnsProxyModel::canFetchMore(const QModelIndex& parent) const
{
	if (parent.isValid() && isExtraCell(parent))
	{
		return false;
	}
	return QIdentityProxyModel::canFetchMore(parent);
}



void ExtraColumnsProxyModel::fetchMore(const QModelIndex& parent)
{
	// an extra cell maps to no source cell, and fetching for the invalid index would reload the root
	if (parent.isValid() && isExtraCell(parent))
	{
		return;
	}
	QIdentityProxyModel::fetchMore(parent);
}



QVariant ExtraColumnsProxyModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() && isExtraCell(index))
	{
		const auto sourceParent = sourceRowStart(index).parent();
		return extraColumnData(mapFromSource(sourceParent), index.row(),
							   index.column() - sourceColumnCount(sourceParent), role);
	}
	return QIdentityProxyModel::data(index, role);
}



bool ExtraColumnsProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
	if (index.isValid() && isExtraCell(index))
	{
		const auto sourceParent = sourceRowStart(index).parent();
		return setExtraColumnData(mapFromSource(sourceParent), index.row(),
								  index.column() - sourceColumnCount(sourceParent), value, role);
	}
	return QIdentityProxyModel::setData(index, value, role);
}



Qt::ItemFlags ExtraColumnsProxyModel::flags(const QModelIndex& index) const
{
	if (index.isValid() && isExtraCell(index))
	{
		return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
	}
	return QIdentityProxyModel::flags(index);
}



QVariant ExtraColumnsProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation == Qt::Horizontal && sourceModel())
	{
		const auto extraColumn = extraColumnForProxyColumn(section);
		if (extraColumn >= 0)
		{
			if (role == Qt::DisplayRole && extraColumn < m_extraHeaders.size())
			{
				return m_extraHeaders.at(extraColumn);
			}
			return {};
		}
	}
	return QIdentityProxyModel::headerData(section, orientation, role);
}



QModelIndex ExtraColumnsProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
	if (proxyIndex.isValid() && isExtraCell(proxyIndex))
	{
		return {};
	}
	return QIdentityProxyModel::mapToSource(proxyIndex);
}



QItemSelection ExtraColumnsProxyModel::mapSelectionToSource(const QItemSelection& selection) const
{
	QItemSelection sourceSelection;
	for (const auto& range : selection)
	{
		const auto sourceParent = mapToSource(range.parent());
		const auto lastSourceColumn = sourceColumnCount(sourceParent) - 1;
		if (range.left() > lastSourceColumn)
		{
			continue;
		}
		const auto topLeft = mapToSource(range.topLeft());
		const auto bottomRight = mapToSource(sibling(range.bottom(), qMin(range.right(), lastSourceColumn),
													 range.topLeft()));
		sourceSelection.append(QItemSelectionRange(topLeft, bottomRight));
	}
	return sourceSelection;
}



QModelIndex ExtraColumnsProxyModel::buddy(const QModelIndex& index) const
{
	if (index.isValid() && isExtraCell(index))
	{
		return index;
	}
	return QIdentityProxyModel::buddy(index);
}



int ExtraColumnsProxyModel::extraColumnForProxyColumn(int proxyColumn) const
{
	const auto sourceColumns = sourceColumnCount({});
	if (proxyColumn >= sourceColumns && proxyColumn < sourceColumns + m_extraHeaders.size())
	{
		return proxyColumn - sourceColumns;
	}
	return -1;
}



int ExtraColumnsProxyModel::proxyColumnForExtraColumn(int extraColumn) const
{
	return sourceColumnCount({}) + extraColumn;
}



QModelIndex ExtraColumnsProxyModel::sourceRowStart(const QModelIndex& proxyIndex) const
{
	return createSourceIndex(proxyIndex.row(), 0, proxyIndex.internalPointer());
}



int ExtraColumnsProxyModel::sourceColumnCount(const QModelIndex& sourceParent) const
{
	return sourceModel() ? sourceModel()->columnCount(sourceParent) : 0;
}



bool ExtraColumnsProxyModel::isExtraCell(const QModelIndex& proxyIndex) const
{
	return proxyIndex.column() > 0 && proxyIndex.column() >= sourceColumnCount(sourceRowStart(proxyIndex).parent());
}



void ExtraColumnsProxyModel::handleSourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& sourceParents,
																QAbstractItemModel::LayoutChangeHint hint)
{
	QList<QPersistentModelIndex> parents;
	parents.reserve(sourceParents.size());
	for (const auto& sourceParent : sourceParents)
	{
		parents.append(mapFromSource(sourceParent));
	}

	Q_EMIT layoutAboutToBeChanged(parents, hint);

	m_layoutChangeIndexes.clear();
	const auto persistentIndexes = persistentIndexList();
	for (const auto& proxyIndex : persistentIndexes)
	{
		if (isExtraCell(proxyIndex))
		{
			m_layoutChangeIndexes.append({proxyIndex, sourceRowStart(proxyIndex), proxyIndex.column()});
		}
		else
		{
			m_layoutChangeIndexes.append({proxyIndex, mapToSource(proxyIndex), -1});
		}
	}
}



void ExtraColumnsProxyModel::handleSourceLayoutChanged(const QList<QPersistentModelIndex>& sourceParents,
													   QAbstractItemModel::LayoutChangeHint hint)
{
	for (const auto& saved : std::as_const(m_layoutChangeIndexes))
	{
		QModelIndex newIndex;
		if (saved.column < 0)
		{
			newIndex = mapFromSource(saved.source);
		}
		else if (saved.source.isValid())
		{
			newIndex = index(saved.source.row(), saved.column, mapFromSource(saved.source.parent()));
		}
		changePersistentIndex(saved.proxyIndex, newIndex);
	}
	m_layoutChangeIndexes.clear();

	QList<QPersistentModelIndex> parents;
	parents.reserve(sourceParents.size());
	for (const auto& sourceParent : sourceParents)
	{
		parents.append(mapFromSource(sourceParent));
	}

	Q_EMIT layoutChanged(parents, hint);
}
