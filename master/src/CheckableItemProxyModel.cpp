#include "CheckableItemProxyModel.h"

CheckableItemProxyModel::CheckableItemProxyModel(int uidRole, QObject* parent) :
	QIdentityProxyModel(parent),
	m_uidRole(uidRole)
{
	connect(this, &QAbstractItemModel::rowsInserted, this, &CheckableItemProxyModel::handleRowsInserted);
}



void CheckableItemProxyModel::setException(int role, const QVariant& value)
{
	beginResetModel();
	m_exceptionRole = role;
	m_exceptionValue = value;
	endResetModel();
}



QVariant CheckableItemProxyModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false)
	{
		return {};
	}

	if (role == Qt::CheckStateRole && index.column() == 0 && flags(index).testFlag(Qt::ItemIsUserCheckable))
	{
		return int(storedState(index));
	}

	return QIdentityProxyModel::data(index, role);
}



bool CheckableItemProxyModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
	if (role != Qt::CheckStateRole || index.column() > 0)
	{
		return QIdentityProxyModel::setData(index, value, role);
	}

	const auto uid = QIdentityProxyModel::data(index, m_uidRole).toUuid();
	const auto checkState = toCheckState(value);

	if (m_checkStates.value(uid, Qt::Unchecked) == checkState)
	{
		return true;
	}

	m_checkStates[uid] = checkState;
	emitCheckStateChanged(index, index);

	setChildData(index, checkState);

	if (index.parent().isValid())
	{
		setParentData(index.parent(), checkState);
	}

	return true;
}



Qt::ItemFlags CheckableItemProxyModel::flags(const QModelIndex& index) const
{
	const auto baseFlags = QIdentityProxyModel::flags(index);
	if (index.isValid() && index.column() == 0 &&
		(m_exceptionRole < 0 || QIdentityProxyModel::data(index, m_exceptionRole) != m_exceptionValue))
	{
		return baseFlags | Qt::ItemIsUserCheckable;
	}
	return baseFlags;
}



QJsonArray CheckableItemProxyModel::saveStates() const
{
	// Every checked uid is kept, also those of items the filter hides or that are not loaded this
	// run: the teacher's choice must not shrink because a directory was unreachable once.
	QJsonArray states;
	for (auto it = m_checkStates.constBegin(), end = m_checkStates.constEnd(); it != end; ++it)
	{
		if (it.value() == Qt::Checked && it.key().isNull() == false)
		{
			states.append(it.key().toString(QUuid::WithBraces));
		}
	}
	return states;
}



void CheckableItemProxyModel::loadStates(const QJsonArray& states)
{
	beginResetModel();
	m_resetting = true;

	m_checkStates.clear();

	for (const auto& state : states)
	{
		const auto uid = QUuid::fromString(state.toString());
		const auto item = findUid(uid);
		if (item.isValid() && hasChildren(item) == false)
		{
			setData(item, Qt::Checked, Qt::CheckStateRole);
		}
		m_checkStates[uid] = Qt::Checked;
	}

	m_resetting = false;
	endResetModel();
}



Qt::CheckState CheckableItemProxyModel::storedState(const QModelIndex& index) const
{
	return m_checkStates.value(QIdentityProxyModel::data(index, m_uidRole).toUuid(), Qt::Unchecked);
}



Qt::CheckState CheckableItemProxyModel::toCheckState(const QVariant& value)
{
	bool ok = false;
	const auto number = value.toInt(&ok);
	if (ok && (number == Qt::PartiallyChecked || number == Qt::Checked))
	{
		return Qt::CheckState(number);
	}
	return Qt::Unchecked;
}



bool CheckableItemProxyModel::setChildData(const QModelIndex& index, Qt::CheckState checkState)
{
	if (canFetchMore(index))
	{
		fetchMore(index);
	}

	const auto rows = rowCount(index);
	if (rows <= 0)
	{
		return false;
	}

	bool changed = false;
	for (int row = 0; row < rows; ++row)
	{
		const auto child = this->index(row, 0, index);
		const auto uid = QIdentityProxyModel::data(child, m_uidRole).toUuid();
		if (m_checkStates.value(uid, Qt::Unchecked) != checkState)
		{
			m_checkStates[uid] = checkState;
			changed = true;
		}
		changed |= setChildData(child, checkState);
	}

	if (changed)
	{
		emitCheckStateChanged(this->index(0, 0, index), this->index(rows - 1, 0, index));
	}

	return changed;
}



void CheckableItemProxyModel::setParentData(const QModelIndex& index, Qt::CheckState checkState)
{
	auto item = index;
	auto state = checkState;

	while (item.isValid())
	{
		const auto rows = rowCount(item);
		for (int row = 0; row < rows; ++row)
		{
			if (toCheckState(data(this->index(row, 0, item), Qt::CheckStateRole)) != state)
			{
				state = Qt::PartiallyChecked;
				break;
			}
		}

		const auto uid = QIdentityProxyModel::data(item, m_uidRole).toUuid();
		if (m_checkStates.value(uid, Qt::Unchecked) == state)
		{
			return;
		}

		m_checkStates[uid] = state;
		emitCheckStateChanged(item, item);

		item = item.parent();
	}
}



void CheckableItemProxyModel::handleRowsInserted(const QModelIndex& parent, int first, int last)
{
	if (parent.isValid() == false)
	{
		return;
	}

	const auto parentState = storedState(parent);
	if (parentState == Qt::Checked)
	{
		for (int row = first; row <= last; ++row)
		{
			setData(index(row, 0, parent), Qt::Checked, Qt::CheckStateRole);
		}
	}
	else if (parentState == Qt::Unchecked)
	{
		auto proposed = Qt::Unchecked;
		for (int row = first; row <= last; ++row)
		{
			if (storedState(index(row, 0, parent)) == Qt::Checked)
			{
				proposed = Qt::Checked;
				break;
			}
		}
		setParentData(parent, proposed);
	}
}



QModelIndex CheckableItemProxyModel::findUid(const QUuid& uid) const
{
	const auto start = index(0, 0);
	if (start.isValid() == false)
	{
		return {};
	}

	const auto matches = match(start, m_uidRole, uid, 1, Qt::MatchExactly | Qt::MatchRecursive);
	return matches.isEmpty() ? QModelIndex() : matches.first();
}



void CheckableItemProxyModel::emitCheckStateChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
	if (m_resetting == false)
	{
		Q_EMIT dataChanged(topLeft, bottomRight, {Qt::CheckStateRole});
	}
}
