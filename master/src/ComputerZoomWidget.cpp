#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>

#include "ComputerZoomWidget.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "VncViewWidget.h"

ComputerZoomWidget::ComputerZoomWidget(const ComputerControlInterface::Pointer& computerControlInterface) :
	QWidget(nullptr),
	m_computerControlInterface(computerControlInterface),
	m_view(new VncViewWidget(computerControlInterface, {}, this))
{
	QGuiApplication::setOverrideCursor(Qt::BlankCursor);
	m_overrideCursorSet = true;

	auto* master = TalvoCore::instance() ? TalvoCore::instance()->findChild<TalvoMasterInterface*>() : nullptr;
	auto* dialogParent = master ? master->dialogParent() : nullptr;
	if (TalvoCore::config().showFeatureWindowsOnSameScreen() && dialogParent)
	{
		move(dialogParent->x(), dialogParent->y());
	}
	else
	{
		move(0, 0);
	}

	updateComputerZoomWidgetTitle();
	connect(m_computerControlInterface.data(), &ComputerControlInterface::userChanged, this,
			&ComputerZoomWidget::updateComputerZoomWidgetTitle);

	// the remote view plugin brings this image; without it the window has none
	if (QFile::exists(QLatin1String(IconResource)))
	{
		setWindowIcon(QIcon(QLatin1String(IconResource)));
	}

	setAttribute(Qt::WA_DeleteOnClose, true);

	m_view->move(0, 0);
	m_view->installEventFilter(this);
	connect(m_view, &VncViewWidget::sizeHintChanged, this, &ComputerZoomWidget::updateSize);

	setWindowState(Qt::WindowMaximized);
	TalvoCore::platform().core().bringWindowToFront(this, false);
	show();
}



// the cursor comes back on closing only: whoever deletes the window closes it first
ComputerZoomWidget::~ComputerZoomWidget() = default;



bool ComputerZoomWidget::eventFilter(QObject* watched, QEvent* event)
{
	if (event->type() != QEvent::KeyPress)
	{
		return QWidget::eventFilter(watched, event);
	}

	Q_EMIT keypressInComputerZoomWidget();

	const auto key = static_cast<QKeyEvent*>(event)->key();
	const auto& screens = m_computerControlInterface->screens();
	const auto count = int(screens.size());
	if (count < 2 || (key != Qt::Key_Tab && key != Qt::Key_Backtab))
	{
		return false;
	}

	if (key == Qt::Key_Tab)
	{
		m_currentScreen = m_currentScreen + 1 >= count ? AllScreens : m_currentScreen + 1;
	}
	else if (m_currentScreen == AllScreens)
	{
		m_currentScreen = count - 1;
	}
	else
	{
		m_currentScreen = m_currentScreen <= 0 ? AllScreens : m_currentScreen - 1;
	}

	showNormal();
	m_view->setViewport(m_currentScreen == AllScreens ? QRect() : screens[m_currentScreen].geometry);
	setWindowState(Qt::WindowMaximized);

	return true;
}



void ComputerZoomWidget::resizeEvent(QResizeEvent* event)
{
	m_view->resize(size());
	QWidget::resizeEvent(event);
}



void ComputerZoomWidget::closeEvent(QCloseEvent* event)
{
	m_view->setViewport({});
	if (m_overrideCursorSet)
	{
		QGuiApplication::restoreOverrideCursor();
		m_overrideCursorSet = false;
	}

	QWidget::closeEvent(event);
}



void ComputerZoomWidget::updateComputerZoomWidgetTitle()
{
	auto user = m_computerControlInterface->userFullName();
	if (user.isEmpty())
	{
		user = TalvoCore::stripDomain(m_computerControlInterface->userLoginName());
	}

	const auto computerName = m_computerControlInterface->computerName();
	setWindowTitle(user.isEmpty() ? QStringLiteral("%1 - Lumeno").arg(computerName)
								  : QStringLiteral("%1 - %2 - Lumeno").arg(user, computerName));
}



void ComputerZoomWidget::updateSize()
{
	if (windowState().testFlag(Qt::WindowFullScreen))
	{
		return;
	}

	const auto hint = m_view->sizeHint();
	if (hint.width() >= 1 && hint.height() >= 1)
	{
		resize(hint);
	}
}
