// A short notification window near a screen corner that fades in and out and stacks with other toasts.
// A toast is created on the heap and deletes itself once it has been hidden.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QQueue>
#include <QScreen>

#include "TalvoCoreExport.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QTimer;

class TALVO_CORE_EXPORT Toast : public QDialog
{
	Q_OBJECT
public:
	enum Position {
		BottomLeft,
		BottomMiddle,
		BottomRight,
		TopLeft,
		TopMiddle,
		TopRight,
		Center
	};
	Q_ENUM(Position)

	enum CloseButtonAlignment {
		CloseButtonTop,
		CloseButtonMiddle,
		CloseButtonBottom
	};
	Q_ENUM(CloseButtonAlignment)

	enum Icon {
		IconSuccess,
		IconWarning,
		IconError,
		IconInformation,
		IconClose
	};
	Q_ENUM(Icon)

	enum Preset {
		PresetSuccess,
		PresetWarning,
		PresetError,
		PresetInformation
	};
	Q_ENUM(Preset)

	static constexpr int DefaultMaximumOnScreen = 3;
	static constexpr int DefaultSpacing = 10;
	static constexpr int DefaultOffsetX = 20;
	static constexpr int DefaultOffsetY = 45;
	static constexpr int DefaultDuration = 5000;
	static constexpr int DefaultFadeDuration = 250;
	static constexpr int MoveDuration = 200;
	static constexpr int DurationBarInterval = 5;
	static constexpr int DurationBarHeight = 4;
	static constexpr int ShadowWidth = 5;

	explicit Toast(QWidget* parent = nullptr);
	~Toast() override;

	// class-wide settings and state
	static int maximumOnScreen()
	{
		return s_maximumOnScreen;
	}
	static void setMaximumOnScreen(int maximum);
	static int spacing()
	{
		return s_spacing;
	}
	static void setSpacing(int spacing);
	static int offsetX()
	{
		return s_offsetX;
	}
	static void setOffsetX(int offsetX);
	static int offsetY()
	{
		return s_offsetY;
	}
	static void setOffsetY(int offsetY);
	static void setOffset(int x, int y);
	static bool alwaysOnMainScreen()
	{
		return s_alwaysOnMainScreen;
	}
	static void setAlwaysOnMainScreen(bool enabled);
	static QScreen* fixedScreen()
	{
		return s_fixedScreen;
	}
	static void setFixedScreen(QScreen* screen);
	static Position position()
	{
		return s_position;
	}
	static void setPosition(Position position);
	static int count()
	{
		return int(s_currentlyShown.size() + s_queue.size());
	}
	static int visibleCount()
	{
		return int(s_currentlyShown.size());
	}
	static int queuedCount()
	{
		return int(s_queue.size());
	}
	static void showNextInQueue();
	static void reset();

	int duration() const
	{
		return m_duration;
	}
	void setDuration(int duration)
	{
		assign(m_duration, duration);
	}

	bool showDurationBar() const
	{
		return m_showDurationBar;
	}
	void setShowDurationBar(bool enabled)
	{
		assign(m_showDurationBar, enabled);
	}

	const QString& title() const
	{
		return m_title;
	}
	void setTitle(const QString& title);

	const QString& text() const
	{
		return m_text;
	}
	void setText(const QString& text);

	const QPixmap& icon() const
	{
		return m_icon;
	}
	void setIcon(const QPixmap& icon);
	void setIcon(Icon icon)
	{
		setIcon(iconPixmap(icon));
	}

	bool showIcon() const
	{
		return m_showIcon;
	}
	void setShowIcon(bool enabled)
	{
		assign(m_showIcon, enabled);
	}

	QSize iconSize() const
	{
		return m_iconSize;
	}
	void setIconSize(QSize size);

	bool showIconSeparator() const
	{
		return m_showIconSeparator;
	}
	void setShowIconSeparator(bool enabled);

	int iconSeparatorWidth() const
	{
		return m_iconSeparatorWidth;
	}
	void setIconSeparatorWidth(int width);

	const QPixmap& closeButtonIcon() const
	{
		return m_closeButtonIcon;
	}
	void setCloseButtonIcon(const QPixmap& icon);
	void setCloseButtonIcon(Icon icon)
	{
		setCloseButtonIcon(iconPixmap(icon));
	}

	bool showCloseButton() const
	{
		return m_showCloseButton;
	}
	void setShowCloseButton(bool enabled)
	{
		assign(m_showCloseButton, enabled);
	}

	QSize closeButtonIconSize() const
	{
		return m_closeButtonIconSize;
	}
	void setCloseButtonIconSize(QSize size);

	QSize closeButtonSize() const
	{
		return m_closeButtonSize;
	}
	void setCloseButtonSize(QSize size);
	int closeButtonWidth() const
	{
		return m_closeButtonSize.width();
	}
	void setCloseButtonWidth(int width)
	{
		setCloseButtonSize(QSize(width, m_closeButtonSize.height()));
	}
	int closeButtonHeight() const
	{
		return m_closeButtonSize.height();
	}
	void setCloseButtonHeight(int height)
	{
		setCloseButtonSize(QSize(m_closeButtonSize.width(), height));
	}

	CloseButtonAlignment closeButtonAlignment() const
	{
		return m_closeButtonAlignment;
	}
	void setCloseButtonAlignment(CloseButtonAlignment alignment)
	{
		assign(m_closeButtonAlignment, alignment);
	}

	int fadeInDuration() const
	{
		return m_fadeInDuration;
	}
	void setFadeInDuration(int duration)
	{
		assign(m_fadeInDuration, duration);
	}

	int fadeOutDuration() const
	{
		return m_fadeOutDuration;
	}
	void setFadeOutDuration(int duration)
	{
		assign(m_fadeOutDuration, duration);
	}

	bool resetDurationOnHover() const
	{
		return m_resetDurationOnHover;
	}
	void setResetDurationOnHover(bool enabled)
	{
		assign(m_resetDurationOnHover, enabled);
	}

	bool stayOnTop() const
	{
		return m_stayOnTop;
	}
	void setStayOnTop(bool enabled);

	int borderRadius() const
	{
		return m_borderRadius;
	}
	void setBorderRadius(int radius)
	{
		assign(m_borderRadius, radius);
	}

	QColor backgroundColor() const
	{
		return m_backgroundColor;
	}
	void setBackgroundColor(const QColor& color)
	{
		assign(m_backgroundColor, color);
	}

	QColor titleColor() const
	{
		return m_titleColor;
	}
	void setTitleColor(const QColor& color)
	{
		assign(m_titleColor, color);
	}

	QColor textColor() const
	{
		return m_textColor;
	}
	void setTextColor(const QColor& color)
	{
		assign(m_textColor, color);
	}

	QColor iconColor() const
	{
		return m_iconColor;
	}
	void setIconColor(const QColor& color);

	QColor iconSeparatorColor() const
	{
		return m_iconSeparatorColor;
	}
	void setIconSeparatorColor(const QColor& color)
	{
		assign(m_iconSeparatorColor, color);
	}

	QColor closeButtonIconColor() const
	{
		return m_closeButtonIconColor;
	}
	void setCloseButtonIconColor(const QColor& color);

	QColor durationBarColor() const
	{
		return m_durationBarColor;
	}
	void setDurationBarColor(const QColor& color)
	{
		assign(m_durationBarColor, color);
	}

	QFont titleFont() const
	{
		return m_titleFont;
	}
	void setTitleFont(const QFont& font);

	QFont textFont() const
	{
		return m_textFont;
	}
	void setTextFont(const QFont& font);

	QMargins margins() const
	{
		return m_margins;
	}
	void setMargins(const QMargins& margins)
	{
		assign(m_margins, margins);
	}
	int marginLeft() const { return m_margins.left(); }
	int marginTop() const { return m_margins.top(); }
	int marginRight() const { return m_margins.right(); }
	int marginBottom() const { return m_margins.bottom(); }
	void setMarginLeft(int margin) { setMarginSide(m_margins, &QMargins::setLeft, margin); }
	void setMarginTop(int margin) { setMarginSide(m_margins, &QMargins::setTop, margin); }
	void setMarginRight(int margin) { setMarginSide(m_margins, &QMargins::setRight, margin); }
	void setMarginBottom(int margin) { setMarginSide(m_margins, &QMargins::setBottom, margin); }

	QMargins iconMargins() const
	{
		return m_iconMargins;
	}
	void setIconMargins(const QMargins& margins)
	{
		assign(m_iconMargins, margins);
	}
	int iconMarginsLeft() const { return m_iconMargins.left(); }
	int iconMarginsTop() const { return m_iconMargins.top(); }
	int iconMarginsRight() const { return m_iconMargins.right(); }
	int iconMarginsBottom() const { return m_iconMargins.bottom(); }
	void setIconMarginsLeft(int margin) { setMarginSide(m_iconMargins, &QMargins::setLeft, margin); }
	void setIconMarginsTop(int margin) { setMarginSide(m_iconMargins, &QMargins::setTop, margin); }
	void setIconMarginsRight(int margin) { setMarginSide(m_iconMargins, &QMargins::setRight, margin); }
	void setIconMarginsBottom(int margin) { setMarginSide(m_iconMargins, &QMargins::setBottom, margin); }

	QMargins iconSectionMargins() const
	{
		return m_iconSectionMargins;
	}
	void setIconSectionMargins(const QMargins& margins)
	{
		assign(m_iconSectionMargins, margins);
	}
	int iconSectionMarginsLeft() const { return m_iconSectionMargins.left(); }
	int iconSectionMarginsTop() const { return m_iconSectionMargins.top(); }
	int iconSectionMarginsRight() const { return m_iconSectionMargins.right(); }
	int iconSectionMarginsBottom() const { return m_iconSectionMargins.bottom(); }
	void setIconSectionMarginsLeft(int margin) { setMarginSide(m_iconSectionMargins, &QMargins::setLeft, margin); }
	void setIconSectionMarginsTop(int margin) { setMarginSide(m_iconSectionMargins, &QMargins::setTop, margin); }
	void setIconSectionMarginsRight(int margin) { setMarginSide(m_iconSectionMargins, &QMargins::setRight, margin); }
	void setIconSectionMarginsBottom(int margin) { setMarginSide(m_iconSectionMargins, &QMargins::setBottom, margin); }

	QMargins textSectionMargins() const
	{
		return m_textSectionMargins;
	}
	void setTextSectionMargins(const QMargins& margins)
	{
		assign(m_textSectionMargins, margins);
	}
	int textSectionMarginsLeft() const { return m_textSectionMargins.left(); }
	int textSectionMarginsTop() const { return m_textSectionMargins.top(); }
	int textSectionMarginsRight() const { return m_textSectionMargins.right(); }
	int textSectionMarginsBottom() const { return m_textSectionMargins.bottom(); }
	void setTextSectionMarginsLeft(int margin) { setMarginSide(m_textSectionMargins, &QMargins::setLeft, margin); }
	void setTextSectionMarginsTop(int margin) { setMarginSide(m_textSectionMargins, &QMargins::setTop, margin); }
	void setTextSectionMarginsRight(int margin) { setMarginSide(m_textSectionMargins, &QMargins::setRight, margin); }
	void setTextSectionMarginsBottom(int margin) { setMarginSide(m_textSectionMargins, &QMargins::setBottom, margin); }

	QMargins closeButtonMargins() const
	{
		return m_closeButtonMargins;
	}
	void setCloseButtonMargins(const QMargins& margins)
	{
		assign(m_closeButtonMargins, margins);
	}
	int closeButtonMarginsLeft() const { return m_closeButtonMargins.left(); }
	int closeButtonMarginsTop() const { return m_closeButtonMargins.top(); }
	int closeButtonMarginsRight() const { return m_closeButtonMargins.right(); }
	int closeButtonMarginsBottom() const { return m_closeButtonMargins.bottom(); }
	void setCloseButtonMarginsLeft(int margin) { setMarginSide(m_closeButtonMargins, &QMargins::setLeft, margin); }
	void setCloseButtonMarginsTop(int margin) { setMarginSide(m_closeButtonMargins, &QMargins::setTop, margin); }
	void setCloseButtonMarginsRight(int margin) { setMarginSide(m_closeButtonMargins, &QMargins::setRight, margin); }
	void setCloseButtonMarginsBottom(int margin) { setMarginSide(m_closeButtonMargins, &QMargins::setBottom, margin); }

	int textSectionSpacing() const
	{
		return m_textSectionSpacing;
	}
	void setTextSectionSpacing(int spacing)
	{
		assign(m_textSectionSpacing, spacing);
	}

	void applyPreset(Preset preset);

	// limits of the notification area that the layout keeps to
	void setFixedSize(QSize size);
	void setFixedSize(int width, int height)
	{
		setFixedSize(QSize(width, height));
	}
	void setFixedWidth(int width);
	void setFixedHeight(int height);

	static QPixmap iconPixmap(Icon icon);

public Q_SLOTS:
	void show();
	void hide();

Q_SIGNALS:
	void closed();

protected:
	void enterEvent(QEnterEvent* event) override;
	void leaveEvent(QEvent* event) override;

private Q_SLOTS:
	void hide_();
	void fadeOut();
	void updateDurationBar();
	void deleteAndShowNextInQueue();

private:
	using MarginSetter = void (QMargins::*)(int);

	// every property is fixed once the toast has been shown
	template<typename T>
	void assign(T& member, const T& value)
	{
		if (m_used == false)
		{
			member = value;
		}
	}

	void setMarginSide(QMargins& margins, MarginSetter setter, int value)
	{
		if (m_used == false)
		{
			(margins.*setter)(value);
		}
	}

	bool isBottomPosition() const
	{
		return s_position == BottomLeft || s_position == BottomMiddle || s_position == BottomRight;
	}
	void showNow();
	void updateStyleSheets();
	void layoutContent();
	QScreen* targetScreen() const;
	QPoint targetPosition() const;
	void animateTo(const QPoint& position);
	void updatePosition()
	{
		animateTo(targetPosition());
	}
	void updatePositionX()
	{
		animateTo(QPoint(targetPosition().x(), y()));
	}
	void updatePositionY()
	{
		animateTo(QPoint(x(), targetPosition().y()));
	}
	void applyWindowFlags();
	void applyIcon();
	void applyCloseButtonIcon();

	static QPixmap recolored(const QPixmap& pixmap, const QColor& color);
	static void updateAllPositions();
	static void updateAllPositionsX();
	static void updateAllPositionsY();

	static int s_maximumOnScreen;
	static int s_spacing;
	static int s_offsetX;
	static int s_offsetY;
	static bool s_alwaysOnMainScreen;
	// guarded: screens come and go with the monitors
	static QPointer<QScreen> s_fixedScreen;
	static Position s_position;
	static QList<Toast*> s_currentlyShown;
	static QQueue<Toast*> s_queue;

	int m_duration{DefaultDuration};
	bool m_showDurationBar{true};
	QString m_title;
	QString m_text;
	QPixmap m_icon;
	bool m_showIcon{false};
	QSize m_iconSize{18, 18};
	bool m_showIconSeparator{true};
	int m_iconSeparatorWidth{2};
	QPixmap m_closeButtonIcon;
	bool m_showCloseButton{true};
	QSize m_closeButtonIconSize{10, 10};
	QSize m_closeButtonSize{24, 24};
	CloseButtonAlignment m_closeButtonAlignment{CloseButtonTop};
	int m_fadeInDuration{DefaultFadeDuration};
	int m_fadeOutDuration{DefaultFadeDuration};
	bool m_resetDurationOnHover{true};
	bool m_stayOnTop{true};
	int m_borderRadius{0};
	QColor m_backgroundColor;
	QColor m_titleColor;
	QColor m_textColor;
	QColor m_iconColor;
	QColor m_iconSeparatorColor;
	QColor m_closeButtonIconColor;
	QColor m_durationBarColor;
	QFont m_titleFont;
	QFont m_textFont;
	QMargins m_margins{20, 18, 10, 18};
	QMargins m_iconMargins{0, 0, 15, 0};
	QMargins m_iconSectionMargins{0, 0, 15, 0};
	QMargins m_textSectionMargins{0, 0, 15, 0};
	QMargins m_closeButtonMargins{0, -8, 0, -8};
	int m_textSectionSpacing{8};

	QWidget* m_parent;
	bool m_used{false};
	bool m_fadingOut{false};
	int m_elapsedTime{0};

	QLabel* m_notification;
	QList<QWidget*> m_dropShadowLayers;
	QGraphicsOpacityEffect* m_opacityEffect;
	QPushButton* m_closeButton;
	QLabel* m_titleLabel;
	QLabel* m_textLabel;
	QPushButton* m_iconWidget;
	QWidget* m_iconSeparator;
	QWidget* m_durationBarContainer;
	QWidget* m_durationBar;
	QWidget* m_durationBarChunk;
	QTimer* m_durationTimer;
	QTimer* m_durationBarTimer;

};
