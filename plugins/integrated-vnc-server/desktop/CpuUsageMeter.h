// How much processor time this process uses, in percent of one processor over wall time, averaged over
// the last five samples; the capture loop paces itself by it. The sample state is one per process, so a
// meter made later continues from the last one's samples.
#pragma once

#include "OwnedMutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CpuUsageMeter
{
public:
	// samples are taken at most this often; calls in between return the last value
	static constexpr uint32_t SampleIntervalMs = 200;
	static constexpr int SampleCount = 5;

	CpuUsageMeter();
	~CpuUsageMeter();

	CpuUsageMeter(const CpuUsageMeter&) = delete;
	CpuUsageMeter& operator=(const CpuUsageMeter&) = delete;

	int32_t GetUsage();

	// back to the state of a fresh process (for tests that start from it)
	static void ResetSamples();

private:
	std::atomic<bool> busy{false};
	OwnedMutex<std::mutex> lock;
};
