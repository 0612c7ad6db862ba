// What the screen lock shows on the tests' virtual displays, and in thumbnails of them: the lock colour all
// over, its picture in the middle.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

#include "ColourBlock.h"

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

// The lock screen scaled into a thumbnail of any size, with the colours a lossy encoding and smooth
// scaling give it: the lock colour around the picture and something else in the middle.
inline bool looksLikeLockScreen(const QImage& thumbnail)
{
	constexpr int SmallestThumbnail = 8;
	if (thumbnail.width() < SmallestThumbnail || thumbnail.height() < SmallestThumbnail)
	{
		return false;
	}
	const auto at = [&thumbnail](double x, double y) {
		return thumbnail.pixel(qBound(0, int(x * thumbnail.width()), thumbnail.width() - 1),
							   qBound(0, int(y * thumbnail.height()), thumbnail.height() - 1));
	};
	// the picture covers a quarter of the width and two fifths of the height in the middle; the probes keep clear
	const QList<QPointF> around{{0.02, 0.02}, {0.98, 0.02}, {0.02, 0.98}, {0.98, 0.98},
								{0.1, 0.5},   {0.9, 0.5},   {0.5, 0.06}, {0.5, 0.94}};
	for (const auto& point : around)
	{
		if (ColourBlock::near(at(point.x(), point.y()), LockColour) == false)
		{
			return false;
		}
	}
	return ColourBlock::near(at(0.5, 0.5), LockColour) == false;
}

}
