// Identity proxy that appends columns after the source's columns at every level; their data comes from
// the two virtuals. Extra cells share the internal pointer of the row's first source cell, so the source
// must give all cells of a row one internal pointer (as tree and standard item models do).
#pragma once

#include <QIdentityProxyModel>
#include <QStringList>

class ExtraColumnsProxyModel : public QIdentityProxyModel
{
	Q_OBJECT
public:
	explicit ExtraColumnsProxyModel(QObject* parent = nullptr);

	void appendColumn(const QString& header = {});

	void setSourceModel(QAbstractItemModel* sourceModel) override;

	virtual QVariant extraColumnData(const QModelIndex& parent, int row, int extraColumn,
									 int role = Qt::DisplayRole) const = 0;
	virtual bool setExtraColumnData(const QModelIndex& parent, int row, int extraColumn, const QVariant& data,
									int role = Qt::EditRole);

	void extraColumnDataChanged(const QModelIndex& parent, int row, int extraColumn, const QList<int>& roles);

	QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
	QModelIndex parent(const QModelIndex& child) const override;
	QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
	int rowCount(const QModelIndex& parent = {}) const override;
	int columnCount(const QModelIndex& parent = {}) const override;
	bool hasChildren(const QModelIndex& parent = {}) const override;
	bool canFetchMore(const QModelIndex& parent) const override;
	void fetchMore(const QModelIndex& parent) override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
	Qt::ItemFlags flags(const QModelIndex& index) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
	QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
	QItemSelection mapSelectionToSource(const QItemSelection& selection) const override;
	QModelIndex buddy(const QModelIndex& index) const override;

	int extraColumnForProxyColumn(int proxyColumn) const;
	int proxyColumnForExtraColumn(int extraColumn) const;

private:
	// the source cell in column 0 of the row the index lies in (also for extra cells)
	QModelIndex sourceRowStart(const QModelIndex& proxyIndex) const;
	int sourceColumnCount(const QModelIndex& sourceParent) const;
	bool isExtraCell(const QModelIndex& proxyIndex) const;

	void handleSourceLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& sourceParents,
											QAbstractItemModel::LayoutChangeHint hint);
	void handleSourceLayoutChanged(const QList<QPersistentModelIndex>& sourceParents,
								   QAbstractItemModel::LayoutChangeHint hint);

	struct SavedPersistentIndex
	{
		QModelIndex proxyIndex;
		// the source cell itself, or for an extra cell the first source cell of its row
		QPersistentModelIndex source;
		int column; // -1 for a source cell
	};

	QStringList m_extraHeaders;
	QList<SavedPersistentIndex> m_layoutChangeIndexes;

};
