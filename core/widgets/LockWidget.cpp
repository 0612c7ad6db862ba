#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "LockWidget.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"

LockWidget::LockWidget(Mode mode, const QPixmap& background, QWidget* parent) :
	QWidget(parent, Qt::X11BypassWindowManagerHint),
	m_background(background),
	m_mode(mode)
{
	auto* screen = lockScreen();

	if (m_mode == ScreenCopy && screen)
	{
		m_background = screen->grabWindow(0);
	}

	auto& platform = TalvoCore::platform();
	platform.core().setShellVisible(false);
	platform.inputDevices().blockInput();

	setWindowTitle({});
	if (screen)
	{
		move(screen->geometry().topLeft());
	}
	showFullScreen();
	if (screen)
	{
		windowHandle()->setScreen(screen);
		setFixedSize(screen->virtualSize());
	}

	platform.core().bringWindowToFront(this, true);

	setFocusPolicy(Qt::StrongFocus);
	setFocus();
	grabMouse();
	grabKeyboard();
	setCursor(Qt::BlankCursor);
	QGuiApplication::setOverrideCursor(Qt::BlankCursor);
	QCursor::setPos(mapToGlobal(QPoint(0, 0)));
}



LockWidget::~LockWidget()
{
	auto& platform = TalvoCore::platform();
	platform.inputDevices().unblockInput();
	platform.core().setShellVisible(true);

	QGuiApplication::restoreOverrideCursor();
}



QScreen* LockWidget::lockScreen()
{
	auto* chosen = QGuiApplication::primaryScreen();

	for (auto* screen : QGuiApplication::screens())
	{
		const auto left = screen->geometry().left();
		if (left < 0 && (chosen == nullptr || left < chosen->geometry().left()))
		{
			chosen = screen;
		}
	}

	return chosen;
}



void LockWidget::paintEvent(QPaintEvent* event)
{
	Q_UNUSED(event)

	switch (m_mode)
	{
	case ScreenCopy:
	{
		QPainter painter(this);
		painter.drawPixmap(0, 0, m_background);
		break;
	}
	case ColourAndPicture:
	{
		QPainter painter(this);
		painter.fillRect(rect(), QColor(BackgroundColour));
		painter.drawPixmap((width() - m_background.width()) / 2, (height() - m_background.height()) / 2,
						   m_background);
		break;
	}
	case NoPainting:
		break;
	}
}
