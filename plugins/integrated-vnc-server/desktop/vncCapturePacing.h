// The least time between two captures, adapted to the process's CPU use against the MaxCpu2 setting:
// above it the capture loop waits longer, below it it speeds up again, within fixed bounds.
#pragma once

#include <cstdint>

class CpuUsageMeter;

class vncCapturePacing
{
public:
	static constexpr uint32_t MinCaptureInterval = 33;
	static constexpr uint32_t MaxCaptureInterval = 500;
	// MaxCpu2 at 100 means no pacing by CPU use: a fixed interval, below the floor used otherwise
	static constexpr int32_t UnpacedMaxCpu = 100;
	static constexpr uint32_t UnpacedInterval = 25;

	// the pacing value of one capture pass; CPU is read only on the passes of poll count 0, 5 and 10
	void Adjust(int32_t maxCpu2, uint32_t pollCount, CpuUsageMeter& meter);
	// the new interval for a CPU reading this far over (positive) or under MaxCpu2
	void ApplyDifference(int32_t difference);

	// how long to sleep before a paced pass that starts at passTick, so captures keep their interval
	uint32_t DelayBefore(uint32_t passTick) const;
	// a capture starts: the next pass is paced from here
	void CaptureStarted(uint32_t passTick) { lastPassTick = passTick; }

	uint32_t captureInterval = MinCaptureInterval;
	uint32_t minCaptureInterval = MinCaptureInterval;
	uint32_t maxCaptureInterval = MaxCaptureInterval;
	uint32_t lastPassTick = 0;
	int16_t lastCpuUsage = 0;
};
