#include <QEvent>
#include <QIcon>

#include "DemoClient.h"
#include "LockWidget.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"
#include "VncViewWidget.h"


DemoClient::DemoClient(const QString& host, int port, bool fullScreen, QRect viewport, bool belowConsole,
					   QObject* parent) :
	QObject(parent),
	m_computerControlInterface(ComputerControlInterface::Pointer::create(Computer({}, host, host), port))
{
	if (fullScreen)
	{
		m_toplevel = new LockWidget(LockWidget::NoPainting);
	}
	else
	{
		m_toplevel = new QWidget;
		m_toplevel->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
								   Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
		m_toplevel->move(0, 0);
	}

	m_toplevel->setWindowTitle(tr("Lumeno Demo"));
	m_toplevel->setWindowIcon(QPixmap(QStringLiteral(":/core/icon64.png")));
	// closing only hides the window: the demonstration ends at the console's word
	m_toplevel->setAttribute(Qt::WA_DeleteOnClose, false);
	m_toplevel->installEventFilter(this);

	m_vncView = new VncViewWidget(m_computerControlInterface, viewport, m_toplevel);
	// a viewer watches; the demo server drops any input anyway
	m_vncView->setViewOnly(true);

	connect(m_toplevel, &QObject::destroyed, this, &DemoClient::toplevelDestroyed);
	connect(m_vncView, &VncViewWidget::sizeHintChanged, this, &DemoClient::resizeToplevel);

	// without a window manager nothing would ever raise the console again over a window in front of it
	const auto stayBelow = belowConsole && fullScreen == false;
	if (fullScreen == false)
	{
		m_toplevel->setAttribute(Qt::WA_ShowWithoutActivating, stayBelow);
		m_toplevel->show();
		if (stayBelow)
		{
			m_toplevel->lower();
		}
	}

	resizeToplevel();

	auto& core = TalvoCore::platform().core();
	if (stayBelow == false)
	{
		core.bringWindowToFront(m_toplevel, fullScreen);
	}
	core.suspendScreenSaver();
}



DemoClient::~DemoClient()
{
	TalvoCore::platform().core().resumeScreenSaver();

	if (m_toplevel)
	{
		m_toplevel->disconnect(this);
		delete m_toplevel;
	}

	m_computerControlInterface.clear();
}



bool DemoClient::eventFilter(QObject* object, QEvent* event)
{
	if (object == m_toplevel && event->type() == QEvent::Resize && m_vncView)
	{
		m_vncView->setFixedSize(m_toplevel->size());
		return true;
	}

	return QObject::eventFilter(object, event);
}



void DemoClient::resizeToplevel()
{
	if (m_toplevel == nullptr || m_vncView == nullptr)
	{
		return;
	}

	if (m_toplevel->windowState() & Qt::WindowFullScreen)
	{
		m_vncView->setFixedSize(m_toplevel->size());
	}
	else
	{
		m_toplevel->resize(m_vncView->sizeHint());
	}
}



void DemoClient::toplevelDestroyed(QObject* object)
{
	if (object == m_toplevel)
	{
		m_toplevel = nullptr;
		m_vncView = nullptr;
	}
	deleteLater();
}
