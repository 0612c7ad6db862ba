#include <QActionEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "MainToolBar.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "ToolButton.h"
#include "UserConfig.h"

MainToolBar::MainToolBar(QWidget* parent) :
	QToolBar(tr("Configuration"), parent),
	m_mainWindow(parent),
	m_userConfig(findUserConfig()),
	m_layout(findChild<QLayout*>())
{
	expandLayout();

	setIconSize(QSize(IconSize, IconSize));

	if (m_userConfig)
	{
		ToolButton::s_toolTipsDisabled = m_userConfig->noToolTips();
		ToolButton::setIconOnlyMode(m_mainWindow, m_userConfig->toolButtonIconOnlyMode());
	}

	connect(this, &QToolBar::orientationChanged, this, &MainToolBar::expandLayout);
}



bool MainToolBar::event(QEvent* event)
{
	switch (event->type())
	{
	case QEvent::Leave:
		// the tool bar's layout would collapse its expanded state when the pointer leaves
		return true;
	case QEvent::Resize:
		adjustMinimumSize();
		break;
	case QEvent::ActionAdded:
		applyIconOnlyMode(static_cast<QActionEvent*>(event)->action());
		break;
	default:
		break;
	}

	return QToolBar::event(event);
}



void MainToolBar::contextMenuEvent(QContextMenuEvent* event)
{
	QMenu menu(this);

	auto* toolTipsAction = menu.addAction(tr("Disable tooltips"), this, &MainToolBar::toggleToolTips);
	toolTipsAction->setCheckable(true);
	toolTipsAction->setChecked(m_userConfig && m_userConfig->noToolTips());

	auto* iconModeAction = menu.addAction(tr("Show icons only"), this, &MainToolBar::toggleIconMode);
	iconModeAction->setCheckable(true);
	iconModeAction->setChecked(m_userConfig && m_userConfig->toolButtonIconOnlyMode());

	menu.exec(event->globalPos());
}



// The console's master object is the core object's child; its per-user settings are the user configuration.
UserConfig* MainToolBar::findUserConfig()
{
	auto* core = TalvoCore::instance();
	auto* master = core ? core->findChild<TalvoMasterInterface*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
	auto* userConfig = master ? qobject_cast<UserConfig*>(master->userSettingsObject()) : nullptr;
	if (userConfig == nullptr)
	{
		qWarning() << "MainToolBar: no master object with a user configuration - tool tip and icon choices"
				   << "are neither read nor stored";
	}
	return userConfig;
}



// Feature buttons are made after the tool bar has switched the window's buttons: one added later
// takes the stored choice here, or it would show its label until the choice is toggled.
void MainToolBar::applyIconOnlyMode(QAction* action)
{
	auto* widgetAction = qobject_cast<QWidgetAction*>(action);
	auto* button = qobject_cast<ToolButton*>(widgetAction ? widgetAction->defaultWidget() : nullptr);
	if (button && ToolButton::iconOnlyMode())
	{
		button->setToolButtonStyle(Qt::ToolButtonIconOnly);
	}
}



void MainToolBar::expandLayout()
{
	if (m_layout)
	{
		// QToolBarLayout keeps setExpanded to itself; it is a slot, reachable by name only
		if (QMetaObject::invokeMethod(m_layout, "setExpanded", Qt::DirectConnection, Q_ARG(bool, true)) == false)
		{
			qWarning() << "MainToolBar: the layout" << m_layout->metaObject()->className()
					   << "cannot be expanded";
		}
	}

	if (auto* extensionButton = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
	{
		extensionButton->setFixedSize(0, 0);
	}
}



void MainToolBar::adjustMinimumSize()
{
	if (m_layout == nullptr)
	{
		return;
	}

	const auto contents = m_layout->contentsRect();
	if (orientation() == Qt::Horizontal)
	{
		setMinimumSize(0, contents.height());
	}
	else
	{
		setMinimumSize(contents.width(), 0);
	}
}



void MainToolBar::toggleToolTips()
{
	if (m_userConfig == nullptr)
	{
		return;
	}

	const auto disabled = m_userConfig->noToolTips() == false;
	ToolButton::s_toolTipsDisabled = disabled;
	m_userConfig->setNoToolTips(disabled);
}



void MainToolBar::toggleIconMode()
{
	if (m_userConfig == nullptr)
	{
		return;
	}

	const auto iconOnly = m_userConfig->toolButtonIconOnlyMode() == false;
	ToolButton::setIconOnlyMode(m_mainWindow, iconOnly);
	m_userConfig->setToolButtonIconOnlyMode(iconOnly);
}
