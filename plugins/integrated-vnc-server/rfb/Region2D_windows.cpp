// The region backend on a GDI region.
#include "Region2D.h"

#include <windows.h>

#include <memory>

namespace rfb {

namespace {

HRGN rgn(void* handle)
{
	return static_cast<HRGN>(handle);
}

// GDI orders corners given the wrong way round; such a rectangle is empty here, on every backend
HRGN createRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
	if (x1 >= x2 || y1 >= y2) {
		return CreateRectRgn(0, 0, 0, 0);
	}
	return CreateRectRgn(x1, y1, x2, y2);
}

void setRegion(HRGN region, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
	if (x1 >= x2 || y1 >= y2) {
		SetRectRgn(region, 0, 0, 0, 0);
	} else {
		SetRectRgn(region, x1, y1, x2, y2);
	}
}

} // namespace

Region2D::Region2D() : m_handle(CreateRectRgn(0, 0, 0, 0))
{
}

Region2D::Region2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2) : m_handle(createRegion(x1, y1, x2, y2))
{
}

Region2D::Region2D(const Rect& rect) : Region2D(rect.left, rect.top, rect.right, rect.bottom)
{
}

Region2D::Region2D(const Region2D& other) : m_handle(CreateRectRgn(0, 0, 0, 0))
{
	CombineRgn(rgn(m_handle), rgn(other.m_handle), nullptr, RGN_COPY);
}

Region2D::~Region2D()
{
	DeleteObject(rgn(m_handle));
}

Region2D& Region2D::operator=(const Region2D& other)
{
	if (this != &other) {
		SetRectRgn(rgn(m_handle), 0, 0, 0, 0);
		CombineRgn(rgn(m_handle), rgn(other.m_handle), nullptr, RGN_COPY);
	}
	return *this;
}

bool Region2D::contains(int32_t x, int32_t y) const
{
	return PtInRegion(rgn(m_handle), x, y) != FALSE;
}

void Region2D::clear()
{
	SetRectRgn(rgn(m_handle), 0, 0, 0, 0);
}

void Region2D::reset(const Rect& rect)
{
	setRegion(rgn(m_handle), rect.left, rect.top, rect.right, rect.bottom);
}

void Region2D::translate(const Point& delta)
{
	OffsetRgn(rgn(m_handle), delta.x, delta.y);
}

void Region2D::assign_intersect(const Region2D& other)
{
	CombineRgn(rgn(m_handle), rgn(m_handle), rgn(other.m_handle), RGN_AND);
}

void Region2D::assign_union(const Region2D& other)
{
	CombineRgn(rgn(m_handle), rgn(m_handle), rgn(other.m_handle), RGN_OR);
}

void Region2D::assign_subtract(const Region2D& other)
{
	CombineRgn(rgn(m_handle), rgn(m_handle), rgn(other.m_handle), RGN_DIFF);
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
	return EqualRgn(rgn(m_handle), rgn(other.m_handle)) != FALSE;
}

bool Region2D::is_empty() const
{
	RECT box;
	return GetRgnBox(rgn(m_handle), &box) == NULLREGION;
}

namespace {

// the region's data in one read; null when it cannot be read
std::unique_ptr<char[]> regionData(HRGN region, DWORD& size)
{
	size = GetRegionData(region, 0, nullptr);
	if (size < sizeof(RGNDATAHEADER)) {
		return {};
	}
	std::unique_ptr<char[]> buffer(new char[size]);
	if (GetRegionData(region, size, reinterpret_cast<RGNDATA*>(buffer.get())) != size) {
		return {};
	}
	return buffer;
}

} // namespace

bool Region2D::get_rects(RectVector& rects, bool left2right, bool topdown) const
{
	DWORD size = 0;
	const auto buffer = regionData(rgn(m_handle), size);
	if (!buffer) {
		return false;
	}
	const auto* data = reinterpret_cast<const RGNDATA*>(buffer.get());
	const DWORD count = data->rdh.nCount;
	if (count == 0 || sizeof(RGNDATAHEADER) + count * sizeof(RECT) > size) {
		return false;
	}
	const auto* first = reinterpret_cast<const RECT*>(data->Buffer);
	const auto* last = first + count;

	rects.clear();
	rects.reserve(count);
	auto appendBand = [&](const RECT* bandBegin, const RECT* bandEnd) {
		if (left2right) {
			for (auto it = bandBegin; it != bandEnd; ++it) {
				rects.emplace_back(it->left, it->top, it->right, it->bottom);
			}
		} else {
			for (auto it = bandEnd; it != bandBegin; --it) {
				rects.emplace_back((it - 1)->left, (it - 1)->top, (it - 1)->right, (it - 1)->bottom);
			}
		}
	};
	if (topdown) {
		for (auto band = first; band != last;) {
			auto bandEnd = band;
			while (bandEnd != last && bandEnd->top == band->top) {
				++bandEnd;
			}
			appendBand(band, bandEnd);
			band = bandEnd;
		}
	} else {
		for (auto bandEnd = last; bandEnd != first;) {
			auto band = bandEnd - 1;
			while (band != first && (band - 1)->top == band->top) {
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
	RECT box;
	if (GetRgnBox(rgn(m_handle), &box) == NULLREGION) {
		return {};
	}
	return Rect(box.left, box.top, box.right, box.bottom);
}

int Region2D::rect_count() const
{
	DWORD size = 0;
	const auto buffer = regionData(rgn(m_handle), size);
	if (!buffer) {
		return 0;
	}
	return int(reinterpret_cast<const RGNDATA*>(buffer.get())->rdh.nCount);
}

} // namespace rfb
