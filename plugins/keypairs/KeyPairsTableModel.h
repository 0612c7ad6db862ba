// The installed authentication keys as a table of name, type, pair ID and access group.
#pragma once

#include <QAbstractTableModel>

class KeyPairsManager;

class KeyPairsTableModel : public QAbstractTableModel
{
	Q_OBJECT
public:
	enum Column {
		NameColumn,
		TypeColumn,
		PairIdColumn,
		AccessGroupColumn,
		ColumnCount
	};

	explicit KeyPairsTableModel(QObject* parent = nullptr);

	void reload();

	int rowCount(const QModelIndex& parent = QModelIndex()) const override;
	int columnCount(const QModelIndex& parent = QModelIndex()) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

	// the identifier ("name/type") of a row; empty outside the list
	QString key(int row) const
	{
		return m_keys.value(row);
	}

private:
	KeyPairsManager* m_manager;
	QStringList m_keys;

};
