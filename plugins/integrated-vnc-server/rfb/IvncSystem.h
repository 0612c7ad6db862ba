// The clock and the thread's last error as the log bridge and the failed-logon blacklist see them: one
// small seam, so that both can be driven by a test clock and test error codes on either platform.
#pragma once

#include <cstdint>
#include <string>

class IvncSystem
{
public:
	virtual ~IvncSystem() = default;

	// whole seconds of the system time since 1 January 1601, UTC (FILETIME / 10,000,000)
	virtual int64_t currentSeconds() const = 0;
	// the calling thread's last Windows error code; 0 where the platform has none
	virtual uint32_t lastError() const = 0;
	virtual void clearLastError() = 0;
	// the system's message text for a code, empty when it has none
	virtual std::string errorText(uint32_t code) const = 0;

	// the process's seam: the platform's own unless a test has put one in
	static IvncSystem& current();
	// a test's seam (not owned; nullptr gives the platform's own back)
	static void install(IvncSystem* system);
};
