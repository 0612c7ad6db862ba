#include <QApplication>
#include <QMessageBox>

#include "ComputerListModel.h"
#include "ComputerControlListModel.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringWidget.h"
#include "SpotlightModel.h"
#include "SpotlightPanel.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "UserConfig.h"

#include "ui_SpotlightPanel.h"

SpotlightPanel::SpotlightPanel(UserConfig& config, ComputerMonitoringWidget* mainMonitoringWidget, QWidget* parent) :
	QWidget(parent),
	m_ui(std::make_unique<Ui::SpotlightPanel>()),
	m_config(config),
	m_mainMonitoringWidget(mainMonitoringWidget),
	m_model(new SpotlightModel(m_mainMonitoringWidget->dataModel(), this))
{
	m_ui->setupUi(this);

	auto* view = m_ui->monitoringWidget;
	view->setAutoAdjustComputerScreenSize(false);
	view->setUseCustomComputerPositions(false);
	view->setAcceptDrops(false);
	view->setDragEnabled(false);
	view->setIgnoreWheelEvent(true);
	view->setModel(m_model);

	if (TalvoCore::useDarkMode())
	{
		QIcon realtimeIcon;
		realtimeIcon.addFile(QStringLiteral(":/master/update-realtime-enabled-dark.png"), {}, QIcon::Normal, QIcon::On);
		realtimeIcon.addFile(QStringLiteral(":/master/update-realtime-disabled-dark.png"), {}, QIcon::Normal, QIcon::Off);
		m_ui->realtimeViewButton->setIcon(realtimeIcon);
		m_ui->addButton->setIcon(QIcon(QStringLiteral(":/core/go-up-dark.png")));
		m_ui->removeButton->setIcon(QIcon(QStringLiteral(":/core/go-down-dark.png")));
	}

	connect(m_ui->addButton, &QToolButton::clicked, this, &SpotlightPanel::add);
	connect(m_ui->removeButton, &QToolButton::clicked, this, &SpotlightPanel::remove);
	connect(m_ui->realtimeViewButton, &QToolButton::toggled, this, &SpotlightPanel::setRealtimeView);
	connect(m_mainMonitoringWidget, &QAbstractItemView::pressed, this, &SpotlightPanel::addPressedComputer);
	connect(view, &QAbstractItemView::pressed, this, &SpotlightPanel::removePressedComputer);
	connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this]() {
		if (m_model->rowCount() <= 0)
		{
			m_ui->stackedWidget->setCurrentWidget(m_ui->helpPage);
		}
	});

	// a picked computer that the main view's filters let through again is shown again
	connect(m_model, &QAbstractItemModel::rowsInserted, this, [this]() {
		if (m_ui->stackedWidget->currentWidget() != m_ui->viewPage)
		{
			m_ui->stackedWidget->setCurrentWidget(m_ui->viewPage);
			updateIconSize();
		}
	});

	// the embedded view follows the thumbnail size as every monitoring view does; the panel's own
	// size is applied after it
	if (auto* listModel = qobject_cast<ComputerControlListModel*>(m_mainMonitoringWidget->dataModel()->sourceModel()))
	{
		connect(listModel, &ComputerControlListModel::computerScreenSizeChanged, this, &SpotlightPanel::updateIconSize);
	}

	followComputerList();

	setRealtimeView(m_config.spotlightRealtime());
}



SpotlightPanel::~SpotlightPanel() = default;



ComputerMonitoringWidget* SpotlightPanel::monitoringWidget() const
{
	return m_ui->monitoringWidget;
}



void SpotlightPanel::add()
{
	const auto selected = m_mainMonitoringWidget->selectedComputerControlInterfaces();
	if (selected.isEmpty())
	{
		QMessageBox::information(this, tr("Spotlight"), tr("Please select at least one computer to add."));
		return;
	}

	for (const auto& controlInterface : selected)
	{
		m_model->add(controlInterface);
	}

	if (m_ui->stackedWidget->currentWidget() != m_ui->viewPage)
	{
		m_ui->stackedWidget->setCurrentWidget(m_ui->viewPage);
		updateIconSize();
	}
}



void SpotlightPanel::remove()
{
	const auto selected = m_ui->monitoringWidget->selectionModel()->selectedIndexes();
	if (selected.isEmpty())
	{
		QMessageBox::information(this, tr("Spotlight"), tr("Please select at least one computer to remove."));
		return;
	}

	// the rows go while they are removed: their interfaces are taken first
	ComputerControlInterfaceList controlInterfaces;
	for (const auto& index : selected)
	{
		controlInterfaces.append(m_model->data(index, ComputerListModel::ControlInterfaceRole)
									 .value<ComputerControlInterface::Pointer>());
	}
	for (const auto& controlInterface : std::as_const(controlInterfaces))
	{
		m_model->remove(controlInterface);
	}
}



void SpotlightPanel::setRealtimeView(bool enabled)
{
	m_model->setUpdateInRealtime(enabled);
	m_config.setSpotlightRealtime(enabled);
	m_ui->realtimeViewButton->setChecked(enabled);
}



void SpotlightPanel::updateIconSize()
{
	auto* view = m_ui->monitoringWidget;
	view->setIconSize(view->singleComputerIconSize(IconSizeMargin));
	m_model->setIconSize(view->iconSize());
}



void SpotlightPanel::resizeEvent(QResizeEvent* event)
{
	updateIconSize();
	QWidget::resizeEvent(event);
}



void SpotlightPanel::addPressedComputer(const QModelIndex& index)
{
	if (QApplication::mouseButtons().testFlag(Qt::MiddleButton))
	{
		m_mainMonitoringWidget->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
		add();
	}
}



void SpotlightPanel::removePressedComputer(const QModelIndex& index)
{
	if (QApplication::mouseButtons().testFlag(Qt::MiddleButton))
	{
		m_ui->monitoringWidget->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
		remove();
	}
}



void SpotlightPanel::followComputerList()
{
	// the spotlight holds its computers by shared reference; one that leaves the watched computers
	// (unchecked, or every one at a reload) must leave the spotlight too, or it would stay listed
	// there, unreachable, with its connection in real time
	auto* listModel = m_mainMonitoringWidget->dataModel()->sourceModel();
	if (listModel)
	{
		connect(listModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
				[this, listModel](const QModelIndex& parent, int first, int last) {
					for (int row = first; row <= last; ++row)
					{
						const auto controlInterface = listModel->index(row, 0, parent)
														  .data(ComputerListModel::ControlInterfaceRole)
														  .value<ComputerControlInterface::Pointer>();
						m_model->forget(controlInterface.data());
					}
				});
	}

	auto* master = TalvoCore::instance() ? TalvoCore::instance()->findChild<TalvoMasterInterface*>() : nullptr;
	if (master)
	{
		connect(master, &TalvoMasterInterface::computerControlListModelAboutToReset, m_model, &SpotlightModel::forgetAll);
	}
}
