// Passes the part of every change inside its clip region on to another tracker; a copy whose source
// lies outside the clip is passed on as changed area.
#pragma once

#include "UpdateTracker.h"

namespace rfb {

class ClippedUpdateTracker : public UpdateTracker
{
public:
	// the child is not owned and must outlive this tracker
	ClippedUpdateTracker(UpdateTracker& child, const Region2D& clip = Region2D());
	~ClippedUpdateTracker() override = default;

	void add_changed(const Region2D& region) override;
	void add_cached(const Region2D& region) override;
	void add_copied(const Region2D& dest, const Point& delta) override;

	virtual void set_clip_region(const Region2D& region);

private:
	UpdateTracker& child;
	Region2D clip;
};

} // namespace rfb
