#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTimer>

#include "CheckableItemProxyModel.h"
#include "ComputerManager.h"
#include "ComputerSelectPanel.h"
#include "LocationDialog.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "NetworkObjectTreeModel.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

#include "ui_ComputerSelectPanel.h"

ComputerSelectPanel::ComputerSelectPanel(ComputerManager& computerManager, QWidget* parent) :
	QWidget(parent),
	m_ui(std::make_unique<Ui::ComputerSelectPanel>()),
	m_computerManager(computerManager),
	m_searchModel(new QSortFilterProxyModel(this))
{
	m_searchModel->setSourceModel(m_computerManager.computerTreeModel());
	m_searchModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
	m_searchModel->setFilterKeyColumn(-1);
	// a group stays while anything below it matches
	m_searchModel->setRecursiveFilteringEnabled(true);

	m_ui->setupUi(this);

	m_ui->treeView->installEventFilter(this);
	m_ui->treeView->setModel(m_searchModel);
	m_ui->treeView->sortByColumn(0, Qt::AscendingOrder);

	const auto& config = TalvoCore::config();
	m_ui->addLocationButton->setVisible(config.showCurrentLocationOnly() && config.allowAddingHiddenLocations());
	m_ui->filterLineEdit->setHidden(config.hideComputerFilter());

	connect(m_ui->filterLineEdit, &QLineEdit::textChanged, this, &ComputerSelectPanel::updateFilter);

	if (config.expandLocations())
	{
		connect(m_searchModel, &QAbstractItemModel::modelReset, this, &ComputerSelectPanel::fetchAndExpandAll);
		fetchAndExpandAll();
	}
}



ComputerSelectPanel::~ComputerSelectPanel() = default;



bool ComputerSelectPanel::eventFilter(QObject* watched, QEvent* event)
{
	if (watched == m_ui->treeView && event->type() == QEvent::KeyPress &&
		static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
	{
		removeLocation();
		return true;
	}

	return QWidget::eventFilter(watched, event);
}



void ComputerSelectPanel::addLocation()
{
	LocationDialog dialog(m_computerManager.networkObjectModel(), this);
	if (dialog.exec() == QDialog::Accepted && dialog.selectedLocation().isEmpty() == false)
	{
		m_computerManager.addLocation(dialog.selectedLocation());
	}
}



void ComputerSelectPanel::removeLocation()
{
	const auto index = m_ui->treeView->currentIndex();
	if (index.isValid() == false)
	{
		return;
	}

	// only locations can be taken away again, not the groups or computers in them
	const auto* model = m_ui->treeView->model();
	if (model->data(index, NetworkObjectModel::TypeRole).value<NetworkObject::Type>() != NetworkObject::Type::Location)
	{
		return;
	}

	m_computerManager.removeLocation(model->data(index, Qt::DisplayRole).toString());
}



void ComputerSelectPanel::saveList()
{
	const auto fileName = QFileDialog::getSaveFileName(this, tr("Select output filename"), QDir::homePath(),
													   tr("CSV files (*.csv)"));
	if (fileName.isEmpty())
	{
		return;
	}

	if (m_computerManager.saveComputerAndUsersList(fileName) == false)
	{
		QMessageBox::critical(this, tr("File error"),
							  tr("Could not write the computer and users list to %1! Please check the file access "
								 "permissions.").arg(fileName));
	}
}



void ComputerSelectPanel::updateFilter()
{
	const auto filter = m_ui->filterLineEdit->text();
	auto* view = m_ui->treeView;
	const auto* model = view->model();

	if (filter.isEmpty() == false)
	{
		// remember the expansion from before the search, not that of an earlier search text
		if (m_previousFilter.isEmpty())
		{
			m_expandedGroups.clear();
			const auto rows = model->rowCount();
			for (int row = 0; row < rows; ++row)
			{
				const auto index = model->index(row, 0);
				if (view->isExpanded(index))
				{
					m_expandedGroups.append(index);
				}
			}
		}

		m_previousFilter = filter;
		m_searchModel->setFilterWildcard(filter);
		view->expandAll();
		return;
	}

	m_searchModel->setFilterWildcard(filter);

	const auto rows = model->rowCount();
	for (int row = 0; row < rows; ++row)
	{
		const auto index = model->index(row, 0);
		view->setExpanded(index, m_expandedGroups.contains(index));
	}

	m_previousFilter.clear();
}



void ComputerSelectPanel::fetchAndExpandAll()
{
	fetchRecursively(m_searchModel->index(0, 0));

	// the view lays out the fetched rows first
	QTimer::singleShot(0, m_ui->treeView, &QTreeView::expandAll);
}



void ComputerSelectPanel::fetchRecursively(const QModelIndex& index)
{
	if (index.isValid() == false)
	{
		return;
	}

	if (m_searchModel->canFetchMore(index))
	{
		m_searchModel->fetchMore(index);
	}

	const auto rows = m_searchModel->rowCount(index);
	for (int row = 0; row < rows; ++row)
	{
		fetchRecursively(m_searchModel->index(row, 0, index));
	}
}
