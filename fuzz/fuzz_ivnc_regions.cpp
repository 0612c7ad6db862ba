// Region and update tracker operations of the integrated VNC server against a model of pixel bitmaps:
// every region must hold exactly the model's pixels in a well-formed banded list, and a tracker must
// keep every pixel it was given as changed, copied or cached area until it hands it out.
#include "ClippedUpdateTracker.h"
#include "SimpleUpdateTracker.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// the model covers -32..95 in both directions; operations stay inside it
constexpr int Origin = -32;
constexpr int Size = 128;
using Bitmap = std::bitset<Size * Size>;

class Input
{
public:
	Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
	bool atEnd() const { return m_position >= m_size; }
	uint8_t byte() { return m_position < m_size ? m_data[m_position++] : 0; }
	// -16..79
	int coordinate() { return int(byte() % 96) - 16; }
	int delta() { return int(byte() % 33) - 16; }
	rfb::Rect rect() { return rfb::Rect(coordinate(), coordinate(), coordinate(), coordinate()); }

private:
	const uint8_t* m_data;
	size_t m_size;
	size_t m_position = 0;
};

size_t bit(int x, int y)
{
	return size_t(y - Origin) * Size + size_t(x - Origin);
}

Bitmap bitmap(const rfb::Rect& r)
{
	Bitmap b;
	for (int y = r.top; y < r.bottom; ++y) {
		for (int x = r.left; x < r.right; ++x) {
			b.set(bit(x, y));
		}
	}
	return b;
}

Bitmap translated(const Bitmap& b, int dx, int dy)
{
	Bitmap result;
	for (int y = Origin; y < Origin + Size; ++y) {
		for (int x = Origin; x < Origin + Size; ++x) {
			if (b.test(bit(x, y))) {
				const int nx = x + dx, ny = y + dy;
				if (nx < Origin || ny < Origin || nx >= Origin + Size || ny >= Origin + Size) {
					std::abort();
				}
				result.set(bit(nx, ny));
			}
		}
	}
	return result;
}

// the rectangles are disjoint, banded (sorted by top, one height per band, sorted by left in a band,
// bands apart) and cover exactly the model's pixels
Bitmap checkedPixels(const rfb::Region2D& region)
{
	rfb::RectVector rects;
	const bool any = region.get_rects(rects, true, true);
	if (any != !region.is_empty() || int(rects.size()) != region.rect_count()) {
		std::abort();
	}
	Bitmap covered;
	size_t pixels = 0;
	for (size_t i = 0; i < rects.size(); ++i) {
		const auto& r = rects[i];
		if (r.is_empty()) {
			std::abort();
		}
		if (i > 0) {
			const auto& p = rects[i - 1];
			const bool sameBand = p.top == r.top;
			if (sameBand ? (p.bottom != r.bottom || p.right > r.left) : p.bottom > r.top) {
				std::abort();
			}
		}
		covered |= bitmap(r);
		pixels += size_t(r.area());
	}
	if (pixels != covered.count()) {
		std::abort();
	}
	// the other orders list the same rectangles
	rfb::RectVector reversed;
	region.get_rects(reversed, false, false);
	if (reversed.size() != rects.size() ||
		(!rects.empty() && !reversed.front().equals(rects.back()))) {
		std::abort();
	}
	const rfb::Rect box = region.get_bounding_rect();
	if (covered.none() ? !box.equals(rfb::Rect()) : !(bitmap(box) & covered).any()) {
		std::abort();
	}
	return covered;
}

void expectEqual(const rfb::Region2D& region, const Bitmap& model)
{
	if (checkedPixels(region) != model) {
		std::abort();
	}
}

Bitmap pixelsOf(const rfb::RectVector& rects)
{
	Bitmap b;
	for (const auto& r : rects) {
		b |= bitmap(r);
	}
	return b;
}

void fuzzRegions(Input& input)
{
	rfb::Region2D regions[3];
	Bitmap models[3];
	for (int step = 0; step < 64 && !input.atEnd(); ++step) {
		const int op = input.byte() % 9;
		auto& target = regions[input.byte() % 3];
		auto& model = models[&target - regions];
		const int otherIndex = input.byte() % 3;
		const auto other = regions[otherIndex];
		const auto otherModel = models[otherIndex];
		switch (op) {
		case 0: {
			const auto r = input.rect();
			target.assign_union(rfb::Region2D(r));
			model |= bitmap(r);
			break;
		}
		case 1:
			target.assign_union(other);
			model |= otherModel;
			break;
		case 2:
			target = target.intersect(other);
			model &= otherModel;
			break;
		case 3:
			target.assign_subtract(other);
			model &= ~otherModel;
			break;
		case 4: {
			const auto r = input.rect();
			target.reset(r);
			model = bitmap(r);
			break;
		}
		case 5: {
			// only moves that keep the region inside the model
			const rfb::Point d(input.delta(), input.delta());
			const auto box = target.get_bounding_rect();
			if (!target.is_empty() && (box.left + d.x < -16 || box.top + d.y < -16 || box.right + d.x > 80 ||
										  box.bottom + d.y > 80)) {
				break;
			}
			target.translate(d);
			model = translated(model, d.x, d.y);
			break;
		}
		case 6:
			target.clear();
			model.reset();
			break;
		case 7: {
			const auto r = input.rect();
			target = target.unite(other).subtract(rfb::Region2D(r));
			model = (model | otherModel) & ~bitmap(r);
			break;
		}
		default: {
			const int x = input.coordinate(), y = input.coordinate();
			if (target.contains(x, y) != model.test(bit(x, y))) {
				std::abort();
			}
			break;
		}
		}
		expectEqual(target, model);
		if (target.equals(other) != (model == otherModel)) {
			std::abort();
		}
	}
}

void fuzzTracker(Input& input)
{
	rfb::SimpleUpdateTracker tracker(input.byte() & 1);
	const rfb::Rect clipRect = input.rect();
	rfb::ClippedUpdateTracker clipped(tracker, rfb::Region2D(clipRect));
	const Bitmap clip = bitmap(clipRect);
	// what was given and not yet handed out: changed or copied, and cached
	Bitmap pending;
	Bitmap cached;
	for (int step = 0; step < 48 && !input.atEnd(); ++step) {
		const int op = input.byte() % 6;
		const auto r = input.rect();
		const rfb::Region2D area(r);
		switch (op) {
		case 0:
			tracker.add_changed(area);
			pending |= bitmap(r);
			break;
		case 1:
			tracker.add_cached(area);
			cached |= bitmap(r);
			break;
		case 2:
			tracker.add_copied(area, rfb::Point(input.delta(), input.delta()));
			pending |= bitmap(r);
			break;
		case 3: {
			// through the clip: only the part inside it arrives
			const int kind = input.byte() % 3;
			if (kind == 0) {
				clipped.add_changed(area);
				pending |= bitmap(r) & clip;
			} else if (kind == 1) {
				clipped.add_cached(area);
				cached |= bitmap(r) & clip;
			} else {
				clipped.add_copied(area, rfb::Point(input.delta(), input.delta()));
				pending |= bitmap(r) & clip;
			}
			break;
		}
		case 4: {
			rfb::UpdateInfo info;
			tracker.get_update(info, area);
			const Bitmap handed = bitmap(r);
			if ((pixelsOf(info.changed) | pixelsOf(info.copied)) != (pending & handed) ||
				pixelsOf(info.cached) != (cached & handed) || (pixelsOf(info.changed) & pixelsOf(info.copied)).any()) {
				std::abort();
			}
			pending &= ~handed;
			cached &= ~handed;
			break;
		}
		default: {
			rfb::UpdateInfo info;
			tracker.get_update(info);
			if ((pixelsOf(info.changed) | pixelsOf(info.copied)) != pending || pixelsOf(info.cached) != cached) {
				std::abort();
			}
			break;
		}
		}
		if ((checkedPixels(tracker.get_changed_region()) | checkedPixels(tracker.get_copied_region())) != pending ||
			checkedPixels(tracker.get_cached_region()) != cached || tracker.is_empty() != (pending.none() && cached.none())) {
			std::abort();
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Input input(data, size);
	if (input.byte() & 1) {
		fuzzTracker(input);
	} else {
		fuzzRegions(input);
	}
	return 0;
}
