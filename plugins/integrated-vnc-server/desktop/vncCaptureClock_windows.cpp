#include "vncCaptureClock.h"

#include <windows.h>

namespace {

uint64_t fileTimeValue(const FILETIME& time)
{
	return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class WindowsCaptureClock : public vncCaptureClock
{
public:
	uint32_t tickCount() override
	{
		return GetTickCount();
	}

	uint64_t systemTime() override
	{
		FILETIME now;
		GetSystemTimeAsFileTime(&now);
		return fileTimeValue(now);
	}

	bool processTimes(uint64_t& kernel, uint64_t& user) override
	{
		FILETIME creation, exit, kernelTime, userTime;
		if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernelTime, &userTime)) {
			return false;
		}
		kernel = fileTimeValue(kernelTime);
		user = fileTimeValue(userTime);
		return true;
	}

	void sleep(uint32_t milliseconds) override
	{
		Sleep(milliseconds);
	}
};

} // namespace

vncCaptureClock& vncCaptureClock::platformClock()
{
	static WindowsCaptureClock clock;
	return clock;
}
