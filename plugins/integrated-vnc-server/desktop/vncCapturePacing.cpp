#include "vncCapturePacing.h"

#include "CpuUsageMeter.h"

void vncCapturePacing::Adjust(int32_t maxCpu2, uint32_t pollCount, CpuUsageMeter& meter)
{
	if (maxCpu2 == UnpacedMaxCpu) {
		captureInterval = UnpacedInterval;
		return;
	}
	if (pollCount != 0 && pollCount != 5 && pollCount != 10) {
		return;
	}
	lastCpuUsage = int16_t(meter.GetUsage());
	ApplyDifference(int32_t(lastCpuUsage) - maxCpu2);
}

void vncCapturePacing::ApplyDifference(int32_t difference)
{
	if (difference > 0) {
		captureInterval += uint32_t(difference > 11 ? difference / 2 : 5);
	} else {
		// division truncates toward zero: 30 under shrinks by 7
		const uint32_t decrease = uint32_t(difference < -23 ? -(difference / 4) : 5);
		captureInterval = minCaptureInterval + decrease >= captureInterval ? minCaptureInterval
		                                                                    : captureInterval - decrease;
	}
	if (captureInterval < minCaptureInterval) {
		captureInterval = minCaptureInterval;
	}
	if (captureInterval > maxCaptureInterval) {
		captureInterval = maxCaptureInterval;
	}
}

uint32_t vncCapturePacing::DelayBefore(uint32_t passTick) const
{
	const uint32_t since = passTick - lastPassTick;
	return since < captureInterval ? captureInterval - since : 0;
}
