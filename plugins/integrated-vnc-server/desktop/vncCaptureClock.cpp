#include "vncCaptureClock.h"

#include <atomic>

namespace {

std::atomic<vncCaptureClock*> installedClock{nullptr};

} // namespace

vncCaptureClock& vncCaptureClock::current()
{
	auto* clock = installedClock.load();
	return clock ? *clock : platformClock();
}

void vncCaptureClock::install(vncCaptureClock* clock)
{
	installedClock = clock;
}
