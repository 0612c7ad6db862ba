// The region backend on a QRegion, whose rectangles are banded as a GDI region's are.
#include "Region2D.h"

#include <QRegion>

namespace rfb {

namespace {

QRegion& region(void* handle)
{
	return *static_cast<QRegion*>(handle);
}

QRect toQRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
	// corners given the wrong way round make an empty rectangle, on every backend
	if (x1 >= x2 || y1 >= y2) {
		return {};
	}
	return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

Rect fromQRect(const QRect& rect)
{
	return Rect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
}

} // namespace

Region2D::Region2D() : m_handle(new QRegion)
{
}

Region2D::Region2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : m_handle(new QRegion(toQRect(x1, y1, x2, y2)))
{
}

Region2D::Region2D(const Rect& rect) : Region2D(rect.left, rect.top, rect.right, rect.bottom)
{
}

Region2D::Region2D(const Region2D& other) : m_handle(new QRegion(region(other.m_handle)))
{
}

Region2D::~Region2D()
{
	delete static_cast<QRegion*>(m_handle);
}

Region2D& Region2D::operator=(const Region2D& other)
{
	region(m_handle) = region(other.m_handle);
	return *this;
}

bool Region2D::contains(int32_t x, int32_t y) const
{
	return region(m_handle).contains(QPoint(x, y));
}

void Region2D::clear()
{
	region(m_handle) = QRegion();
}

void Region2D::reset(const Rect& rect)
{
	region(m_handle) = QRegion(toQRect(rect.left, rect.top, rect.right, rect.bottom));
}

void Region2D::translate(const Point& delta)
{
	region(m_handle).translate(delta.x, delta.y);
}

void Region2D::assign_intersect(const Region2D& other)
{
	region(m_handle) &= region(other.m_handle);
}

void Region2D::assign_union(const Region2D& other)
{
	region(m_handle) |= region(other.m_handle);
}

void Region2D::assign_subtract(const Region2D& other)
{
	region(m_handle) -= region(other.m_handle);
}

Region2D Region2D::intersect(const Region2D& other) const
{
	Region2D result(*this);
	result.assign_intersect(other);
	return result;
}

Region2D Region2D::unite(const Region2D& other) const
{
	Region2D result(*this);
	result.assign_union(other);
	return result;
}

Region2D Region2D::subtract(const Region2D& other) const
{
	Region2D result(*this);
	result.assign_subtract(other);
	return result;
}

bool Region2D::equals(const Region2D& other) const
{
	return region(m_handle) == region(other.m_handle);
}

bool Region2D::is_empty() const
{
	return region(m_handle).isEmpty();
}

bool Region2D::get_rects(RectVector& rects, bool left2right, bool topdown) const
{
	const auto& source = region(m_handle);
	const int count = source.rectCount();
	if (count == 0) {
		return false;
	}
	rects.clear();
	rects.reserve(size_t(count));

	const QRect* first = source.begin();
	const QRect* last = source.end();
	// bands are runs of rectangles with the same top edge
	auto appendBand = [&](const QRect* bandBegin, const QRect* bandEnd) {
		if (left2right) {
			for (auto it = bandBegin; it != bandEnd; ++it) {
				rects.push_back(fromQRect(*it));
			}
		} else {
			for (auto it = bandEnd; it != bandBegin; --it) {
				rects.push_back(fromQRect(*(it - 1)));
			}
		}
	};
	if (topdown) {
		for (auto band = first; band != last;) {
			auto bandEnd = band;
			while (bandEnd != last && bandEnd->top() == band->top()) {
				++bandEnd;
			}
			appendBand(band, bandEnd);
			band = bandEnd;
		}
	} else {
		for (auto bandEnd = last; bandEnd != first;) {
			auto band = bandEnd - 1;
			while (band != first && (band - 1)->top() == band->top()) {
				--band;
			}
			appendBand(band, bandEnd);
			bandEnd = band;
		}
	}
	return !rects.empty();
}

Rect Region2D::get_bounding_rect() const
{
	const auto& source = region(m_handle);
	if (source.isEmpty()) {
		return {};
	}
	return fromQRect(source.boundingRect());
}

int Region2D::rect_count() const
{
	return region(m_handle).rectCount();
}

} // namespace rfb
