// The collection dialog's tree: one row per computer of the run, its files below, with their state and
// progress, read straight from the collection controller.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include "FileCollection.h"

class FileCollectController;

class FileCollectTreeModel : public QAbstractItemModel
{
	Q_OBJECT
public:
	enum Column {
		NameColumn,
		FileCountColumn,
		ProgressColumn,
		ColumnCount
	};

	FileCollectTreeModel(FileCollectController* controller, QObject* parent);

	QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
	QModelIndex parent(const QModelIndex& index) const override;
	int rowCount(const QModelIndex& parent = {}) const override;
	int columnCount(const QModelIndex& parent = {}) const override;
	bool hasChildren(const QModelIndex& parent = {}) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
	// The internal id of a collection's index is 0, that of a file's index its collection's row plus 1.
	static constexpr quintptr CollectionRowId = 0;

	const FileCollection& collectionAt(int row) const;
	int rowOf(FileCollection::Id id) const;
	void beginFileInsertion(FileCollection::Id id, int fileCount);
	void endFileInsertion(FileCollection::Id id);
	void updateCollection(FileCollection::Id id);
	QVariant collectionData(const FileCollection& collection, int column, int role) const;
	QVariant fileData(const FileCollection& collection, int row, int column, int role) const;

	FileCollectController* m_controller;
	const FileCollection m_defaultCollection{};
	const QIcon m_scheduledIcon;
	const QIcon m_transferringIcon;
	const QIcon m_waitingIcon;
	const QIcon m_finishedIcon;
	enum class Change {
		None,
		Insertion,
		Reset
	};
	Change m_change{Change::None};

};
