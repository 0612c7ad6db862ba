#include <QSplitter>

#include "ComputerControlListModel.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringWidget.h"
#include "SlideshowModel.h"
#include "SlideshowPanel.h"
#include "TalvoCore.h"
#include "UserConfig.h"

#include "ui_SlideshowPanel.h"

SlideshowPanel::SlideshowPanel(UserConfig& config, ComputerMonitoringWidget* mainMonitoringWidget, QWidget* parent) :
	QWidget(parent),
	m_ui(std::make_unique<Ui::SlideshowPanel>()),
	m_config(config),
	m_model(new SlideshowModel(mainMonitoringWidget->dataModel(), this))
{
	m_ui->setupUi(this);

	auto* view = m_ui->monitoringWidget;
	view->setAutoAdjustComputerScreenSize(false);
	view->setUseCustomComputerPositions(false);
	view->setAcceptDrops(false);
	view->setDragEnabled(false);
	view->setIgnoreWheelEvent(true);
	view->setSelectionMode(QAbstractItemView::SingleSelection);
	view->setModel(m_model);

	if (TalvoCore::useDarkMode())
	{
		QIcon startStopIcon;
		startStopIcon.addFile(QStringLiteral(":/core/media-playback-start-dark.png"), {}, QIcon::Normal, QIcon::Off);
		startStopIcon.addFile(QStringLiteral(":/core/media-playback-pause-dark.png"), {}, QIcon::Normal, QIcon::On);
		m_ui->startStopButton->setIcon(startStopIcon);
		m_ui->showPreviousButton->setIcon(QIcon(QStringLiteral(":/core/go-previous-dark.png")));
		m_ui->showNextButton->setIcon(QIcon(QStringLiteral(":/core/go-next-dark.png")));
		m_ui->viewInSeparateWindowButton->setIcon(QIcon(QStringLiteral(":/core/view-fullscreen-dark.png")));
	}

	connect(m_ui->startStopButton, &QToolButton::toggled, this, &SlideshowPanel::updateDuration);
	connect(m_ui->durationSlider, &QSlider::valueChanged, this, &SlideshowPanel::updateDuration);
	connect(m_ui->showPreviousButton, &QToolButton::clicked, m_model, &SlideshowModel::showPrevious);
	connect(m_ui->showNextButton, &QToolButton::clicked, m_model, &SlideshowModel::showNext);
	connect(m_ui->viewInSeparateWindowButton, &QToolButton::toggled, this, &SlideshowPanel::toggleSeparateWindow);

	// the embedded view follows the thumbnail size as every monitoring view does; the panel's own
	// size is applied after it
	if (auto* listModel = qobject_cast<ComputerControlListModel*>(mainMonitoringWidget->dataModel()->sourceModel()))
	{
		connect(listModel, &ComputerControlListModel::computerScreenSizeChanged, this, &SlideshowPanel::updateIconSize);
	}

	// the slider keeps a stored value within its range
	m_ui->durationSlider->setValue(m_config.slideshowDuration());
	updateDuration();
}



SlideshowPanel::~SlideshowPanel() = default;



ComputerMonitoringWidget* SlideshowPanel::monitoringWidget() const
{
	return m_ui->monitoringWidget;
}



void SlideshowPanel::updateDuration()
{
	const auto duration = m_ui->durationSlider->value();
	m_model->setRunning(m_ui->startStopButton->isChecked(), duration);
	m_config.setSlideshowDuration(duration);
	m_ui->durationLabel->setText(QStringLiteral("%1 s").arg(duration / MillisecondsPerSecond));
}



void SlideshowPanel::toggleSeparateWindow(bool checked)
{
	if (checked)
	{
		m_originalParent = parentWidget();
		auto* splitter = qobject_cast<QSplitter*>(m_originalParent.data());
		m_originalIndex = splitter ? splitter->indexOf(this) : -1;
		setParent(nullptr);
		setWindowTitle(tr("Lumeno – Slideshow"));
		showMaximized();
	}
	else if (m_originalParent)
	{
		// back in its place beside the spotlight, not behind it
		if (auto* splitter = qobject_cast<QSplitter*>(m_originalParent.data()); splitter && m_originalIndex >= 0)
		{
			splitter->insertWidget(m_originalIndex, this);
		}
		else
		{
			setParent(m_originalParent);
		}
		m_originalParent = nullptr;
		m_originalIndex = -1;
		show();
	}
}



void SlideshowPanel::updateIconSize()
{
	auto* view = m_ui->monitoringWidget;
	view->setIconSize(view->singleComputerIconSize(IconSizeMargin));
	m_model->setIconSize(view->iconSize());
}



void SlideshowPanel::resizeEvent(QResizeEvent* event)
{
	updateIconSize();
	QWidget::resizeEvent(event);
}
