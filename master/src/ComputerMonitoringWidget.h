// The grid of live computer thumbnails: runs features from its context menu and on double-click,
// changes the thumbnail size with Ctrl and the wheel, and finds the largest size without scroll bars.
#pragma once

#include <QMenu>
#include <QTimer>

#include "ComputerMonitoringView.h"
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

	void setIgnoreWheelEvent(bool enabled)
	{
		m_ignoreWheelEvent = enabled;
	}

	QMenu* featureMenu() const
	{
		return m_featureMenu;
	}

	void populateFeatureMenu(const ComputerControlInterfaceList& computerControlInterfaces);

Q_SIGNALS:
	void computerScreenSizeAdjusted(int size);

protected:
	void showContextMenu(QPoint globalPos);
	void runDoubleClickFeature(const QModelIndex& index);

	void resizeEvent(QResizeEvent* event) override;
	void showEvent(QShowEvent* event) override;
	void wheelEvent(QWheelEvent* event) override;

private:
	QMenu* m_featureMenu;
	bool m_ignoreWheelEvent{false};
	bool m_iconSizeAutoAdjustRunning{false};
	QTimer* m_relayoutTimer;

};
