// The grid of live computer thumbnails: runs features from its context menu and on double-click,
// changes the thumbnail size with Ctrl and the wheel, and finds the largest size without scroll bars.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "ComputerMonitoringView.h"
#include "ComputerZoomWidget.h"
#include "FlexibleListView.h"

class ComputerMonitoringWidget : public FlexibleListView, public ComputerMonitoringView
{
	Q_OBJECT
public:
	static constexpr int RelayoutTimeout = 250;
	// one standard wheel notch of 120 changes the width by 15 pixels
	static constexpr int WheelDeltaDivisor = 8;
	static constexpr int AutoAdjustGrowStep = 20;
	static constexpr int AutoAdjustShrinkDivisor = 5;
	static constexpr int AutoAdjustShrinkLimitDivisor = 10;
	static constexpr int AutoAdjustMinimumShrinkStep = 5;
	// holding the button this long on a thumbnail zooms into it
	static constexpr int MousePressAndHoldTimeout = 500;
	// the zoom window's appearance moves the pointer a little: these moves do not end it
	static constexpr int IgnoredMouseMovesAfterZoom = 3;

	explicit ComputerMonitoringWidget(QWidget* parent = nullptr);

	ComputerControlInterfaceList selectedComputerControlInterfaces() const override;
	void alignComputers() override;
	void setColors(const QColor& backgroundColor, const QColor& textColor) override;
	QJsonArray savePositions() override;
	bool useCustomComputerPositions() override;
	void loadPositions(const QJsonArray& positions) override;
	void setUseCustomComputerPositions(bool enabled) override;
	void setIconSize(const QSize& size) override;
	bool performIconSizeAutoAdjust() override;

	// The icon size at which one computer fills the view, its name below, the spacing and the margin around.
	QSize singleComputerIconSize(int margin) const
	{
		return {width() - 2 * spacing() - margin, height() - fontMetrics().height() - 2 * spacing() - margin};
	}

	void setIgnoreWheelEvent(bool enabled)
	{
		m_ignoreWheelEvent = enabled;
	}

	QMenu* featureMenu() const
	{
		return m_featureMenu;
	}

	void populateFeatureMenu(const ComputerControlInterfaceList& computerControlInterfaces);

	ComputerZoomWidget* computerZoomWidget() const
	{
		return m_computerZoomWidget;
	}

Q_SIGNALS:
	void computerScreenSizeAdjusted(int size);

protected:
	void showContextMenu(QPoint globalPos);
	void runDoubleClickFeature(const QModelIndex& index);

	void resizeEvent(QResizeEvent* event) override;
	void showEvent(QShowEvent* event) override;
	void wheelEvent(QWheelEvent* event) override;
	void mousePressEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;

private:
	void startComputerZoom();
	void stopComputerZoom();

	QTimer* m_mousePressAndHoldTimer;
	QMenu* m_featureMenu;
	bool m_computerZoomActive{false};
	bool m_ignoreWheelEvent{false};
	bool m_iconSizeAutoAdjustRunning{false};
	int m_ignoredMouseMoveEvents{0};
	QPointer<ComputerZoomWidget> m_computerZoomWidget;
	QTimer* m_relayoutTimer;

};
