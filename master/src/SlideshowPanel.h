// The slideshow panel: the monitored computers' screens one at a time, large, changing to the next
// connected computer after the chosen duration; it can be detached into a maximised window.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class ComputerMonitoringWidget;
class SlideshowModel;
class UserConfig;

namespace Ui {
class SlideshowPanel;
}

class SlideshowPanel : public QWidget
{
	Q_OBJECT
public:
	// the room the item leaves around the image inside the embedded view
	static constexpr int IconSizeMargin = 10;
	static constexpr int MillisecondsPerSecond = 1000;

	SlideshowPanel(UserConfig& config, ComputerMonitoringWidget* mainMonitoringWidget, QWidget* parent = nullptr);
	~SlideshowPanel() override;

	SlideshowModel* model() const
	{
		return m_model;
	}

	ComputerMonitoringWidget* monitoringWidget() const;

public Q_SLOTS:
	void updateDuration();
	void toggleSeparateWindow(bool checked);
	void updateIconSize();

protected:
	void resizeEvent(QResizeEvent* event) override;

private:
	std::unique_ptr<Ui::SlideshowPanel> m_ui;
	UserConfig& m_config;
	SlideshowModel* m_model;
	QPointer<QWidget> m_originalParent;
	int m_originalIndex{-1};

};
