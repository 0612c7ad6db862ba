#include <QKeyEvent>
#include <QTimer>

#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "RemoteScreenWidget.h"
#include "RemoteScreenWidgetToolBar.h"
#include "Screenshot.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "VncConnection.h"
#include "VncViewWidget.h"


RemoteScreenWidget::RemoteScreenWidget(const ComputerControlInterface::Pointer& computerControlInterface, bool viewOnly,
									   bool showViewOnlyToggleButton) :
	QWidget(nullptr),
	m_computerControlInterface(computerControlInterface),
	m_vncView(new VncViewWidget(computerControlInterface, {}, this)),
	m_toolBar(new RemoteScreenWidgetToolBar(this, viewOnly, showViewOnlyToggleButton))
{
	QPoint position(0, 0);
	if (TalvoCore::config().showFeatureWindowsOnSameScreen())
	{
		auto* master = TalvoCore::instance()->findChild<TalvoMasterInterface*>();
		if (master && master->dialogParent())
		{
			position = master->dialogParent()->window()->pos();
		}
	}
	move(position);

	updateRemoteScreenTitle();
	connect(m_computerControlInterface.data(), &ComputerControlInterface::userChanged,
			this, &RemoteScreenWidget::updateRemoteScreenTitle);

	setWindowIcon(QIcon(QStringLiteral(":/remotescreen/kmag.png")));
	setAttribute(Qt::WA_DeleteOnClose, true);

	m_vncView->move(0, 0);
	m_vncView->installEventFilter(this);

	connect(m_vncView, &VncViewWidget::mouseAtBorder, m_toolBar, &RemoteScreenWidgetToolBar::appear);
	connect(m_vncView, &VncViewWidget::sizeHintChanged, this, &RemoteScreenWidget::updateSize);

	showMaximized();
	TalvoCore::platform().core().bringWindowToFront(this, false);
	showNormal();

	updateSize();
	setViewOnly(viewOnly);
}



RemoteScreenWidget::~RemoteScreenWidget()
{
	// the view goes before the tool bar, which watches its connection
	delete m_vncView;
	m_vncView = nullptr;
}



void RemoteScreenWidget::setViewOnly(bool viewOnly)
{
	m_viewOnly = viewOnly;
	m_vncView->setViewOnly(viewOnly);
	m_toolBar->updateControls(viewOnly);
	m_toolBar->update();
}



void RemoteScreenWidget::toggleFullScreen(bool enabled)
{
	if (enabled)
	{
		setWindowState(windowState() | Qt::WindowFullScreen);
	}
	else
	{
		setWindowState(windowState() & ~Qt::WindowFullScreen);
	}
}



void RemoteScreenWidget::takeScreenshot()
{
	Screenshot().take(m_computerControlInterface);
}



void RemoteScreenWidget::updateSize()
{
	if ((windowState() & Qt::WindowFullScreen) == 0)
	{
		resize(m_vncView->sizeHint());
	}
}



void RemoteScreenWidget::updateRemoteScreenTitle()
{
	auto userName = m_computerControlInterface->userFullName();
	if (userName.isEmpty())
	{
		userName = TalvoCore::stripDomain(m_computerControlInterface->userLoginName());
	}

	if (userName.isEmpty())
	{
		setWindowTitle(tr("%1 - Lumeno Remote Screen").arg(m_computerControlInterface->computerName()));
	}
	else
	{
		setWindowTitle(tr("%1 - %2 - Lumeno Remote Screen").arg(userName, m_computerControlInterface->computerName()));
	}
}



QRect RemoteScreenWidget::screenRect(const ComputerControlInterface::ScreenList& screens, int index)
{
	if (index < 0 || index >= screens.size())
	{
		return {};
	}

	int minX = 0;
	int minY = 0;
	for (const auto& screen : screens)
	{
		minX = qMin(minX, screen.geometry.x());
		minY = qMin(minY, screen.geometry.y());
	}

	return screens.at(index).geometry.translated(-minX, -minY);
}



bool RemoteScreenWidget::eventFilter(QObject* object, QEvent* event)
{
	if (object == m_vncView)
	{
		const auto* keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
								   ? static_cast<QKeyEvent*>(event) : nullptr;
		if (keyEvent && keyEvent->key() == Qt::Key_Escape)
		{
			if (event->type() == QEvent::KeyPress)
			{
				m_escapePressed = true;
			}
			else if (m_escapePressed == false)
			{
				// its press went elsewhere, such as to the tool bar's pop-up menu that it closed: the key
				// was not the computer's, nor the window's
				return true;
			}
			else
			{
				m_escapePressed = keyEvent->isAutoRepeat();
				if (isConnected() == false)
				{
					close();
					return true;
				}
			}
		}

		if (event->type() == QEvent::FocusOut)
		{
			// a key held while the focus went is released elsewhere
			m_escapePressed = false;
			m_toolBar->disappear();
		}
		else if (event->type() == QEvent::KeyPress && m_vncView->viewOnly() &&
				 m_computerControlInterface->screens().size() > 1)
		{
			const auto key = static_cast<QKeyEvent*>(event)->key();
			if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
			{
				stepScreen(key == Qt::Key_Tab);
				return true;
			}
		}
	}

	return QWidget::eventFilter(object, event);
}



void RemoteScreenWidget::enterEvent(QEnterEvent* event)
{
	m_toolBar->disappear();

	QWidget::enterEvent(event);
}



void RemoteScreenWidget::leaveEvent(QEvent* event)
{
	QTimer::singleShot(AppearDelay, this, [this]() {
		if (underMouse() == false && window()->isActiveWindow())
		{
			m_toolBar->appear();
		}
	});

	QWidget::leaveEvent(event);
}



void RemoteScreenWidget::resizeEvent(QResizeEvent* event)
{
	m_vncView->setFixedSize(size());
	m_toolBar->setFixedSize(width(), m_toolBar->height());

	QWidget::resizeEvent(event);
}



bool RemoteScreenWidget::isConnected() const
{
	const auto* connection = m_vncView->connection();
	return connection && connection->state() == VncConnection::State::Connected && connection->isRunning();
}



void RemoteScreenWidget::stepScreen(bool forward)
{
	const auto& screens = m_computerControlInterface->screens();
	const auto last = int(screens.size()) - 1;

	if (forward)
	{
		m_currentScreen = m_currentScreen >= last ? -1 : m_currentScreen + 1;
	}
	else if (m_currentScreen == -1)
	{
		m_currentScreen = last;
	}
	else if (m_currentScreen <= 0)
	{
		m_currentScreen = -1;
	}
	else
	{
		--m_currentScreen;
	}

	m_vncView->setViewport(screenRect(screens, m_currentScreen));

	Q_EMIT screenChangedInRemoteScreenWidget(m_currentScreen);
}
