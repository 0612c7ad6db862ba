// The tool bar that slides over the top edge of a remote screen window: connection state, screen
// selection, key shortcuts, view-only toggle, screenshot, full screen and exit.
#pragma once

#include <QTimeLine>
#include <QWidget>

class QActionGroup;
class QMenu;
class RemoteScreenWidget;
class ToolButton;

class RemoteScreenWidgetToolBar : public QWidget
{
	Q_OBJECT
public:
	static constexpr int SlideDuration = 300;
	static constexpr int DisappearDelay = 500;
	static constexpr int FontPointSize = 10;
	static constexpr double BackgroundOpacity = 0.8;

	RemoteScreenWidgetToolBar(RemoteScreenWidget* parent, bool viewOnly, bool showViewOnlyToggleButton);

	void appear();
	void disappear();
	void updateControls(bool viewOnly);
	void updateConnectionState();
	void updateScreens();

	// The text the bar shows for the connection.
	QString connectionText() const;

protected:
	void leaveEvent(QEvent* event) override;
	void paintEvent(QPaintEvent* event) override;

private:
	void updatePosition();
	void redeliverPointer();
	void checkScreenAction(int newScreen);

	RemoteScreenWidget* m_parent;
	QTimeLine m_showHideTimeLine;
	ToolButton* m_viewOnlyButton{nullptr};
	ToolButton* m_selectScreenButton;
	ToolButton* m_sendShortcutButton;
	ToolButton* m_screenshotButton;
	ToolButton* m_fullScreenButton;
	ToolButton* m_exitButton;
	QActionGroup* m_screenSelectActions;

};
