#include "ComputerListModel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"


ComputerListModel::ComputerListModel(QObject* parent) :
	QAbstractListModel(parent)
{
	if (TalvoCore::instance() == nullptr)
	{
		return;
	}

	const auto& config = TalvoCore::config();

	m_displayRoleContent = config.computerDisplayRoleContent();
	m_uidRoleContent = config.computerUidRoleContent();
	m_gridSizingMode = config.computerMonitoringGridSizingMode();
	m_visibilityMode = config.computerMonitoringVisibilityMode();
	m_sortOrder = config.computerMonitoringSortOrder();
	m_aspectRatio = config.computerMonitoringAspectRatio();
}



Qt::ItemFlags ComputerListModel::flags(const QModelIndex& index) const
{
	const auto defaultFlags = QAbstractListModel::flags(index);

	// drops land on the empty area of the view, never on another computer
	if (index.isValid())
	{
		return defaultFlags | Qt::ItemIsDragEnabled;
	}

	return defaultFlags | Qt::ItemIsDropEnabled;
}



Qt::DropActions ComputerListModel::supportedDragActions() const
{
	return Qt::MoveAction;
}



Qt::DropActions ComputerListModel::supportedDropActions() const
{
	return Qt::MoveAction;
}
