// Where a plain colour stands in a picture: how the tests find a session's screen, drawn in its own colour,
// in a console's window or on a display.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace ColourBlock {

// JPEG thumbnails and scaling stray a little from a screen's colour
constexpr int Tolerance = 24;

inline bool near(QRgb pixel, const QColor& colour)
{
	return qAbs(qRed(pixel) - colour.red()) <= Tolerance && qAbs(qGreen(pixel) - colour.green()) <= Tolerance &&
		   qAbs(qBlue(pixel) - colour.blue()) <= Tolerance;
}

// The bounding box of the pixels of that colour inside the area (a null one for the whole picture) when they
// fill at least that share of it, else a null rectangle.
inline QRect find(const QImage& image, const QColor& colour, const QRect& area = {}, double filled = 0.9)
{
	QRect block;
	qint64 count = 0;
	const auto inside = area.isNull() ? image.rect() : area.intersected(image.rect());
	for (int y = inside.top(); y <= inside.bottom(); ++y)
	{
		for (int x = inside.left(); x <= inside.right(); ++x)
		{
			if (near(image.pixel(x, y), colour))
			{
				block |= QRect(x, y, 1, 1);
				++count;
			}
		}
	}
	return count > 0 && count >= filled * double(block.width()) * double(block.height()) ? block : QRect();
}

} // namespace ColourBlock
