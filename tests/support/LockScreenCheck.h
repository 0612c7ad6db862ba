// What the screen lock shows on the tests' virtual displays: the lock colour all over, its picture in the middle.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

namespace LockScreenCheck {

constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;
constexpr int PictureWidth = 250;
constexpr int PictureHeight = 300;
inline const QColor LockColour(64, 64, 64);

inline bool showsLockScreen(const QImage& screen)
{
	const QRect picture((ScreenWidth - PictureWidth) / 2, (ScreenHeight - PictureHeight) / 2, PictureWidth, PictureHeight);
	const QList<QPoint> around{{0, 0}, {ScreenWidth - 1, ScreenHeight - 1}, {picture.left() - 1, picture.center().y()},
							   {picture.right() + 1, picture.center().y()}, {picture.center().x(), picture.top() - 1},
							   {picture.center().x(), picture.bottom() + 1}};
	if (screen.size() != QSize(ScreenWidth, ScreenHeight))
	{
		return false;
	}
	for (const auto& point : around)
	{
		if (screen.pixelColor(point) != LockColour)
		{
			return false;
		}
	}
	// the picture itself is drawn in the middle
	return screen.pixelColor(picture.center()) != LockColour;
}

}
