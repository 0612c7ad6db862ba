#include "CpuUsageMeter.h"

#include "vncCaptureClock.h"

namespace {

// one copy for the process, shared by every meter
struct SampleState
{
	int32_t lastUsage = 0;
	uint32_t lastSampleTick = 0;
	uint64_t previousTime = 0;
	uint64_t previousKernelTime = 0;
	uint64_t previousUserTime = 0;
	int32_t usageSamples[CpuUsageMeter::SampleCount] = {};
	int32_t usageIndex = 0;
	int32_t usageCount = 0;
};

SampleState samples;

// the tick difference is taken modulo 2^32 and kept to 31 bits, so a wrap-around does not stop sampling
constexpr uint32_t TickDifferenceMask = 0x7FFFFFFF;

} // namespace

CpuUsageMeter::CpuUsageMeter()
{
	samples.lastSampleTick = vncCaptureClock::current().tickCount();
}

CpuUsageMeter::~CpuUsageMeter()
{
	busy = false;
}

void CpuUsageMeter::ResetSamples()
{
	samples = SampleState();
}

int32_t CpuUsageMeter::GetUsage()
{
	// a second caller gets the previous value instead of waiting for a sample in progress
	if (busy) {
		return samples.lastUsage;
	}
	std::lock_guard<std::mutex> guard(lock);
	busy = true;
	int32_t result = samples.lastUsage;
	auto& clock = vncCaptureClock::current();

	if (((clock.tickCount() - samples.lastSampleTick) & TickDifferenceMask) > SampleIntervalMs) {
		const uint64_t now = clock.systemTime();
		uint64_t kernel = 0;
		uint64_t user = 0;
		if (samples.previousTime == 0) {
			if (clock.processTimes(kernel, user)) {
				samples.previousTime = now;
				samples.previousKernelTime = kernel;
				samples.previousUserTime = user;
				samples.lastUsage = 0;
				samples.lastSampleTick = clock.tickCount();
				result = 0;
			}
		} else {
			const uint64_t elapsed = now - samples.previousTime;
			// an unreadable process time keeps the last value and the baselines it would be measured from
			if (elapsed != 0 && clock.processTimes(kernel, user)) {
				const int64_t used = int64_t(user - samples.previousUserTime) + int64_t(kernel - samples.previousKernelTime);
				const int32_t percent = int32_t(used * 100 / int64_t(elapsed));
				samples.previousKernelTime = kernel;
				samples.previousUserTime = user;
				samples.previousTime = now;
				samples.usageSamples[samples.usageIndex] = percent;
				samples.usageIndex = (samples.usageIndex + 1) % SampleCount;
				if (samples.usageCount < SampleCount) {
					++samples.usageCount;
				}
				int32_t sum = 0;
				for (int i = 0; i < samples.usageCount; ++i) {
					sum += samples.usageSamples[i];
				}
				samples.lastUsage = sum / samples.usageCount;
				samples.lastSampleTick = clock.tickCount();
				result = samples.lastUsage;
			}
		}
	}

	busy = false;
	return result;
}
