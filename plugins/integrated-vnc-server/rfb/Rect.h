// Points, rectangles and rectangle lists of the integrated VNC server's screen areas.
#pragma once

#include <cstdint>
#include <vector>

namespace rfb {

// A copy delta or an offset: a copied pixel at (x, y) came from (x - delta.x, y - delta.y).
struct Point
{
	Point() = default;
	Point(int32_t px, int32_t py) : x(px), y(py) {}

	Point negate() const { return Point(-x, -y); }
	Point translate(const Point& delta) const { return Point(x + delta.x, y + delta.y); }
	bool equals(const Point& other) const { return x == other.x && y == other.y; }

	int32_t x = 0;
	int32_t y = 0;
};

// right and bottom are exclusive; a rectangle with left >= right or top >= bottom is empty
struct Rect
{
	Rect() = default;
	Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

	int32_t width() const { return right - left; }
	int32_t height() const { return bottom - top; }
	bool is_empty() const { return left >= right || top >= bottom; }
	// width x height in 64 bits, 0 for an empty rectangle
	int64_t area() const { return is_empty() ? 0 : int64_t(right - left) * int64_t(bottom - top); }
	bool equals(const Rect& other) const
	{
		return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
	}

	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;
};

using RectVector = std::vector<Rect>;

} // namespace rfb
