#include "vncChangeRings.h"

#include <algorithm>
#include <cstring>

namespace vncChangeRings {

namespace {

template <typename T>
T readAt(const RingView& view, uint64_t offset)
{
	T value {};
	std::memcpy(&value, view.base + offset, sizeof(value));
	return value;
}

// a rectangle of 64-bit edges clipped to a box; empty when nothing of it is inside
rfb::Rect clipWide(int64_t left, int64_t top, int64_t right, int64_t bottom, const rfb::Rect& box)
{
	left = std::max<int64_t>(left, box.left);
	top = std::max<int64_t>(top, box.top);
	right = std::min<int64_t>(right, box.right);
	bottom = std::min<int64_t>(bottom, box.bottom);
	if (left >= right || top >= bottom) {
		return rfb::Rect();
	}
	return rfb::Rect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
}

bool isDrawType(uint32_t type)
{
	return std::find(std::begin(EngineDrawTypes), std::end(EngineDrawTypes), type) != std::end(EngineDrawTypes);
}

} // namespace

bool forEachNewEntry(uint32_t last, uint32_t current, const std::function<void(uint32_t)>& visit)
{
	if (current == last || current < RingFirst || current > RingLast) {
		return false;
	}
	if (current > last) {
		for (uint32_t i = last + 1; i <= current; ++i) {
			visit(i);
		}
		return true;
	}
	// the writer wrapped; a last outside the ring starts the tail at its first entry
	for (uint32_t i = std::max(last + 1, RingFirst); i <= RingLast; ++i) {
		visit(i);
	}
	for (uint32_t i = RingFirst; i <= current; ++i) {
		visit(i);
	}
	return true;
}

int32_t hookCounter(const RingView& record)
{
	if (record.base == nullptr || record.size < sizeof(int16_t)) {
		return 0;
	}
	return readAt<int16_t>(record, 0);
}

bool ReadHookRects(rfb::Region2D& changed, const RingView& record, uint32_t& lastHookCounter,
	const rfb::Point& origin, const rfb::Rect& screenRect)
{
	if (record.base == nullptr || record.size < HookRecordSize) {
		return false;
	}
	const int32_t counter = hookCounter(record);
	if (counter < int32_t(RingFirst) || counter > int32_t(RingLast)) {
		return false;
	}
	bool added = false;
	forEachNewEntry(lastHookCounter, uint32_t(counter), [&](uint32_t i) {
		if (readAt<uint16_t>(record, HookFlagOffset + 2 * uint64_t(i)) != 0) {
			return;
		}
		const uint64_t at = HookRectOffset + HookRectStride * i;
		const rfb::Rect clipped = clipWide(int64_t(readAt<int32_t>(record, at)) - origin.x,
			int64_t(readAt<int32_t>(record, at + 4)) - origin.y, int64_t(readAt<int32_t>(record, at + 8)) - origin.x,
			int64_t(readAt<int32_t>(record, at + 12)) - origin.y, screenRect);
		if (!clipped.is_empty()) {
			changed.assign_union(rfb::Region2D(clipped));
			added = true;
		}
	});
	lastHookCounter = uint32_t(counter);
	return added;
}

uint32_t engineCounter(const RingView& buffer)
{
	if (buffer.base == nullptr || buffer.size < sizeof(uint32_t)) {
		return 0;
	}
	return readAt<uint32_t>(buffer, 0);
}

EngineRecord engineRecord(const RingView& buffer, uint32_t index)
{
	EngineRecord record;
	const uint64_t at = EngineRecordOffset + EngineRecordStride * uint64_t(index);
	if (buffer.base == nullptr || at + EngineRecordStride > buffer.size) {
		return record;
	}
	record.type = readAt<uint32_t>(buffer, at);
	record.rect = rfb::Rect(readAt<int32_t>(buffer, at + 4), readAt<int32_t>(buffer, at + 8),
		readAt<int32_t>(buffer, at + 12), readAt<int32_t>(buffer, at + 16));
	record.dx = readAt<int32_t>(buffer, at + 20);
	record.dy = readAt<int32_t>(buffer, at + 24);
	return record;
}

void ProcessEngineRecord(const EngineRecord& record, int32_t width, int32_t height, bool windowMoved,
	rfb::Region2D& pendingRegion, rfb::UpdateTracker& tracker)
{
	const rfb::Rect area(0, 0, width, height);
	const rfb::Rect& r = record.rect;
	const rfb::Rect clipped = clipWide(r.left, r.top, r.right, r.bottom, area);
	if (clipped.is_empty()) {
		return;
	}
	if (isDrawType(record.type)) {
		pendingRegion.assign_union(rfb::Region2D(clipped));
		return;
	}
	if (record.type != EngineCopy) {
		return;
	}
	pendingRegion.assign_union(rfb::Region2D(clipped));
	if (windowMoved || (record.dx != 0 && record.dy != 0)) {
		return;
	}
	const rfb::Rect source = clipWide(int64_t(clipped.left) + record.dx, int64_t(clipped.top) + record.dy,
		int64_t(clipped.right) + record.dx, int64_t(clipped.bottom) + record.dy, area);
	if (source.is_empty()) {
		return;
	}
	const rfb::Rect destination(source.left - record.dx, source.top - record.dy, source.right - record.dx,
		source.bottom - record.dy);
	pendingRegion.assign_union(rfb::Region2D(destination));
	tracker.add_copied(rfb::Region2D(destination), rfb::Point(-record.dx, -record.dy));
}

void Coarsen(rfb::Region2D& pendingRegion, int32_t width, int32_t height)
{
	rfb::RectVector rects;
	if (!pendingRegion.get_rects(rects, true, true)) {
		return;
	}
	const auto block = [](int32_t value) { return value / CoarseBlock * CoarseBlock; };
	rfb::Region2D blocks;
	for (const rfb::Rect& rect : rects) {
		const rfb::Rect coarse(block(rect.left), block(rect.top), std::min(block(rect.right) + CoarseBlock, width),
			std::min(block(rect.bottom) + CoarseBlock, height));
		if (!coarse.is_empty()) {
			blocks.assign_union(rfb::Region2D(coarse));
		}
	}
	if (blocks.rect_count() > BoundingAbove) {
		pendingRegion = rfb::Region2D(blocks.get_bounding_rect());
	} else {
		pendingRegion = blocks;
	}
}

bool ReadEngineRing(const RingView& buffer, uint32_t& lastCounter, int32_t width, int32_t height,
	const std::function<bool()>& checkWindowMove, const std::function<void(uint32_t)>& process,
	rfb::Region2D& pendingRegion)
{
	if (buffer.base == nullptr || buffer.size < EngineBufferSize) {
		return false;
	}
	const uint32_t current = engineCounter(buffer);
	if (current == lastCounter || current < RingFirst || current > RingLast) {
		return false;
	}
	if (checkWindowMove) {
		checkWindowMove();
	}
	forEachNewEntry(lastCounter, current, process);
	lastCounter = current;
	if (pendingRegion.rect_count() > CoarsenAbove) {
		Coarsen(pendingRegion, width, height);
	}
	return true;
}

} // namespace vncChangeRings
