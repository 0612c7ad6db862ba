#include <iterator>

#include "FileCollectController.h"
#include "FileCollectTreeModel.h"


FileCollectTreeModel::FileCollectTreeModel(FileCollectController* controller, QObject* parent) :
	QAbstractItemModel(parent),
	m_controller(controller),
	m_scheduledIcon(QStringLiteral(":/filecourier/file-scheduled.png")),
	m_transferringIcon(QStringLiteral(":/filecourier/file-transferring.png")),
	m_waitingIcon(QStringLiteral(":/filecourier/file-waiting.png")),
	m_finishedIcon(QStringLiteral(":/filecourier/file-finished.png"))
{
	connect(m_controller, &FileCollectController::collectionsAboutToChange, this, &FileCollectTreeModel::beginResetModel);
	connect(m_controller, &FileCollectController::collectionsChanged, this, &FileCollectTreeModel::endResetModel);
	connect(m_controller, &FileCollectController::collectionAboutToInitialize, this, &FileCollectTreeModel::beginFileInsertion);
	connect(m_controller, &FileCollectController::collectionInitialized, this, &FileCollectTreeModel::endFileInsertion);
	connect(m_controller, &FileCollectController::collectionChanged, this, &FileCollectTreeModel::updateCollection);
}



QModelIndex FileCollectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
	if (row < 0 || column < 0 || column >= ColumnCount)
	{
		return {};
	}

	if (parent.isValid() == false)
	{
		return row < int(m_controller->collections().size()) ? createIndex(row, column, CollectionRowId) : QModelIndex();
	}

	if (parent.internalId() == CollectionRowId && row < collectionAt(parent.row()).files.size())
	{
		return createIndex(row, column, quintptr(parent.row()) + 1);
	}

	return {};
}



QModelIndex FileCollectTreeModel::parent(const QModelIndex& index) const
{
	if (index.isValid() == false || index.internalId() == CollectionRowId)
	{
		return {};
	}

	return createIndex(int(index.internalId() - 1), index.column(), CollectionRowId);
}



int FileCollectTreeModel::rowCount(const QModelIndex& parent) const
{
	if (parent.isValid() == false)
	{
		return int(m_controller->collections().size());
	}
	if (parent.internalId() == CollectionRowId)
	{
		return int(collectionAt(parent.row()).files.size());
	}
	return 0;
}



int FileCollectTreeModel::columnCount(const QModelIndex& parent) const
{
	Q_UNUSED(parent)
	return ColumnCount;
}



bool FileCollectTreeModel::hasChildren(const QModelIndex& parent) const
{
	if (parent.isValid() == false)
	{
		return m_controller->collections().empty() == false;
	}
	return parent.internalId() == CollectionRowId;
}



QVariant FileCollectTreeModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false)
	{
		return {};
	}

	if (index.internalId() == CollectionRowId)
	{
		return collectionData(collectionAt(index.row()), index.column(), role);
	}

	return fileData(collectionAt(int(index.internalId() - 1)), index.row(), index.column(), role);
}



QVariant FileCollectTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
	{
		return {};
	}

	switch (section)
	{
	case NameColumn: return tr("Name");
	case FileCountColumn: return tr("Number of files");
	case ProgressColumn: return tr("Progress");
	default: break;
	}

	return {};
}



const FileCollection& FileCollectTreeModel::collectionAt(int row) const
{
	const auto& collections = m_controller->collections();
	if (row < 0 || row >= int(collections.size()))
	{
		return m_defaultCollection;
	}
	return std::next(collections.cbegin(), row)->second;
}



int FileCollectTreeModel::rowOf(FileCollection::Id id) const
{
	int row = 0;
	for (const auto& entry : m_controller->collections())
	{
		if (entry.second.id == id)
		{
			return row;
		}
		++row;
	}
	return -1;
}



void FileCollectTreeModel::beginFileInsertion(FileCollection::Id id, int fileCount)
{
	const auto row = rowOf(id);
	if (row < 0 || fileCount <= 0)
	{
		return;
	}

	// a second list for the same computer replaces the rows of the first
	if (collectionAt(row).files.isEmpty() == false)
	{
		beginResetModel();
		m_change = Change::Reset;
		return;
	}
	beginInsertRows(index(row, NameColumn), 0, fileCount - 1);
	m_change = Change::Insertion;
}



void FileCollectTreeModel::endFileInsertion(FileCollection::Id id)
{
	Q_UNUSED(id)

	const auto change = m_change;
	m_change = Change::None;
	if (change == Change::Insertion)
	{
		endInsertRows();
	}
	else if (change == Change::Reset)
	{
		endResetModel();
	}
}



void FileCollectTreeModel::updateCollection(FileCollection::Id id)
{
	const auto row = rowOf(id);
	if (row < 0)
	{
		return;
	}

	const auto collectionIndex = index(row, NameColumn);
	const auto fileCount = int(collectionAt(row).files.size());
	if (fileCount > 0)
	{
		for (int column = 0; column < ColumnCount; ++column)
		{
			Q_EMIT dataChanged(index(0, column, collectionIndex), index(fileCount - 1, column, collectionIndex));
		}
	}
	Q_EMIT dataChanged(collectionIndex, index(row, ProgressColumn));
}



QVariant FileCollectTreeModel::collectionData(const FileCollection& collection, int column, int role) const
{
	if (role == Qt::ToolTipRole)
	{
		if (collection.state == FileCollection::State::Scheduled || collection.state == FileCollection::State::None)
		{
			return {};
		}
		const auto directory = m_controller->searchedDirectory(collection);
		return collection.files.isEmpty() ? tr("No files matched in %1").arg(directory) : tr("Files from %1").arg(directory);
	}

	switch (column)
	{
	case NameColumn:
		if (role == Qt::DisplayRole)
		{
			return collection.name;
		}
		if (role == Qt::DecorationRole)
		{
			switch (collection.state)
			{
			case FileCollection::State::Scheduled: return m_scheduledIcon;
			case FileCollection::State::Requesting:
			case FileCollection::State::Transferring: return m_transferringIcon;
			case FileCollection::State::Finished: return m_finishedIcon;
			case FileCollection::State::None: break;
			}
		}
		break;
	case FileCountColumn:
		if (role == Qt::DisplayRole && collection.state != FileCollection::State::Scheduled)
		{
			return int(collection.files.size());
		}
		break;
	case ProgressColumn:
		if (role == Qt::DisplayRole)
		{
			return FileCollectController::progress(collection);
		}
		break;
	default:
		break;
	}

	return {};
}



QVariant FileCollectTreeModel::fileData(const FileCollection& collection, int row, int column, int role) const
{
	if (row < 0 || row >= collection.files.size())
	{
		return {};
	}

	const auto current = collection.currentFileIndex;
	const auto hasProgress = collection.outputFile != nullptr && collection.fileSize > 0;
	const auto received = hasProgress ? int(collection.outputFile->size() * 100 / collection.fileSize) : 0;

	if (column == NameColumn)
	{
		if (role == Qt::DisplayRole)
		{
			return collection.files.at(row);
		}
		if (role == Qt::DecorationRole)
		{
			if (row < current)
			{
				return m_finishedIcon;
			}
			if (row > current)
			{
				return m_scheduledIcon;
			}
			return hasProgress && received >= 1 ? m_transferringIcon : m_waitingIcon;
		}
	}
	else if (column == ProgressColumn && role == Qt::DisplayRole)
	{
		if (row < current)
		{
			return 100;
		}
		return row == current && hasProgress ? received : 0;
	}

	return {};
}
