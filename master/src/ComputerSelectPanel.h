// The "Locations & computers" side panel: the checkable tree of locations and computers with its search
// field, adding and removing shown locations, and the export of the checked computers and their users.
#pragma once

#include <QModelIndexList>
#include <QWidget>

#include <memory>

class ComputerManager;
class QSortFilterProxyModel;

namespace Ui {
class ComputerSelectPanel;
}

class ComputerSelectPanel : public QWidget
{
	Q_OBJECT
public:
	explicit ComputerSelectPanel(ComputerManager& computerManager, QWidget* parent = nullptr);
	~ComputerSelectPanel() override;

	bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
	void addLocation();
	void removeLocation();
	void saveList();
	void updateFilter();

private:
	void fetchAndExpandAll();
	void fetchRecursively(const QModelIndex& index);

	std::unique_ptr<Ui::ComputerSelectPanel> m_ui;
	ComputerManager& m_computerManager;
	QSortFilterProxyModel* m_searchModel;
	QString m_previousFilter;
	QModelIndexList m_expandedGroups;

};
