#include "ClippedUpdateTracker.h"

namespace rfb {

ClippedUpdateTracker::ClippedUpdateTracker(UpdateTracker& childTracker, const Region2D& clipRegion) :
	child(childTracker), clip(clipRegion)
{
}

void ClippedUpdateTracker::add_changed(const Region2D& region)
{
	child.add_changed(region.intersect(clip));
}

void ClippedUpdateTracker::add_cached(const Region2D& region)
{
	child.add_cached(region.intersect(clip));
}

void ClippedUpdateTracker::add_copied(const Region2D& dest, const Point& delta)
{
	const Region2D d = dest.intersect(clip);
	if (d.is_empty()) {
		return;
	}
	// the part of the copy whose source lies inside the clip too
	Region2D s = d;
	s.translate(delta.negate());
	s.assign_intersect(clip);
	if (!s.is_empty()) {
		s.translate(delta);
		child.add_copied(s, delta);
	}
	const Region2D rest = d.subtract(s);
	if (!rest.is_empty()) {
		child.add_changed(rest);
	}
}

void ClippedUpdateTracker::set_clip_region(const Region2D& region)
{
	clip = region;
}

} // namespace rfb
