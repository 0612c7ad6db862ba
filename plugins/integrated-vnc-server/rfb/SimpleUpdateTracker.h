// Accumulates changed, cached and copied area with at most one pending copy offset, and hands out the
// part inside a clip region as an update.
#pragma once

#include "UpdateTracker.h"

namespace rfb {

class SimpleUpdateTracker : public UpdateTracker
{
public:
	explicit SimpleUpdateTracker(bool copyEnabled = false);
	~SimpleUpdateTracker() override = default;

	void add_changed(const Region2D& region) override;
	void add_cached(const Region2D& region) override;
	void add_copied(const Region2D& dest, const Point& delta) override;

	virtual void enable_copyrect(bool enable);
	// moves the pending area inside clip into info, or into another tracker
	virtual void get_update(UpdateInfo& info, const Region2D& clip);
	virtual void flush_update(UpdateTracker& tracker, const Region2D& clip);
	// read the whole state and leave it here
	virtual void get_update(UpdateInfo& info) const;
	virtual void flush_update(UpdateTracker& tracker) const;

	virtual const Region2D& get_changed_region() const { return changed; }
	virtual const Region2D& get_cached_region() const { return cached; }
	virtual const Region2D& get_copied_region() const { return copied; }

	virtual bool is_empty() const;
	// empties the three regions; the copy delta stays
	virtual void clear();

	const Point& get_copy_delta() const { return copy_delta; }

	// set directly by the capture loop after construction
	bool copy_enabled;

protected:
	Region2D changed;
	Region2D cached;
	Region2D copied;
	Point copy_delta;
};

} // namespace rfb
