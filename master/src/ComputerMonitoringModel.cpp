#include "ComputerListModel.h"
#include "ComputerMonitoringModel.h"

ComputerMonitoringModel::ComputerMonitoringModel(QObject* parent) :
	QSortFilterProxyModel(parent),
	m_userLoginNameRole(ComputerListModel::UserLoginNameRole)
{
	setFilterCaseSensitivity(Qt::CaseInsensitive);
}



void ComputerMonitoringModel::setStateRole(int role)
{
	beginResetModel();
	m_stateRole = role;
	endResetModel();
}



void ComputerMonitoringModel::setUserLoginNameRole(int role)
{
	beginResetModel();
	m_userLoginNameRole = role;
	endResetModel();
}



void ComputerMonitoringModel::setStateFilter(ComputerControlInterface::State state)
{
	beginResetModel();
	m_stateFilter = state;
	endResetModel();
}



void ComputerMonitoringModel::setFilterNonEmptyUserLoginNames(bool enabled)
{
	if (enabled == m_filterNonEmptyUserLoginNames)
	{
		return;
	}
	beginResetModel();
	m_filterNonEmptyUserLoginNames = enabled;
	endResetModel();
}



bool ComputerMonitoringModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
	const auto item = sourceModel()->index(sourceRow, 0, sourceParent);

	if (m_stateFilter != ComputerControlInterface::State::None && m_stateRole >= 0 &&
		item.data(m_stateRole).value<ComputerControlInterface::State>() != m_stateFilter)
	{
		return false;
	}

	if (m_filterNonEmptyUserLoginNames && m_userLoginNameRole >= 0 && item.data(m_userLoginNameRole).toString().isEmpty())
	{
		return false;
	}

	return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
