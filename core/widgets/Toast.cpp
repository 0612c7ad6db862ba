#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "Toast.h"
#include "ToastLayout.h"
#include "TalvoCore.h"

namespace {

constexpr int DropShadowLayerCount = 5;
constexpr int DurationBarTrackHeight = 20;
constexpr int DurationBarTrackOffset = -16;
// how far from its target a new toast of a stack starts sliding, in toast heights
constexpr double SlideInDistance = 1.5;

const QColor SuccessAccentColor(QStringLiteral("#3E9141"));
const QColor WarningAccentColor(QStringLiteral("#E8B849"));
const QColor ErrorAccentColor(QStringLiteral("#BA2626"));
const QColor InformationAccentColor(QStringLiteral("#007FFF"));
const QColor DefaultAccentColor(QStringLiteral("#5C5C5C"));

struct ColorScheme
{
	QColor background;
	QColor title;
	QColor text;
	QColor iconSeparator;
	QColor closeButtonIcon;
};

const ColorScheme LightScheme{QColor(QStringLiteral("#E7F4F9")), QColor(QStringLiteral("#000000")),
							  QColor(QStringLiteral("#5C5C5C")), QColor(QStringLiteral("#D9D9D9")),
							  QColor(QStringLiteral("#000000"))};
const ColorScheme DarkScheme{QColor(QStringLiteral("#292929")), QColor(QStringLiteral("#FFFFFF")),
							 QColor(QStringLiteral("#D0D0D0")), QColor(QStringLiteral("#585858")),
							 QColor(QStringLiteral("#C9C9C9"))};

// The application's style sheet frames and pads every push button and gives every widget the window
// colour; the toast draws on a transparent window and its buttons show nothing but their icons.
const auto ToastStyleSheet = QStringLiteral(
	"Toast { background: transparent; }"
	"#toast-drop-shadow-layer-1 { background: rgba(0, 0, 0, 3); border-radius: 8px; }"
	"#toast-drop-shadow-layer-2 { background: rgba(0, 0, 0, 5); border-radius: 8px; }"
	"#toast-drop-shadow-layer-3 { background: rgba(0, 0, 0, 6); border-radius: 8px; }"
	"#toast-drop-shadow-layer-4 { background: rgba(0, 0, 0, 9); border-radius: 8px; }"
	"#toast-drop-shadow-layer-5 { background: rgba(0, 0, 0, 10); border-radius: 8px; }"
	"#toast-close-button { background: transparent; border: none; padding: 0px; }"
	"#toast-icon-widget { background: transparent; border: none; padding: 0px; }");

}


int Toast::s_maximumOnScreen = Toast::DefaultMaximumOnScreen;
int Toast::s_spacing = Toast::DefaultSpacing;
int Toast::s_offsetX = Toast::DefaultOffsetX;
int Toast::s_offsetY = Toast::DefaultOffsetY;
bool Toast::s_alwaysOnMainScreen = false;
Toast::Position Toast::s_position = Toast::BottomRight;
QList<Toast*> Toast::s_currentlyShown;
QQueue<Toast*> Toast::s_queue;
QPointer<QScreen> Toast::s_fixedScreen;


Toast::Toast(QWidget* parent) :
	QDialog(parent),
	m_parent(parent),
	m_notification(new QLabel(this))
{
	for (int layer = 1; layer <= DropShadowLayerCount; ++layer)
	{
		auto* shadow = new QWidget(this);
		shadow->setObjectName(QStringLiteral("toast-drop-shadow-layer-%1").arg(layer));
		m_dropShadowLayers.append(shadow);
	}

	m_opacityEffect = new QGraphicsOpacityEffect(this);
	m_opacityEffect->setOpacity(1);
	setGraphicsEffect(m_opacityEffect);

	m_closeButton = new QPushButton(m_notification);
	m_closeButton->setCursor(Qt::PointingHandCursor);
	m_closeButton->setObjectName(QStringLiteral("toast-close-button"));
	connect(m_closeButton, &QPushButton::clicked, this, &Toast::hide);

	m_titleLabel = new QLabel(m_notification);
	m_textLabel = new QLabel(m_notification);

	m_iconWidget = new QPushButton(m_notification);
	m_iconWidget->setObjectName(QStringLiteral("toast-icon-widget"));

	m_iconSeparator = new QWidget(m_notification);
	m_iconSeparator->setFixedWidth(m_iconSeparatorWidth);

	m_durationBarContainer = new QWidget(m_notification);
	m_durationBarContainer->setObjectName(QStringLiteral("toast-duration-bar-container"));
	m_durationBarContainer->setFixedHeight(DurationBarHeight);
	m_durationBarContainer->setStyleSheet(QStringLiteral("background: transparent;"));

	// only the lowest rows of the taller bars show, so only their bottom corners look rounded
	m_durationBar = new QWidget(m_durationBarContainer);
	m_durationBar->setObjectName(QStringLiteral("toast-duration-bar"));
	m_durationBar->setFixedHeight(DurationBarTrackHeight);
	m_durationBar->move(0, DurationBarTrackOffset);
	m_durationBarChunk = new QWidget(m_durationBarContainer);
	m_durationBarChunk->setObjectName(QStringLiteral("toast-duration-bar-chunk"));
	m_durationBarChunk->setFixedHeight(DurationBarTrackHeight);
	m_durationBarChunk->move(0, DurationBarTrackOffset);

	m_durationTimer = new QTimer(this);
	m_durationTimer->setSingleShot(true);
	connect(m_durationTimer, &QTimer::timeout, this, &Toast::fadeOut);

	m_durationBarTimer = new QTimer(this);
	connect(m_durationBarTimer, &QTimer::timeout, this, &Toast::updateDurationBar);

	setIcon(IconInformation);
	setIconSize(m_iconSize);
	setIconColor(DefaultAccentColor);
	setIconSeparatorWidth(m_iconSeparatorWidth);
	setCloseButtonIcon(IconClose);
	setCloseButtonIconSize(m_closeButtonIconSize);
	setCloseButtonSize(m_closeButtonSize);
	applyWindowFlags();
	setBackgroundColor(LightScheme.background);
	setTitleColor(LightScheme.title);
	setTextColor(LightScheme.text);
	setIconSeparatorColor(LightScheme.iconSeparator);
	setCloseButtonIconColor(LightScheme.closeButtonIcon);
	setDurationBarColor(DefaultAccentColor);

	auto boldFont = font();
	boldFont.setWeight(QFont::Bold);
	setTitleFont(boldFont);
	setTextFont(font());

	setAttribute(Qt::WA_TranslucentBackground);
	setFocusPolicy(Qt::NoFocus);
	setStyleSheet(ToastStyleSheet);
}



Toast::~Toast()
{
	// a parent may take its toasts along while they are listed
	s_currentlyShown.removeAll(this);
	s_queue.removeAll(this);
}



void Toast::setMaximumOnScreen(int maximum)
{
	const auto growth = maximum - s_maximumOnScreen;
	s_maximumOnScreen = maximum;

	for (int i = 0; i < growth && s_queue.isEmpty() == false; ++i)
	{
		showNextInQueue();
	}
}



void Toast::setSpacing(int spacing)
{
	s_spacing = spacing;
	updateAllPositionsY();
}



void Toast::setOffsetX(int offsetX)
{
	s_offsetX = offsetX;
	updateAllPositionsX();
}



void Toast::setOffsetY(int offsetY)
{
	s_offsetY = offsetY;
	updateAllPositionsY();
}



void Toast::setOffset(int x, int y)
{
	s_offsetX = x;
	s_offsetY = y;
	updateAllPositions();
}



void Toast::setAlwaysOnMainScreen(bool enabled)
{
	s_alwaysOnMainScreen = enabled;
	updateAllPositions();
}



void Toast::setFixedScreen(QScreen* screen)
{
	s_fixedScreen = screen;
	updateAllPositions();
}



void Toast::setPosition(Position position)
{
	s_position = position;
	updateAllPositions();
}



void Toast::showNextInQueue()
{
	if (s_queue.isEmpty())
	{
		return;
	}

	auto* toast = s_queue.dequeue();
	if (toast->m_used)
	{
		return;
	}

	if (s_currentlyShown.size() < s_maximumOnScreen)
	{
		toast->showNow();
	}
	else
	{
		s_queue.enqueue(toast);
	}
}



void Toast::reset()
{
	s_maximumOnScreen = DefaultMaximumOnScreen;
	s_spacing = DefaultSpacing;
	s_offsetX = DefaultOffsetX;
	s_offsetY = DefaultOffsetY;
	s_alwaysOnMainScreen = false;
	s_fixedScreen = nullptr;
	s_position = BottomRight;

	for (auto* toast : std::as_const(s_currentlyShown))
	{
		toast->QDialog::hide();
		toast->deleteLater();
	}

	// nobody else owns the waiting ones: they would stay until their parent goes
	for (auto* toast : std::as_const(s_queue))
	{
		toast->deleteLater();
	}

	s_currentlyShown.clear();
	s_queue.clear();
}



void Toast::setTitle(const QString& title)
{
	if (m_used == false)
	{
		m_title = title;
		m_titleLabel->setText(title);
	}
}



void Toast::setText(const QString& text)
{
	if (m_used == false)
	{
		m_text = text;
		m_textLabel->setText(text);
	}
}



void Toast::setIcon(const QPixmap& icon)
{
	if (m_used == false)
	{
		m_icon = icon;
		applyIcon();
	}
}



void Toast::setIconSize(QSize size)
{
	if (m_used == false)
	{
		m_iconSize = size;
		m_iconWidget->setFixedSize(size);
		m_iconWidget->setIconSize(size);
		applyIcon();
	}
}



void Toast::setShowIconSeparator(bool enabled)
{
	if (m_used == false)
	{
		m_showIconSeparator = enabled;
		m_iconSeparator->setFixedWidth(enabled ? m_iconSeparatorWidth : 0);
	}
}



void Toast::setIconSeparatorWidth(int width)
{
	if (m_used == false)
	{
		m_iconSeparatorWidth = width;
		if (m_showIconSeparator)
		{
			m_iconSeparator->setFixedWidth(width);
		}
	}
}



void Toast::setCloseButtonIcon(const QPixmap& icon)
{
	if (m_used == false)
	{
		m_closeButtonIcon = icon;
		applyCloseButtonIcon();
	}
}



void Toast::setCloseButtonIconSize(QSize size)
{
	if (m_used == false)
	{
		m_closeButtonIconSize = size;
		m_closeButton->setIconSize(size);
		applyCloseButtonIcon();
	}
}



void Toast::setCloseButtonSize(QSize size)
{
	if (m_used == false)
	{
		m_closeButtonSize = size;
		m_closeButton->setFixedSize(size);
	}
}



void Toast::setStayOnTop(bool enabled)
{
	if (m_used == false)
	{
		m_stayOnTop = enabled;
		applyWindowFlags();
	}
}



void Toast::setIconColor(const QColor& color)
{
	if (m_used == false)
	{
		m_iconColor = color;
		applyIcon();
	}
}



void Toast::setCloseButtonIconColor(const QColor& color)
{
	if (m_used == false)
	{
		m_closeButtonIconColor = color;
		applyCloseButtonIcon();
	}
}



void Toast::setTitleFont(const QFont& font)
{
	if (m_used == false)
	{
		m_titleFont = font;
		m_titleLabel->setFont(font);
	}
}



void Toast::setTextFont(const QFont& font)
{
	if (m_used == false)
	{
		m_textFont = font;
		m_textLabel->setFont(font);
	}
}



void Toast::applyPreset(Preset preset)
{
	if (m_used)
	{
		return;
	}

	const auto setAccent = [this](Icon icon, const QColor& color) {
		setIcon(icon);
		setIconColor(color);
		setDurationBarColor(color);
	};

	switch (preset)
	{
	case PresetSuccess: setAccent(IconSuccess, SuccessAccentColor); break;
	case PresetWarning: setAccent(IconWarning, WarningAccentColor); break;
	case PresetError: setAccent(IconError, ErrorAccentColor); break;
	case PresetInformation: setAccent(IconInformation, InformationAccentColor); break;
	}

	const auto& scheme = TalvoCore::instance() && TalvoCore::useDarkMode() ? DarkScheme : LightScheme;
	setBackgroundColor(scheme.background);
	setCloseButtonIconColor(scheme.closeButtonIcon);
	setIconSeparatorColor(scheme.iconSeparator);
	setTitleColor(scheme.title);
	setTextColor(scheme.text);

	setShowDurationBar(true);
	setShowIcon(true);
	setShowIconSeparator(true);
	setIconSeparatorWidth(2);
}



void Toast::setFixedSize(QSize size)
{
	if (m_used == false)
	{
		setMinimumSize(size);
		setMaximumSize(size);
	}
}



void Toast::setFixedWidth(int width)
{
	if (m_used == false)
	{
		setMinimumWidth(width);
		setMaximumWidth(width);
	}
}



void Toast::setFixedHeight(int height)
{
	if (m_used == false)
	{
		setMinimumHeight(height);
		setMaximumHeight(height);
	}
}



QPixmap Toast::iconPixmap(Icon icon)
{
	switch (icon)
	{
	case IconSuccess: return QPixmap(QStringLiteral(":/core/toast-success.png"));
	case IconWarning: return QPixmap(QStringLiteral(":/core/toast-warning.png"));
	case IconError: return QPixmap(QStringLiteral(":/core/toast-error.png"));
	case IconInformation: return QPixmap(QStringLiteral(":/core/toast-information.png"));
	case IconClose: return QPixmap(QStringLiteral(":/core/toast-close.png"));
	}

	return {};
}



void Toast::show()
{
	if (m_used)
	{
		return;
	}

	if (s_currentlyShown.size() < s_maximumOnScreen)
	{
		showNow();
	}
	else
	{
		s_queue.enqueue(this);
	}
}



void Toast::hide()
{
	// one that never came up would wait in the queue and appear after its owner is long done with it
	if (m_used == false)
	{
		s_queue.removeAll(this);
		deleteLater();
		return;
	}

	if (m_fadingOut == false)
	{
		if (m_duration != 0)
		{
			m_durationTimer->stop();
		}
		fadeOut();
	}
}



void Toast::enterEvent(QEnterEvent* event)
{
	if (m_duration != 0 && m_resetDurationOnHover && m_durationTimer->isActive())
	{
		m_durationTimer->stop();
		if (m_showDurationBar)
		{
			m_durationBarTimer->stop();
			m_durationBarChunk->setFixedWidth(m_notification->width());
			m_elapsedTime = 0;
		}
	}

	QDialog::enterEvent(event);
}



void Toast::leaveEvent(QEvent* event)
{
	if (m_duration != 0 && m_resetDurationOnHover && m_durationTimer->isActive() == false)
	{
		m_durationTimer->start(m_duration);
		if (m_showDurationBar)
		{
			m_durationBarTimer->start(DurationBarInterval);
		}
	}

	QDialog::leaveEvent(event);
}



void Toast::hide_()
{
	QDialog::close();
	m_durationBarTimer->stop();

	if (s_currentlyShown.removeAll(this) > 0)
	{
		m_fadingOut = false;
		m_elapsedTime = 0;

		Q_EMIT closed();

		updateAllPositionsY();

		QTimer::singleShot(m_fadeInDuration, this, &Toast::deleteAndShowNextInQueue);
	}
}



void Toast::fadeOut()
{
	m_fadingOut = true;

	auto* animation = new QPropertyAnimation(m_opacityEffect, "opacity");
	animation->setDuration(m_fadeOutDuration);
	animation->setStartValue(1.0);
	animation->setEndValue(0.0);
	connect(animation, &QPropertyAnimation::finished, this, &Toast::hide_);
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}



void Toast::updateDurationBar()
{
	m_elapsedTime += DurationBarInterval;

	if (m_elapsedTime >= m_duration)
	{
		m_durationBarTimer->stop();
		return;
	}

	const auto width = double(m_durationBarContainer->width());
	m_durationBarChunk->setFixedWidth(int(std::floor(width - double(m_elapsedTime) / m_duration * width)));
}



void Toast::deleteAndShowNextInQueue()
{
	if (s_queue.isEmpty() == false)
	{
		showNextInQueue();
	}

	deleteLater();
}



void Toast::showNow()
{
	m_used = true;
	s_currentlyShown.append(this);

	layoutContent();

	if (m_duration != 0)
	{
		m_durationTimer->start(m_duration);
		if (m_showDurationBar)
		{
			m_durationBarTimer->start(DurationBarInterval);
		}
	}

	const auto target = targetPosition();
	const auto index = s_currentlyShown.indexOf(this);
	if (index < 1)
	{
		move(target);
	}
	else
	{
		// slide in from behind the previous toast, however far that one still has to go
		const auto* previous = s_currentlyShown.at(index - 1);
		const auto sliding = std::abs(previous->y() - previous->targetPosition().y());
		const auto distance = int(height() / SlideInDistance);
		move(target.x(), isBottomPosition() ? target.y() - sliding - distance : target.y() + distance + sliding);

		auto* animation = new QPropertyAnimation(this, "pos");
		animation->setDuration(m_fadeInDuration);
		animation->setEndValue(target);
		animation->start(QAbstractAnimation::DeleteWhenStopped);
	}

	QDialog::show();

	auto* fadeIn = new QPropertyAnimation(m_opacityEffect, "opacity");
	fadeIn->setDuration(m_fadeInDuration);
	fadeIn->setStartValue(0.0);
	fadeIn->setEndValue(1.0);
	fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

	// the notification must not take the focus from what the user is doing
	if (m_parent)
	{
		m_parent->window()->activateWindow();
	}

	updateAllPositions();
}



void Toast::updateStyleSheets()
{
	const auto colorName = [](const QColor& color) { return color.name(QColor::HexRgb); };

	m_notification->setStyleSheet(QStringLiteral("background: %1;border-radius: %2px; ")
									  .arg(colorName(m_backgroundColor)).arg(m_borderRadius));
	m_durationBar->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 100);border-radius: %4px;")
									 .arg(m_durationBarColor.red()).arg(m_durationBarColor.green())
									 .arg(m_durationBarColor.blue()).arg(m_borderRadius));
	m_durationBarChunk->setStyleSheet(
		QStringLiteral("background: rgba(%1, %2, %3, 255);border-bottom-left-radius: %4px; "
					   "border-bottom-right-radius: %5px;")
			.arg(m_durationBarColor.red()).arg(m_durationBarColor.green()).arg(m_durationBarColor.blue())
			.arg(m_borderRadius).arg(m_duration == 0 ? m_borderRadius : 0));
	m_iconSeparator->setStyleSheet(QStringLiteral("background: %1;").arg(colorName(m_iconSeparatorColor)));
	// the labels lie on the notification area: the application's widget background must not cover it
	m_titleLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colorName(m_titleColor)));
	m_textLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colorName(m_textColor)));
}



void Toast::layoutContent()
{
	updateStyleSheets();

	ToastLayout::Input input;
	input.title = m_title;
	input.text = m_text;
	input.titleFont = m_titleFont;
	input.textFont = m_textFont;
	input.showIcon = m_showIcon;
	input.iconSize = m_iconWidget->size();
	input.iconSeparatorWidth = m_iconSeparator->width();
	input.showCloseButton = m_showCloseButton;
	input.closeButtonSize = m_closeButtonSize;
	input.closeButtonAlignment = m_closeButtonAlignment == CloseButtonMiddle ? ToastLayout::CloseButtonAlignment::Middle
								 : m_closeButtonAlignment == CloseButtonBottom
									 ? ToastLayout::CloseButtonAlignment::Bottom
									 : ToastLayout::CloseButtonAlignment::Top;
	input.showDurationBar = m_showDurationBar;
	input.durationBarHeight = DurationBarHeight;
	input.margins = m_margins;
	input.iconMargins = m_iconMargins;
	input.iconSectionMargins = m_iconSectionMargins;
	input.textSectionMargins = m_textSectionMargins;
	input.closeButtonMargins = m_closeButtonMargins;
	input.textSectionSpacing = m_textSectionSpacing;
	input.minimumSize = minimumSize();
	input.maximumSize = maximumSize();

	const auto layout = ToastLayout::compute(input);
	const auto width = layout.area.width();
	const auto height = layout.area.height();

	// the shadow layers frame the notification area, each one 2 px smaller than the one below
	for (int layer = 1; layer <= m_dropShadowLayers.size(); ++layer)
	{
		auto* shadow = m_dropShadowLayers.at(layer - 1);
		shadow->resize(width + 2 * ShadowWidth + 2 - 2 * layer, height + 2 * ShadowWidth + 2 - 2 * layer);
		shadow->move(layer - 1, layer - 1);
	}
	QDialog::setFixedSize(width + 2 * ShadowWidth, height + 2 * ShadowWidth);
	m_notification->setFixedSize(layout.area);
	m_notification->move(ShadowWidth, ShadowWidth);
	m_notification->raise();

	m_iconWidget->move(layout.icon);
	m_iconSeparator->setFixedHeight(layout.iconSeparator.height());
	m_iconSeparator->move(layout.iconSeparator.topLeft());
	m_iconWidget->setVisible(m_showIcon);
	m_iconSeparator->setVisible(m_showIcon);

	m_titleLabel->setWordWrap(layout.wordWrap);
	m_textLabel->setWordWrap(layout.wordWrap);
	m_titleLabel->setFixedSize(layout.title.size());
	m_titleLabel->move(layout.title.topLeft());
	m_textLabel->setFixedSize(layout.text.size());
	m_textLabel->move(layout.text.topLeft());

	m_closeButton->move(layout.closeButton);
	m_closeButton->setVisible(m_showCloseButton);

	m_durationBarContainer->setFixedWidth(width);
	m_durationBar->setFixedWidth(width);
	m_durationBarChunk->setFixedWidth(width);
	m_durationBarContainer->move(0, layout.durationBarTop);
	m_durationBarContainer->setVisible(m_showDurationBar);
}



QScreen* Toast::targetScreen() const
{
	if (s_fixedScreen)
	{
		return s_fixedScreen;
	}

	if (s_alwaysOnMainScreen == false && m_parent)
	{
		const QRect parentGeometry(m_parent->mapToGlobal(QPoint(0, 0)), m_parent->size());
		QScreen* match = nullptr;
		int matches = 0;
		for (auto* screen : QGuiApplication::screens())
		{
			if (screen->geometry().intersects(parentGeometry))
			{
				match = screen;
				++matches;
			}
		}
		if (matches == 1)
		{
			return match;
		}
	}

	return QGuiApplication::primaryScreen();
}



QPoint Toast::targetPosition() const
{
	const auto* screen = targetScreen();
	if (screen == nullptr)
	{
		return {-ShadowWidth, -ShadowWidth};
	}

	int stackOffset = 0;
	for (const auto* toast : std::as_const(s_currentlyShown))
	{
		if (toast == this)
		{
			break;
		}
		stackOffset += toast->m_notification->height() + s_spacing;
	}

	const auto geometry = screen->geometry();
	const auto w = m_notification->width();
	const auto h = m_notification->height();

	const auto left = geometry.left() + s_offsetX - ShadowWidth;
	const auto middle = geometry.left() + geometry.width() / 2 - w / 2 - ShadowWidth;
	const auto right = geometry.left() + geometry.width() - w - s_offsetX - ShadowWidth;
	const auto bottom = geometry.top() + geometry.height() - h - s_offsetY - stackOffset - ShadowWidth;
	const auto top = geometry.top() + s_offsetY + stackOffset - ShadowWidth;

	switch (s_position)
	{
	case BottomLeft: return {left, bottom};
	case BottomMiddle: return {middle, bottom};
	case BottomRight: return {right, bottom};
	case TopLeft: return {left, top};
	case TopMiddle: return {middle, top};
	case TopRight: return {right, top};
	case Center: return {middle, geometry.top() + geometry.height() / 2 - h / 2 + stackOffset - ShadowWidth};
	}

	return {-ShadowWidth, -ShadowWidth};
}



void Toast::animateTo(const QPoint& position)
{
	auto* animation = new QPropertyAnimation(this, "pos");
	animation->setDuration(MoveDuration);
	animation->setEndValue(position);
	animation->start(QAbstractAnimation::DeleteWhenStopped);
}



void Toast::applyWindowFlags()
{
	auto flags = Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint;
	if (m_stayOnTop)
	{
		flags |= Qt::WindowStaysOnTopHint;
	}
	setWindowFlags(flags);
}



void Toast::applyIcon()
{
	m_iconWidget->setIcon(QIcon(m_icon));
	m_iconWidget->setIcon(QIcon(recolored(m_iconWidget->icon().pixmap(m_iconWidget->iconSize()), m_iconColor)));
}



void Toast::applyCloseButtonIcon()
{
	m_closeButton->setIcon(QIcon(m_closeButtonIcon));
	m_closeButton->setIcon(QIcon(recolored(m_closeButton->icon().pixmap(m_closeButton->iconSize()),
										   m_closeButtonIconColor)));
}



QPixmap Toast::recolored(const QPixmap& pixmap, const QColor& color)
{
	if (pixmap.isNull())
	{
		return {};
	}

	// the pictures are masks: their alpha is the shape, the colour comes from the toast
	auto image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
	for (int y = 0; y < image.height(); ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
		for (int x = 0; x < image.width(); ++x)
		{
			line[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(line[x]));
		}
	}

	return QPixmap::fromImage(image);
}



void Toast::updateAllPositions()
{
	for (auto* toast : std::as_const(s_currentlyShown))
	{
		toast->updatePosition();
	}
}



void Toast::updateAllPositionsX()
{
	for (auto* toast : std::as_const(s_currentlyShown))
	{
		toast->updatePositionX();
	}
}



void Toast::updateAllPositionsY()
{
	for (auto* toast : std::as_const(s_currentlyShown))
	{
		toast->updatePositionY();
	}
}
