// An exact set of screen pixels in banded form, with set operations and its rectangle list for the wire.
// The banded form is the one GDI keeps: horizontal bands sorted by top edge, in each band disjoint
// rectangles of the band's full height sorted by left edge. One backend per platform keeps it
// (Region2D_windows.cpp: a GDI region; Region2D_linux.cpp: a QRegion, which bands the same way).
#pragma once

#include "Rect.h"

namespace rfb {

class Region2D
{
public:
	Region2D();
	Region2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
	explicit Region2D(const Rect& rect);
	Region2D(const Region2D& other);
	~Region2D();

	Region2D& operator=(const Region2D& other);

	bool contains(int32_t x, int32_t y) const;
	void clear();
	void reset(const Rect& rect);
	void translate(const Point& delta);

	void assign_intersect(const Region2D& other);
	void assign_union(const Region2D& other);
	void assign_subtract(const Region2D& other);

	Region2D intersect(const Region2D& other) const;
	Region2D unite(const Region2D& other) const;
	Region2D subtract(const Region2D& other) const;

	bool equals(const Region2D& other) const;
	bool is_empty() const;

	// Fills the list band by band (from the top when topdown, else from the bottom), each band's
	// rectangles from the left when left2right, else from the right. Returns false and leaves the list
	// as it was for an empty region.
	bool get_rects(RectVector& rects, bool left2right, bool topdown) const;
	// (0, 0, 0, 0) when empty
	Rect get_bounding_rect() const;
	// the number of rectangles of the banded form
	int rect_count() const;

private:
	// the platform's region object (an HRGN, or a QRegion), created by every constructor
	void* m_handle = nullptr;
};

} // namespace rfb
