#include <QCursor>
#include <QEnterEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include "ToolButton.h"

bool ToolButton::s_iconOnlyMode = false;
bool ToolButton::s_toolTipsDisabled = false;


ToolButton::ToolButton(const QIcon& icon, const QString& label, const QString& altLabel,
					   const QString& description, const QKeySequence& shortcut) :
	m_icon(icon),
	m_label(label),
	m_altLabel(altLabel),
	m_description(description),
	m_shortcut(shortcut)
{
	setIcon(icon);
	setLabel(label);
	setAutoRaise(true);
	setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

	if (m_altLabel.isEmpty() == false)
	{
		connect(this, &QToolButton::toggled, this, [this](bool checked) {
			setLabel(checked ? m_altLabel : m_label);
		});
	}
}



void ToolButton::setIconOnlyMode(QWidget* mainWindow, bool enabled)
{
	s_iconOnlyMode = enabled;

	if (mainWindow == nullptr)
	{
		return;
	}

	const auto buttons = mainWindow->findChildren<ToolButton*>();
	for (auto* button : buttons)
	{
		button->setToolButtonStyle(enabled ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
	}
}



void ToolButton::addTo(QToolBar* toolBar)
{
	auto* action = toolBar->addWidget(this);
	action->setText(m_label);
}



QSize ToolButton::sizeHint() const
{
	auto size = QToolButton::sizeHint();
	size.setWidth(qMax(size.width(), int(size.height() * MinimumAspectRatio)));
	return size;
}



bool ToolButton::event(QEvent* event)
{
	// the button shows its tool tips itself, under the button
	if (event->type() == QEvent::ToolTip)
	{
		return true;
	}

	return QToolButton::event(event);
}



void ToolButton::enterEvent(QEnterEvent* event)
{
	if (s_toolTipsDisabled == false)
	{
		const auto toolTip = s_iconOnlyMode || m_description.isEmpty() ? text() : m_description;
		QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), toolTip, this);
	}

	QToolButton::enterEvent(event);
}



void ToolButton::leaveEvent(QEvent* event)
{
	Q_UNUSED(event)

	if (m_leavePending == false)
	{
		m_leavePending = true;
		leaveWhenPointerIsOutside();
	}
}



void ToolButton::mousePressEvent(QMouseEvent* event)
{
	QToolTip::hideText();

	QToolButton::mousePressEvent(event);
}



void ToolButton::setLabel(const QString& label)
{
	// a button's text sets its shortcut to the text's mnemonic, which would drop the feature's shortcut
	setText(label);
	setShortcut(m_shortcut);
}



void ToolButton::leaveWhenPointerIsOutside()
{
	// a pop-up such as the button's own menu makes Qt report leaving while the pointer is still here
	if (QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos()))
	{
		QTimer::singleShot(LeaveCheckInterval, this, &ToolButton::leaveWhenPointerIsOutside);
		return;
	}

	m_leavePending = false;
	QToolTip::hideText();

	QEvent leave(QEvent::Leave);
	QToolButton::leaveEvent(&leave);
}
