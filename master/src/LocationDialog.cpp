#include <QItemSelectionModel>

#include "LocationDialog.h"

#include "ui_LocationDialog.h"

LocationDialog::LocationDialog(QAbstractItemModel* networkObjectModel, QWidget* parent) :
	QDialog(parent),
	m_ui(std::make_unique<Ui::LocationDialog>())
{
	m_ui->setupUi(this);

	m_locationModel.setComputersExcluded(true);
	m_locationModel.setSourceModel(networkObjectModel);

	m_sortModel.setSourceModel(&m_locationModel);
	m_sortModel.setRecursiveFilteringEnabled(true);
	m_sortModel.setFilterCaseSensitivity(Qt::CaseInsensitive);
	m_sortModel.sort(0, Qt::AscendingOrder);

	m_ui->treeView->setModel(&m_sortModel);

	connect(m_ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged,
			this, &LocationDialog::updateSelection);
	connect(m_ui->treeView, &QAbstractItemView::activated, this, &LocationDialog::accept);

	updateSearchFilter();
}



LocationDialog::~LocationDialog() = default;



void LocationDialog::updateSearchFilter()
{
	m_ui->treeView->expandAll();

	m_sortModel.setFilterRegularExpression(m_ui->filterLineEdit->text());

	m_ui->treeView->selectionModel()->setCurrentIndex(m_sortModel.index(0, 0),
													  QItemSelectionModel::ClearAndSelect);
}



void LocationDialog::updateSelection(const QModelIndex& current, const QModelIndex& previous)
{
	Q_UNUSED(previous)

	m_selectedLocation = m_sortModel.data(current).toString();
}
