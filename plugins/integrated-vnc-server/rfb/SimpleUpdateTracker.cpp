#include "SimpleUpdateTracker.h"

namespace rfb {

namespace {

int64_t boundingArea(const Region2D& region)
{
	return region.get_bounding_rect().area();
}

void fillRects(RectVector& rects, const Region2D& region, bool left2right, bool topdown)
{
	rects.clear();
	region.get_rects(rects, left2right, topdown);
}

} // namespace

SimpleUpdateTracker::SimpleUpdateTracker(bool copyEnabled) : copy_enabled(copyEnabled)
{
}

void SimpleUpdateTracker::enable_copyrect(bool enable)
{
	copy_enabled = enable;
}

void SimpleUpdateTracker::add_changed(const Region2D& region)
{
	changed.assign_union(region);
}

void SimpleUpdateTracker::add_cached(const Region2D& region)
{
	cached.assign_union(region);
}

void SimpleUpdateTracker::add_copied(const Region2D& dest, const Point& delta)
{
	if (!copy_enabled) {
		// through the virtual call, so that a subclass sees the area as changed
		add_changed(dest);
		return;
	}
	if (dest.is_empty()) {
		return;
	}

	Region2D src = dest;
	src.translate(delta.negate());

	const Region2D overlap = src.intersect(copied);
	if (!overlap.is_empty()) {
		// the new copy reads from the pending copy's destination: the two offsets compose
		Region2D moved = overlap.subtract(changed);
		moved.translate(delta);
		changed.assign_union(copied);
		changed.assign_union(dest);
		changed.assign_subtract(moved);
		copied = moved;
		copy_delta = copy_delta.translate(delta);
		return;
	}

	if (copied.is_empty() || copied.get_bounding_rect().is_empty() || boundingArea(dest) >= boundingArea(copied)) {
		// destination pixels whose source is itself pending as changed stay changed
		Region2D dirty = src.intersect(changed);
		dirty.translate(delta);
		changed.assign_union(dirty);
		changed.assign_union(copied);
		copied = dest.subtract(dirty);
		copy_delta = delta;
		return;
	}

	changed.assign_union(dest);
}

void SimpleUpdateTracker::get_update(UpdateInfo& info, const Region2D& clip)
{
	copied.assign_subtract(changed);

	info.cached.clear();
	info.copied.clear();
	info.changed.clear();

	const Region2D c = changed.intersect(clip);
	changed.assign_subtract(c);
	const Region2D r = copied.intersect(clip);
	copied.assign_subtract(r);
	const Region2D s = cached.intersect(clip);
	cached.assign_subtract(s);

	c.get_rects(info.changed, true, true);
	s.get_rects(info.cached, true, true);
	// a copy to the right is listed right to left, a copy downward bottom up
	r.get_rects(info.copied, copy_delta.x <= 0, copy_delta.y <= 0);
	info.copy_delta = copy_delta;
}

void SimpleUpdateTracker::flush_update(UpdateTracker& tracker, const Region2D& clip)
{
	const Region2D p = copied.intersect(clip);
	const Region2D q = changed.intersect(clip);
	const Region2D r = cached.intersect(clip);
	copied.assign_subtract(p);
	changed.assign_subtract(q);
	cached.assign_subtract(r);

	if (!p.is_empty()) {
		tracker.add_copied(p, copy_delta);
	}
	if (!q.is_empty()) {
		tracker.add_changed(q);
	}
	if (!r.is_empty()) {
		tracker.add_cached(r);
	}
}

void SimpleUpdateTracker::get_update(UpdateInfo& info) const
{
	info.copy_delta = copy_delta;
	fillRects(info.copied, copied.subtract(changed), copy_delta.x <= 0, copy_delta.y <= 0);
	fillRects(info.changed, changed, true, true);
	fillRects(info.cached, cached, true, true);
}

void SimpleUpdateTracker::flush_update(UpdateTracker& tracker) const
{
	if (!copied.is_empty()) {
		tracker.add_copied(copied, copy_delta);
	}
	if (!changed.is_empty()) {
		tracker.add_changed(changed);
	}
	if (!cached.is_empty()) {
		tracker.add_cached(cached);
	}
}

bool SimpleUpdateTracker::is_empty() const
{
	return changed.is_empty() && copied.is_empty() && cached.is_empty();
}

void SimpleUpdateTracker::clear()
{
	changed.clear();
	copied.clear();
	cached.clear();
}

} // namespace rfb
