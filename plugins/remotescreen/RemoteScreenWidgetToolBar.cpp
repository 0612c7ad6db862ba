#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>
#include <QWindow>

#include "RemoteScreenWidget.h"
#include "RemoteScreenWidgetToolBar.h"
#include "ToolButton.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

namespace {

constexpr int LayoutMargin = 1;
constexpr int LayoutSpacing = 1;
constexpr int RightSpacing = 5;

}


RemoteScreenWidgetToolBar::RemoteScreenWidgetToolBar(RemoteScreenWidget* parent, bool viewOnly,
													 bool showViewOnlyToggleButton) :
	QWidget(parent),
	m_parent(parent),
	m_showHideTimeLine(SlideDuration, this)
{
	if (showViewOnlyToggleButton)
	{
		m_viewOnlyButton = new ToolButton(QIcon(QStringLiteral(":/remotescreen/kmag.png")), tr("View only"),
										  tr("Remote control"));
	}
	m_selectScreenButton = new ToolButton(QIcon(QStringLiteral(":/remotescreen/preferences-system-windows-effect-desktopgrid.png")),
										  tr("Select screen"));
	m_sendShortcutButton = new ToolButton(QIcon(QStringLiteral(":/remotescreen/preferences-desktop-keyboard.png")),
										  tr("Send shortcut"));
	m_screenshotButton = new ToolButton(QIcon(QStringLiteral(":/remotescreen/camera-photo.png")), tr("Screenshot"));
	m_fullScreenButton = new ToolButton(QIcon(QStringLiteral(":/core/view-fullscreen.png")), tr("Fullscreen"), tr("Window"));
	m_exitButton = new ToolButton(QIcon(QStringLiteral(":/remotescreen/application-exit.png")), tr("Exit"));
	m_screenSelectActions = new QActionGroup(this);
	m_screenSelectActions->setExclusive(true);

	setAttribute(Qt::WA_NoSystemBackground, true);
	move(0, 0);
	show();

	if (m_viewOnlyButton)
	{
		m_viewOnlyButton->setCheckable(true);
		m_viewOnlyButton->setChecked(viewOnly);
		connect(m_viewOnlyButton, &QAbstractButton::toggled, this, &RemoteScreenWidgetToolBar::updateControls);
		connect(m_viewOnlyButton, &QAbstractButton::toggled, parent, &RemoteScreenWidget::setViewOnly);
	}

	m_fullScreenButton->setCheckable(true);
	m_fullScreenButton->setChecked(false);
	connect(m_fullScreenButton, &QAbstractButton::toggled, parent, &RemoteScreenWidget::toggleFullScreen);
	connect(m_screenshotButton, &QAbstractButton::clicked, parent, &RemoteScreenWidget::takeScreenshot);
	connect(m_exitButton, &QAbstractButton::clicked, parent, &QWidget::close);

	if (auto* connection = parent->vncView()->connection())
	{
		connect(connection, &VncConnection::stateChanged, this, &RemoteScreenWidgetToolBar::updateConnectionState);
	}

	m_selectScreenButton->setMenu(new QMenu(m_selectScreenButton));
	m_selectScreenButton->setPopupMode(QToolButton::InstantPopup);
	m_selectScreenButton->setObjectName(QStringLiteral("screens"));
	updateScreens();

	auto* shortcutMenu = new QMenu(m_sendShortcutButton);
	const std::initializer_list<std::pair<QString, VncView::Shortcut>> shortcuts{
		{tr("Ctrl+Alt+Del"), VncView::Shortcut::KeysCtrlAltDel},
		{tr("Ctrl+Esc"), VncView::Shortcut::KeysCtrlEsc},
		{tr("Alt+Tab"), VncView::Shortcut::KeysAltTab},
		{tr("Alt+F4"), VncView::Shortcut::KeysAltF4},
		{tr("Win+Tab"), VncView::Shortcut::KeysWinTab},
		{tr("Win"), VncView::Shortcut::KeysWin},
		{tr("Menu"), VncView::Shortcut::KeysMenu},
		{tr("Alt+Ctrl+F1"), VncView::Shortcut::KeysAltCtrlF1},
	};
	for (const auto& [text, shortcut] : shortcuts)
	{
		const auto key = shortcut;
		shortcutMenu->addAction(text, this, [this, key]() {
			if (auto* view = m_parent->vncView())
			{
				view->sendShortcut(key);
			}
		});
	}
	m_sendShortcutButton->setMenu(shortcutMenu);
	m_sendShortcutButton->setPopupMode(QToolButton::InstantPopup);
	m_sendShortcutButton->setObjectName(QStringLiteral("shortcuts"));

	auto* layout = new QHBoxLayout(this);
	layout->setContentsMargins(LayoutMargin, LayoutMargin, LayoutMargin, LayoutMargin);
	layout->setSpacing(LayoutSpacing);
	layout->addStretch(0);
	layout->addWidget(m_selectScreenButton);
	layout->addWidget(m_sendShortcutButton);
	if (m_viewOnlyButton)
	{
		layout->addWidget(m_viewOnlyButton);
	}
	layout->addWidget(m_screenshotButton);
	layout->addWidget(m_fullScreenButton);
	layout->addWidget(m_exitButton);
	layout->addSpacing(RightSpacing);

	setFixedHeight(m_exitButton->minimumSizeHint().height());

	connect(&m_showHideTimeLine, &QTimeLine::valueChanged, this, &RemoteScreenWidgetToolBar::updatePosition);
	connect(parent->computerControlInterface().data(), &ComputerControlInterface::screensChanged,
			this, &RemoteScreenWidgetToolBar::updateScreens);
	connect(parent, &RemoteScreenWidget::screenChangedInRemoteScreenWidget,
			this, &RemoteScreenWidgetToolBar::checkScreenAction);
}



void RemoteScreenWidgetToolBar::appear()
{
	m_showHideTimeLine.setDirection(QTimeLine::Backward);
	if (m_showHideTimeLine.state() != QTimeLine::Running)
	{
		m_showHideTimeLine.resume();
	}
}



void RemoteScreenWidgetToolBar::disappear()
{
	if (rect().contains(mapFromGlobal(QCursor::pos())))
	{
		return;
	}

	QTimer::singleShot(DisappearDelay, this, [this]() {
		if (m_showHideTimeLine.state() != QTimeLine::Running)
		{
			m_showHideTimeLine.setDirection(QTimeLine::Forward);
			m_showHideTimeLine.resume();
		}
	});
}



void RemoteScreenWidgetToolBar::updateControls(bool viewOnly)
{
	m_sendShortcutButton->setVisible(viewOnly == false);
}



void RemoteScreenWidgetToolBar::updateConnectionState()
{
	if (connectionText() == tr("Connected."))
	{
		disappear();
	}
	else
	{
		appear();
	}
	update();
}



void RemoteScreenWidgetToolBar::updateScreens()
{
	auto* view = m_parent->vncView();
	if (view == nullptr)
	{
		return;
	}

	const auto* checked = m_screenSelectActions->checkedAction();
	const auto rememberedText = checked ? checked->text() : QString();

	const auto screens = m_parent->computerControlInterface()->screens();
	auto* menu = m_selectScreenButton->menu();
	m_selectScreenButton->setVisible(screens.size() > 1);
	const auto oldActions = m_screenSelectActions->actions();
	for (auto* action : oldActions)
	{
		m_screenSelectActions->removeAction(action);
	}
	menu->clear();

	if (screens.size() <= 1)
	{
		view->setViewport({});
		return;
	}

	auto* allScreens = menu->addAction(tr("All screens"), this, [view]() { view->setViewport({}); });
	allScreens->setCheckable(true);
	allScreens->setChecked(rememberedText.isEmpty() || allScreens->text() == rememberedText);
	m_screenSelectActions->addAction(allScreens);
	menu->addSeparator();

	for (int index = 0; index < screens.size(); ++index)
	{
		const auto rect = RemoteScreenWidget::screenRect(screens, index);
		auto* action = menu->addAction(screens.at(index).name, this, [view, rect]() { view->setViewport(rect); });
		action->setCheckable(true);
		m_screenSelectActions->addAction(action);
		if (action->text() == rememberedText)
		{
			action->setChecked(true);
		}
	}

	if (m_screenSelectActions->checkedAction() == nullptr)
	{
		allScreens->setChecked(true);
	}
	m_screenSelectActions->checkedAction()->trigger();
}



QString RemoteScreenWidgetToolBar::connectionText() const
{
	const auto* view = m_parent->vncView();
	const auto* connection = view ? view->connection() : nullptr;
	if (connection && connection->state() == VncConnection::State::Connected)
	{
		return tr("Connected.");
	}
	return tr("Connecting...");
}



void RemoteScreenWidgetToolBar::leaveEvent(QEvent* event)
{
	disappear();

	QWidget::leaveEvent(event);
}



void RemoteScreenWidgetToolBar::paintEvent(QPaintEvent* event)
{
	QPainter painter(this);

	painter.setOpacity(BackgroundOpacity);
	painter.fillRect(event->rect(), palette().brush(QPalette::Window));
	painter.setOpacity(1);

	auto font = painter.font();
	font.setPointSize(FontPointSize);
	font.setWeight(QFont::Bold);
	painter.setFont(font);
	painter.setPen(palette().color(QPalette::Text));

	painter.drawText(height() / 2, height() / 2 + fontMetrics().height() / 2, connectionText());
}



void RemoteScreenWidgetToolBar::updatePosition()
{
	const auto barHeight = height();
	const auto hidden = int(barHeight * m_showHideTimeLine.currentValue());
	if (hidden + y() != 0)
	{
		move(x(), -qMin(hidden, barHeight));
		redeliverPointer();
	}
}



// Qt learns which widget lies under the pointer only from the pointer's own moves. A bar that slid in under
// a pointer at rest would never hear the pointer leave it, and one that slid away would leave the pointer
// resting on the view's top row without the view knowing: whenever the bar has passed the pointer and Qt
// does not know yet, the window gets the pointer's position once more, as from a move.
void RemoteScreenWidgetToolBar::redeliverPointer()
{
	auto* window = m_parent->windowHandle();
	if (window == nullptr || m_parent->underMouse() == false || QApplication::activePopupWidget() != nullptr ||
		QGuiApplication::mouseButtons() != Qt::NoButton)
	{
		return;
	}

	const auto global = QCursor::pos();
	const auto local = m_parent->mapFromGlobal(global);
	if (geometry().contains(local) == underMouse())
	{
		return;
	}

	QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, QGuiApplication::keyboardModifiers());
	QCoreApplication::sendEvent(window, &move);
}



void RemoteScreenWidgetToolBar::checkScreenAction(int newScreen)
{
	const auto actions = m_selectScreenButton->menu()->actions();
	if (newScreen < 0)
	{
		if (actions.isEmpty() == false)
		{
			actions.first()->setChecked(true);
		}
		return;
	}

	const auto screens = m_parent->computerControlInterface()->screens();
	if (newScreen >= screens.size())
	{
		return;
	}
	for (auto* action : actions)
	{
		if (action->text() == screens.at(newScreen).name)
		{
			action->setChecked(true);
		}
	}
}
