#include <QImage>

#include "ComputerListModel.h"
#include "SlideshowModel.h"

SlideshowModel::SlideshowModel(QAbstractItemModel* sourceModel, QObject* parent) :
	QSortFilterProxyModel(parent)
{
	setSourceModel(sourceModel);

	connect(sourceModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
		if (m_currentRow >= first)
		{
			showNext();
		}
	});
	connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
		if (m_currentRow >= first)
		{
			showPrevious();
		}
	});
	connect(&m_timer, &QTimer::timeout, this, &SlideshowModel::showNext);
}



void SlideshowModel::setIconSize(const QSize& size)
{
	m_iconSize = size;
	if (rowCount() > 0)
	{
		Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::DecorationRole});
	}
}



void SlideshowModel::setRunning(bool running, int duration)
{
	m_timer.stop();
	m_timer.setInterval(duration);
	if (running)
	{
		m_timer.start();
	}
}



QVariant SlideshowModel::data(const QModelIndex& index, int role) const
{
	const auto sourceIndex = mapToSource(index);
	if (m_currentControlInterface.isNull() || sourceIndex.isValid() == false)
	{
		return {};
	}

	if (role != Qt::DecorationRole)
	{
		return QSortFilterProxyModel::data(index, role);
	}

	auto image = sourceIndex.data(ComputerListModel::FramebufferRole).value<QImage>();
	if (image.isNull())
	{
		image = sourceIndex.data(Qt::DecorationRole).value<QImage>();
	}
	if (image.isNull() || m_iconSize.isEmpty())
	{
		return image;
	}
	return image.scaled(m_iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}



void SlideshowModel::showPrevious()
{
	step(-1);
}



void SlideshowModel::showNext()
{
	step(1);
}



void SlideshowModel::setCurrentRow(int row)
{
	// Qt 6.4 has no begin/endFilterChange: the state changes first, then the rows follow it
	const auto rows = sourceModel()->rowCount();
	if (rows <= 0)
	{
		m_currentRow = 0;
		m_currentControlInterface.clear();
	}
	else
	{
		m_currentRow = std::max(row, 0) % rows;
		m_currentControlInterface = sourceModel()
										->index(m_currentRow, 0)
										.data(ComputerListModel::ControlInterfaceRole)
										.value<ComputerControlInterface::Pointer>();
	}
	invalidateRowsFilter();
}



bool SlideshowModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
	if (sourceRow >= sourceModel()->rowCount(sourceParent))
	{
		return false;
	}

	const auto current = m_currentControlInterface.toStrongRef();
	return current.isNull() == false &&
		   sourceModel()->index(sourceRow, 0, sourceParent).data(ComputerListModel::ControlInterfaceRole).value<ComputerControlInterface::Pointer>() ==
			   current;
}



void SlideshowModel::step(int direction)
{
	const auto rows = sourceModel()->rowCount();
	auto found = false;
	for (int attempt = 0; attempt < rows && found == false; ++attempt)
	{
		setCurrentRow(m_currentRow + direction);
		found = isShowable();
	}

	if (found == false)
	{
		m_currentRow = 0;
		m_currentControlInterface.clear();
		invalidateRowsFilter();
	}

	// the computer now shown gets a full interval
	if (m_timer.isActive())
	{
		m_timer.start();
	}
}



bool SlideshowModel::isShowable() const
{
	const auto current = m_currentControlInterface.toStrongRef();
	return current && current->state() == ComputerControlInterface::State::Connected && current->hasValidFramebuffer();
}
