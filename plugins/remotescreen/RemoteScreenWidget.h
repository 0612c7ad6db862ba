// The top-level window in which one computer's screen is watched or controlled, with its sliding tool bar.
// It deletes itself when closed.
#pragma once

#include <QWidget>

#include "ComputerControlInterface.h"

class RemoteScreenWidgetToolBar;
class VncViewWidget;

class RemoteScreenWidget : public QWidget
{
	Q_OBJECT
public:
	static constexpr int AppearDelay = 500;

	RemoteScreenWidget(const ComputerControlInterface::Pointer& computerControlInterface, bool viewOnly,
					   bool showViewOnlyToggleButton);
	~RemoteScreenWidget() override;

	void setViewOnly(bool viewOnly);
	void toggleFullScreen(bool enabled);
	void takeScreenshot();
	void updateSize();
	void updateRemoteScreenTitle();

	VncViewWidget* vncView() const
	{
		return m_vncView;
	}

	const ComputerControlInterface::Pointer& computerControlInterface() const
	{
		return m_computerControlInterface;
	}

	// The mode the window is in; its view is also view-only for a while whenever it loses the focus.
	bool isViewOnly() const
	{
		return m_viewOnly;
	}

	RemoteScreenWidgetToolBar* toolBar() const
	{
		return m_toolBar;
	}

	int currentScreen() const
	{
		return m_currentScreen;
	}

	// The part of the framebuffer that shows the screen of the list, shifted so that the smallest
	// coordinates of all screens become 0.
	static QRect screenRect(const ComputerControlInterface::ScreenList& screens, int index);

Q_SIGNALS:
	void screenChangedInRemoteScreenWidget(int newScreen);

protected:
	bool eventFilter(QObject* object, QEvent* event) override;
	void enterEvent(QEnterEvent* event) override;
	void leaveEvent(QEvent* event) override;
	void resizeEvent(QResizeEvent* event) override;

private:
	bool isConnected() const;
	void stepScreen(bool forward);

	ComputerControlInterface::Pointer m_computerControlInterface;
	VncViewWidget* m_vncView;
	RemoteScreenWidgetToolBar* m_toolBar;
	int m_currentScreen{-1};
	bool m_viewOnly{true};
	// whether the view got the press of the Escape key whose release comes next
	bool m_escapePressed{false};

};
