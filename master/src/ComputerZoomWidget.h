// The large live view of one computer that opens while the teacher holds a thumbnail: a maximized
// window of its own, titled with the user and the computer, the console's cursor hidden while it
// is open, and Tab and Shift+Tab stepping through the computer's screens. It deletes itself when closed.
#pragma once

#include <QWidget>

#include "ComputerControlInterface.h"

class VncViewWidget;

class ComputerZoomWidget : public QWidget
{
	Q_OBJECT
public:
	static constexpr auto IconResource = ":/remotescreen/kmag.png";
	// the whole framebuffer rather than one screen
	static constexpr int AllScreens = -1;

	explicit ComputerZoomWidget(const ComputerControlInterface::Pointer& computerControlInterface);
	~ComputerZoomWidget() override;

	VncViewWidget* view() const
	{
		return m_view;
	}

	int currentScreen() const
	{
		return m_currentScreen;
	}

Q_SIGNALS:
	void keypressInComputerZoomWidget();

protected:
	bool eventFilter(QObject* watched, QEvent* event) override;
	void resizeEvent(QResizeEvent* event) override;
	void closeEvent(QCloseEvent* event) override;

private:
	void updateComputerZoomWidgetTitle();
	void updateSize();

	ComputerControlInterface::Pointer m_computerControlInterface;
	int m_currentScreen{AllScreens};
	VncViewWidget* m_view;
	bool m_overrideCursorSet{false};

};
