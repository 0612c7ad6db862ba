// The ticks, wall time and process times the capture loop paces itself by: one seam, so that the pacing
// and the CPU meter can be driven by a test clock on either platform.
#pragma once

#include <cstdint>

class vncCaptureClock
{
public:
	virtual ~vncCaptureClock() = default;

	// milliseconds since start-up, wrapping at 2^32 (GetTickCount)
	virtual uint32_t tickCount() = 0;
	// the system time in 100 ns units since 1 January 1601 (GetSystemTimeAsFileTime)
	virtual uint64_t systemTime() = 0;
	// the process's kernel and user time in 100 ns units; false when they cannot be read
	virtual bool processTimes(uint64_t& kernel, uint64_t& user) = 0;
	virtual void sleep(uint32_t milliseconds) = 0;

	// the process's seam: the platform's own unless a test has put one in
	static vncCaptureClock& current();
	// a test's seam (not owned; nullptr gives the platform's own back)
	static void install(vncCaptureClock* clock);

private:
	// the platform's own clock (vncCaptureClock_<platform>.cpp)
	static vncCaptureClock& platformClock();
};
