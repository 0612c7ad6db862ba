#include <QImage>

#include "ComputerListModel.h"
#include "SpotlightModel.h"

SpotlightModel::SpotlightModel(QAbstractItemModel* sourceModel, QObject* parent) :
	QSortFilterProxyModel(parent)
{
	setSourceModel(sourceModel);
}



void SpotlightModel::setIconSize(const QSize& size)
{
	m_iconSize = size;
	if (rowCount() > 0)
	{
		Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole, Qt::DecorationRole});
	}
}



void SpotlightModel::setUpdateInRealtime(bool enabled)
{
	m_updateInRealtime = enabled;
	for (const auto& controlInterface : std::as_const(m_controlInterfaces))
	{
		controlInterface->setUpdateMode(updateMode());
	}
}



void SpotlightModel::add(const ComputerControlInterface::Pointer& controlInterface)
{
	if (controlInterface.isNull())
	{
		return;
	}

	// Qt 6.4 has no begin/endFilterChange: the list changes first, then the rows follow it
	m_controlInterfaces.append(controlInterface);
	controlInterface->setUpdateMode(updateMode());
	invalidateRowsFilter();
}



void SpotlightModel::remove(const ComputerControlInterface::Pointer& controlInterface)
{
	if (controlInterface.isNull())
	{
		return;
	}

	m_controlInterfaces.removeAll(controlInterface);
	controlInterface->setUpdateMode(ComputerControlInterface::UpdateMode::Thumbnails);
	invalidateRowsFilter();
}



void SpotlightModel::forget(const ComputerControlInterface* controlInterface)
{
	const auto removed = m_controlInterfaces.removeIf(
		[controlInterface](const ComputerControlInterface::Pointer& entry) { return entry.data() == controlInterface; });
	if (removed > 0)
	{
		invalidateRowsFilter();
	}
}



void SpotlightModel::forgetAll()
{
	if (m_controlInterfaces.isEmpty() == false)
	{
		m_controlInterfaces.clear();
		invalidateRowsFilter();
	}
}



QVariant SpotlightModel::data(const QModelIndex& index, int role) const
{
	const auto sourceIndex = mapToSource(index);
	if (sourceIndex.isValid() == false)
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



bool SpotlightModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
	const auto controlInterface = sourceModel()
									  ->index(sourceRow, 0, sourceParent)
									  .data(ComputerListModel::ControlInterfaceRole)
									  .value<ComputerControlInterface::Pointer>();
	return controlInterface.isNull() == false && m_controlInterfaces.contains(controlInterface);
}



ComputerControlInterface::UpdateMode SpotlightModel::updateMode() const
{
	return m_updateInRealtime ? ComputerControlInterface::UpdateMode::Realtime
							  : ComputerControlInterface::UpdateMode::Thumbnails;
}
