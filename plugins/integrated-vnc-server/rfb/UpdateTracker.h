// The receiver of screen changes (changed, cached and copied area) and the record a tracker query fills.
#pragma once

#include "Region2D.h"

namespace rfb {

// What a tracker hands out for one update; copied rectangles are ordered so that a copy by copy_delta
// can be done in place.
struct UpdateInfo
{
	RectVector cached;
	RectVector copied;
	Point copy_delta;
	RectVector changed;
};

class UpdateTracker
{
public:
	virtual ~UpdateTracker() = default;

	virtual void add_changed(const Region2D& region) = 0;
	virtual void add_cached(const Region2D& region) = 0;
	// dest was copied from dest moved back by delta
	virtual void add_copied(const Region2D& dest, const Point& delta) = 0;
};

} // namespace rfb
