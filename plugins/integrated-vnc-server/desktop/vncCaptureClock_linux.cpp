#include "vncCaptureClock.h"

#include <sys/resource.h>
#include <time.h>

#include <cerrno>

namespace {

// 100 ns units from 1 January 1601 to 1 January 1970
constexpr uint64_t UnixEpochInFileTime = 116444736000000000ULL;

uint64_t timevalValue(const timeval& time)
{
	return uint64_t(time.tv_sec) * 10000000ULL + uint64_t(time.tv_usec) * 10ULL;
}

class LinuxCaptureClock : public vncCaptureClock
{
public:
	uint32_t tickCount() override
	{
		timespec now{};
		clock_gettime(CLOCK_MONOTONIC, &now);
		return uint32_t(uint64_t(now.tv_sec) * 1000ULL + uint64_t(now.tv_nsec) / 1000000ULL);
	}

	uint64_t systemTime() override
	{
		timespec now{};
		clock_gettime(CLOCK_REALTIME, &now);
		return UnixEpochInFileTime + uint64_t(now.tv_sec) * 10000000ULL + uint64_t(now.tv_nsec) / 100ULL;
	}

	bool processTimes(uint64_t& kernel, uint64_t& user) override
	{
		rusage usage{};
		if (getrusage(RUSAGE_SELF, &usage) != 0) {
			return false;
		}
		kernel = timevalValue(usage.ru_stime);
		user = timevalValue(usage.ru_utime);
		return true;
	}

	void sleep(uint32_t milliseconds) override
	{
		timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
		while (nanosleep(&left, &left) != 0 && errno == EINTR) {
		}
	}
};

} // namespace

vncCaptureClock& vncCaptureClock::platformClock()
{
	static LinuxCaptureClock clock;
	return clock;
}
