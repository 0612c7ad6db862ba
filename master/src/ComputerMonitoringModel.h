// What every monitoring view shows of the watched computers: filtered by state, logged-on user and
// search text, sorted by the list model's sort key.
#pragma once

#include <QSortFilterProxyModel>

#include "ComputerControlInterface.h"

class ComputerMonitoringModel : public QSortFilterProxyModel
{
	Q_OBJECT
public:
	explicit ComputerMonitoringModel(QObject* parent = nullptr);

	void setStateRole(int role);
	void setUserLoginNameRole(int role);
	void setStateFilter(ComputerControlInterface::State state);
	void setFilterNonEmptyUserLoginNames(bool enabled);

	ComputerControlInterface::State stateFilter() const
	{
		return m_stateFilter;
	}

	bool filterNonEmptyUserLoginNames() const
	{
		return m_filterNonEmptyUserLoginNames;
	}

protected:
	bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
	int m_stateRole{-1};
	int m_userLoginNameRole{-1};
	ComputerControlInterface::State m_stateFilter{ComputerControlInterface::State::None};
	bool m_filterNonEmptyUserLoginNames{false};

};
