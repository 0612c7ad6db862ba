// Regions and rectangle lists written as text, "l,t,r,b;l,t,r,b", so that the tables of the region and
// tracker tests read the same on every backend.
#pragma once

#include "Region2D.h"

#include <QString>
#include <QStringList>

namespace IvncTestRegions {

inline rfb::Rect rect(const QString& text)
{
	const auto parts = text.split(QLatin1Char(','));
	return rfb::Rect(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt(), parts.value(3).toInt());
}

inline rfb::Point point(const QString& text)
{
	const auto parts = text.split(QLatin1Char(','));
	return rfb::Point(parts.value(0).toInt(), parts.value(1).toInt());
}

inline rfb::Region2D region(const QString& text)
{
	rfb::Region2D result;
	for (const auto& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
		result.assign_union(rfb::Region2D(rect(part)));
	}
	return result;
}

inline QString text(const rfb::Rect& r)
{
	return QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

inline QString text(const rfb::RectVector& rects)
{
	QStringList parts;
	for (const auto& r : rects) {
		parts.append(text(r));
	}
	return parts.join(QLatin1Char(';'));
}

// the region's rectangles left to right, top down
inline QString text(const rfb::Region2D& r)
{
	rfb::RectVector rects;
	r.get_rects(rects, true, true);
	return text(rects);
}

} // namespace IvncTestRegions
