#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>

#include "ComputerItemDelegate.h"
#include "ComputerListModel.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringWidget.h"
#include "FeatureManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"

ComputerMonitoringWidget::ComputerMonitoringWidget(QWidget* parent) :
	FlexibleListView(parent),
	m_mousePressAndHoldTimer(new QTimer(this)),
	m_featureMenu(new QMenu(this)),
	m_relayoutTimer(new QTimer(this))
{
	setContextMenuPolicy(Qt::CustomContextMenu);
	setAcceptDrops(true);
	setDragEnabled(true);
	setDragDropMode(QAbstractItemView::DropOnly);
	setDefaultDropAction(Qt::MoveAction);
	setSelectionMode(QAbstractItemView::ExtendedSelection);
	setFlow(QListView::LeftToRight);
	setWrapping(true);
	setResizeMode(QListView::Adjust);
	setSpacing(TalvoCore::config().computerMonitoringThumbnailSpacing());
	setViewMode(QListView::IconMode);
	setUniformItemSizes(true);
	setSelectionRectVisible(true);

	const auto fullLengthLabels =
		TalvoCore::config().computerMonitoringGridSizingMode() == ComputerListModel::GridSizingMode::FullLengthLabels;
	setTextElideMode(fullLengthLabels ? Qt::ElideNone : Qt::ElideRight);
	setItemDelegate(new ComputerItemDelegate(fullLengthLabels, this));

	setUidRole(ComputerListModel::UidRole);

	connect(this, &QListView::doubleClicked, this, &ComputerMonitoringWidget::runDoubleClickFeature);
	connect(this, &QWidget::customContextMenuRequested, this,
			[this](QPoint pos) { showContextMenu(viewport()->mapToGlobal(pos)); });

	// named, so that a test can tell when a hold has been judged
	m_mousePressAndHoldTimer->setObjectName(QStringLiteral("mousePressAndHoldTimer"));
	m_mousePressAndHoldTimer->setInterval(MousePressAndHoldTimeout);
	m_mousePressAndHoldTimer->setSingleShot(true);
	connect(m_mousePressAndHoldTimer, &QTimer::timeout, this, &ComputerMonitoringWidget::startComputerZoom);

	m_relayoutTimer->setInterval(RelayoutTimeout);
	m_relayoutTimer->setSingleShot(true);
	connect(m_relayoutTimer, &QTimer::timeout, this, &ComputerMonitoringWidget::doItemsLayout);

	initializeView(this);

	// size changes of many rows come in bursts: one relayout for them all
	connect(dataModel(), &QAbstractItemModel::dataChanged, this,
			[this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
				if (roles.contains(Qt::SizeHintRole))
				{
					m_relayoutTimer->start();
				}
			});

	setModel(dataModel());
}



ComputerControlInterfaceList ComputerMonitoringWidget::selectedComputerControlInterfaces() const
{
	ComputerControlInterfaceList computers;
	if (selectionModel() == nullptr)
	{
		return computers;
	}
	for (const auto& index : selectionModel()->selectedIndexes())
	{
		computers.append(index.data(ComputerListModel::ControlInterfaceRole).value<ComputerControlInterface::Pointer>());
	}
	return computers;
}



void ComputerMonitoringWidget::alignComputers()
{
	alignToGrid();
}



void ComputerMonitoringWidget::setColors(const QColor& backgroundColor, const QColor& textColor)
{
	const auto dark = TalvoCore::useDarkMode();
	auto pal = palette();
	pal.setBrush(QPalette::All, QPalette::Base, QBrush(dark ? textColor : backgroundColor, Qt::SolidPattern));
	pal.setBrush(QPalette::All, QPalette::Text, QBrush(dark ? backgroundColor : textColor, Qt::SolidPattern));
	setPalette(pal);
}



QJsonArray ComputerMonitoringWidget::savePositions()
{
	return FlexibleListView::savePositions();
}



bool ComputerMonitoringWidget::useCustomComputerPositions()
{
	return flexible();
}



void ComputerMonitoringWidget::loadPositions(const QJsonArray& positions)
{
	FlexibleListView::loadPositions(positions);
}



void ComputerMonitoringWidget::setUseCustomComputerPositions(bool enabled)
{
	setFlexible(enabled);
	initiateIconSizeAutoAdjust();
}



void ComputerMonitoringWidget::setIconSize(const QSize& size)
{
	QAbstractItemView::setIconSize(size);
}



bool ComputerMonitoringWidget::performIconSizeAutoAdjust()
{
	if (isVisible() == false)
	{
		iconSizeAutoAdjustTimer().start();
		return false;
	}

	if (ComputerMonitoringView::performIconSizeAutoAdjust() == false)
	{
		return false;
	}

	m_iconSizeAutoAdjustRunning = true;
	auto size = iconSize().width();

	const auto scrollBarVisible = [this]() {
		return verticalScrollBar()->isVisible() || horizontalScrollBar()->isVisible();
	};

	for (;;)
	{
		setComputerScreenSize(size);
		QCoreApplication::processEvents();
		if (scrollBarVisible() || size > MaximumComputerScreenSize - 1)
		{
			break;
		}
		size += AutoAdjustGrowStep;
	}

	while (scrollBarVisible() && size > MinimumComputerScreenSize)
	{
		const auto step = std::clamp(std::max(horizontalScrollBar()->maximum(), verticalScrollBar()->maximum()) /
										 AutoAdjustShrinkDivisor,
									 AutoAdjustMinimumShrinkStep,
									 std::max(AutoAdjustMinimumShrinkStep, size / AutoAdjustShrinkLimitDivisor));
		size -= step;
		setComputerScreenSize(size);
		QCoreApplication::processEvents();
	}

	Q_EMIT computerScreenSizeAdjusted(size);
	m_iconSizeAutoAdjustRunning = false;
	return true;
}



void ComputerMonitoringWidget::populateFeatureMenu(const ComputerControlInterfaceList& computerControlInterfaces)
{
	m_featureMenu->clear();

	auto& featureManager = TalvoCore::featureManager();
	Plugin::Uid previousPluginUid;
	for (const auto& feature : master()->features())
	{
		if (feature.testFlag(Feature::Flag::Meta))
		{
			continue;
		}

		const auto pluginUid = featureManager.pluginUid(feature.uid());
		if (previousPluginUid.isNull() == false && pluginUid != previousPluginUid &&
			feature.testFlag(Feature::Flag::Mode) == false)
		{
			m_featureMenu->addSeparator();
		}
		previousPluginUid = pluginUid;

		const QIcon icon(feature.iconUrl());
		if (feature.displayNameActive().isEmpty() == false &&
			isFeatureOrRelatedFeatureActive(computerControlInterfaces, feature.uid()))
		{
			m_featureMenu->addAction(icon, feature.displayNameActive(), this, [this, feature]() { runFeature(feature); });
			continue;
		}

		const auto subFeatures = master()->childFeatures(feature.uid());
		if (subFeatures.isEmpty())
		{
			m_featureMenu->addAction(icon, feature.displayName(), this, [this, feature]() { runFeature(feature); });
			continue;
		}

		auto* menu = m_featureMenu->addMenu(icon, feature.displayName());
		for (const auto& subFeature : subFeatures)
		{
			auto* action = menu->addAction(QIcon(subFeature.iconUrl()), subFeature.displayName(), this,
										   [this, subFeature]() { runFeature(subFeature); });
			action->setShortcut(subFeature.shortcut());
		}
	}
}



void ComputerMonitoringWidget::showContextMenu(QPoint globalPos)
{
	populateFeatureMenu(selectedComputerControlInterfaces());
	m_featureMenu->exec(globalPos);
}



void ComputerMonitoringWidget::runDoubleClickFeature(const QModelIndex& index)
{
	const auto& feature = TalvoCore::featureManager().feature(TalvoCore::config().computerDoubleClickFeature());
	if (index.isValid() && feature.flags() != Feature::Flags())
	{
		selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
		runFeature(feature);
	}
}



void ComputerMonitoringWidget::resizeEvent(QResizeEvent* event)
{
	FlexibleListView::resizeEvent(event);

	if (m_iconSizeAutoAdjustRunning == false)
	{
		initiateIconSizeAutoAdjust();
	}
}



void ComputerMonitoringWidget::showEvent(QShowEvent* event)
{
	if (event->spontaneous() == false)
	{
		initiateIconSizeAutoAdjust();
	}

	FlexibleListView::showEvent(event);
}



void ComputerMonitoringWidget::wheelEvent(QWheelEvent* event)
{
	if (m_ignoreWheelEvent || event->modifiers().testFlag(Qt::ControlModifier) == false)
	{
		FlexibleListView::wheelEvent(event);
		return;
	}

	setComputerScreenSize(iconSize().width() + event->angleDelta().y() / WheelDeltaDivisor);
	Q_EMIT computerScreenSizeAdjusted(computerScreenSize());
	event->accept();
}



void ComputerMonitoringWidget::mousePressEvent(QMouseEvent* event)
{
	if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
		m_computerZoomActive == false)
	{
		m_mousePressAndHoldTimer->start();
	}

	FlexibleListView::mousePressEvent(event);
}



void ComputerMonitoringWidget::mouseMoveEvent(QMouseEvent* event)
{
	m_mousePressAndHoldTimer->stop();

	if (m_ignoredMouseMoveEvents > 0)
	{
		--m_ignoredMouseMoveEvents;
		event->accept();
		return;
	}

	if (m_computerZoomActive)
	{
		stopComputerZoom();
	}

	FlexibleListView::mouseMoveEvent(event);
}



void ComputerMonitoringWidget::mouseReleaseEvent(QMouseEvent* event)
{
	m_mousePressAndHoldTimer->stop();

	if (m_computerZoomActive)
	{
		stopComputerZoom();
	}

	FlexibleListView::mouseReleaseEvent(event);
}



void ComputerMonitoringWidget::startComputerZoom()
{
	m_mousePressAndHoldTimer->stop();

	const auto selected = selectedComputerControlInterfaces();
	if (m_computerZoomActive || selected.size() != 1 || selected.first().isNull() ||
		selected.first()->state() != ComputerControlInterface::State::Connected ||
		selected.first()->hasValidFramebuffer() == false)
	{
		return;
	}

	m_computerZoomActive = true;
	m_ignoredMouseMoveEvents = IgnoredMouseMovesAfterZoom;

	if (m_computerZoomWidget)
	{
		m_computerZoomWidget->close();
		delete m_computerZoomWidget;
	}

	m_computerZoomWidget = new ComputerZoomWidget(selected.first());
	connect(m_computerZoomWidget, &ComputerZoomWidget::keypressInComputerZoomWidget, this,
			[this]() { m_ignoredMouseMoveEvents = IgnoredMouseMovesAfterZoom; });
}



void ComputerMonitoringWidget::stopComputerZoom()
{
	m_computerZoomActive = false;
	m_ignoredMouseMoveEvents = 0;

	if (m_computerZoomWidget)
	{
		m_computerZoomWidget->disconnect(this);
		m_computerZoomWidget->close();
		delete m_computerZoomWidget;
	}
}
