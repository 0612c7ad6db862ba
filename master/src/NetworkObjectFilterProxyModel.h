// Hides groups outside the group list, excluded computers and, when asked, empty groups.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

class NetworkObjectFilterProxyModel : public QSortFilterProxyModel
{
	Q_OBJECT
public:
	explicit NetworkObjectFilterProxyModel(QObject* parent = nullptr);

	void setGroupFilter(const QStringList& groupList);
	void setComputerExcludeFilter(const QStringList& computerExcludeList);
	void setEmptyGroupsExcluded(bool enabled);
	void setComputersExcluded(bool enabled);

protected:
	bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
	bool accepts(const QModelIndex& sourceIndex) const;
	bool listedOrBelowListed(const QModelIndex& sourceIndex) const;
	static bool isGroup(const QModelIndex& sourceIndex);

	QStringList m_groupList;
	QStringList m_computerExcludeList;
	bool m_excludeEmptyGroups{false};
	bool m_excludeComputers{false};

};
