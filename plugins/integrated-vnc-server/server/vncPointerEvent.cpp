#include "vncPointerEvent.h"

#include <algorithm>

namespace {

int32_t clipped(int64_t value, int64_t upper)
{
	return int32_t(std::clamp<int64_t>(value, 0, std::max<int64_t>(upper, 0)));
}

// value * 65535 / (extent - 1), in 64 bits and kept in the absolute range
int32_t normalised(int64_t value, int extent)
{
	if (extent <= 1) {
		return 0;
	}
	return clipped(value * vncPointerInput::AbsoluteRange / (extent - 1), vncPointerInput::AbsoluteRange);
}

} // namespace

vncPointerInput vncMakePointerInput(const vncPointerMessage& last, uint8_t mask, uint16_t x, uint16_t y,
									const vncPointerScreen& screen)
{
	vncPointerInput input;
	// 16 bits overflow at scale 9 beyond x 7281: 32 bits, then onto the screen
	const int scale = std::max(screen.scale, 1);
	input.message.mask = mask;
	input.message.x = clipped(int64_t(x) * scale, int64_t(screen.width) - 1);
	input.message.y = clipped(int64_t(y) * scale, int64_t(screen.height) - 1);

	input.flags = vncPointerInput::Absolute;
	if (input.message.x != last.x || input.message.y != last.y) {
		input.flags |= vncPointerInput::Move;
	}

	const uint8_t changed = uint8_t(mask ^ last.mask);
	const auto button = [&](uint8_t bit, uint32_t down, uint32_t up) {
		if (changed & bit) {
			input.flags |= (mask & bit) ? down : up;
		}
	};
	if (screen.swapButtons) {
		button(0x01, vncPointerInput::RightDown, vncPointerInput::RightUp);
		button(0x04, vncPointerInput::LeftDown, vncPointerInput::LeftUp);
	} else {
		button(0x01, vncPointerInput::LeftDown, vncPointerInput::LeftUp);
		button(0x04, vncPointerInput::RightDown, vncPointerInput::RightUp);
	}
	button(0x02, vncPointerInput::MiddleDown, vncPointerInput::MiddleUp);

	if (screen.tightRequested) {
		// Tight viewers send a press and a release per notch: only the press turns the wheel
		if ((mask & 0x08) && !(last.mask & 0x08)) {
			input.flags |= vncPointerInput::Wheel;
			input.wheel = vncPointerInput::WheelStep;
		} else if ((mask & 0x10) && !(last.mask & 0x10)) {
			input.flags |= vncPointerInput::Wheel;
			input.wheel = -vncPointerInput::WheelStep;
		}
	} else if (mask & 0x10) {
		input.flags |= vncPointerInput::Wheel;
		input.wheel = -vncPointerInput::WheelStep;
	} else if (mask & 0x08) {
		input.flags |= vncPointerInput::Wheel;
		input.wheel = vncPointerInput::WheelStep;
	}

	if (screen.singleMonitor) {
		input.viaMouseEvent = true;
		input.x = normalised(int64_t(input.message.x) + screen.offsetX, screen.width);
		input.y = normalised(int64_t(input.message.y) + screen.offsetY, screen.height);
		return input;
	}
	int64_t desktopX = int64_t(input.message.x) + screen.offsetX;
	int64_t desktopY = int64_t(input.message.y) + screen.offsetY;
	if (!screen.enableDriver) {
		desktopX += int64_t(screen.originX) - screen.virtualX;
		desktopY += int64_t(screen.originY) - screen.virtualY;
	}
	input.flags |= vncPointerInput::VirtualDesk;
	input.x = normalised(desktopX, screen.virtualWidth);
	input.y = normalised(desktopY, screen.virtualHeight);
	return input;
}
