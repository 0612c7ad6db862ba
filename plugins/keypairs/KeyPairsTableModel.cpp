#include "KeyPairsManager.h"
#include "KeyPairsTableModel.h"

KeyPairsTableModel::KeyPairsTableModel(QObject* parent) :
	QAbstractTableModel(parent),
	m_manager(new KeyPairsManager(this))
{
}



void KeyPairsTableModel::reload()
{
	beginResetModel();
	m_keys = m_manager->listKeys();
	endResetModel();
}



int KeyPairsTableModel::rowCount(const QModelIndex& parent) const
{
	Q_UNUSED(parent)
	return int(m_keys.size());
}



int KeyPairsTableModel::columnCount(const QModelIndex& parent) const
{
	Q_UNUSED(parent)
	return ColumnCount;
}



QVariant KeyPairsTableModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false || role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_keys.size())
	{
		return {};
	}

	const auto& key = m_keys[index.row()];

	// cells are read anew each time: a key file may have changed since the last look
	switch (index.column())
	{
	case NameColumn:
		return key.section(QLatin1Char('/'), 0, 0);
	case TypeColumn:
		return key.section(QLatin1Char('/'), 1, 1);
	case PairIdColumn:
		return m_manager->keyPairId(key);
	case AccessGroupColumn:
		return m_manager->accessGroup(key);
	default:
		break;
	}

	return {};
}



QVariant KeyPairsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
	{
		return {};
	}

	switch (section)
	{
	case NameColumn:
		return tr("Name");
	case TypeColumn:
		return tr("Type");
	case PairIdColumn:
		return tr("Pair ID");
	case AccessGroupColumn:
		return tr("Access group");
	default:
		break;
	}

	return {};
}
