// A window over the whole desktop that takes mouse and keyboard and switches local input off while it exists.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "TalvoCoreExport.h"

class QScreen;

class TALVO_CORE_EXPORT LockWidget : public QWidget
{
	Q_OBJECT
public:
	enum Mode {
		ScreenCopy,
		ColourAndPicture,
		NoPainting
	};
	Q_ENUM(Mode)

	static constexpr QRgb BackgroundColour = qRgb(64, 64, 64);

	LockWidget(Mode mode, const QPixmap& background = {}, QWidget* parent = nullptr);
	~LockWidget() override;

	// The screen the lock starts on: the primary one, unless screens lie left of the origin.
	static QScreen* lockScreen();

protected:
	void paintEvent(QPaintEvent* event) override;

private:
	QPixmap m_background;
	Mode m_mode;

};
