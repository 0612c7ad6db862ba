// A viewer's window on the demonstration: full screen over a lock window that also locks the local input,
// or an ordinary window without a close button. It connects to the demo server with this process's token.
// On the computer where the teacher's console runs, the window opens below the other windows and takes
// no focus, so that it never hides the console's tool bar with its "Stop demo" button.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include "ComputerControlInterface.h"

class QWidget;
class VncViewWidget;

class DemoClient : public QObject
{
	Q_OBJECT
public:
	DemoClient(const QString& host, int port, bool fullScreen, QRect viewport, bool belowConsole = false,
			   QObject* parent = nullptr);
	~DemoClient() override;

	QWidget* toplevel() const
	{
		return m_toplevel;
	}

	const ComputerControlInterface::Pointer& computerControlInterface() const
	{
		return m_computerControlInterface;
	}

protected:
	bool eventFilter(QObject* object, QEvent* event) override;

private:
	void resizeToplevel();
	void toplevelDestroyed(QObject* object);

	ComputerControlInterface::Pointer m_computerControlInterface;
	QPointer<QWidget> m_toplevel;
	VncViewWidget* m_vncView{nullptr};

};
