// One viewer pointer event turned into the mouse input the system is given: the move and button flags
// against the last event, the wheel, and absolute coordinates on the screen or the virtual screen.
// Pure arithmetic, so that every rule can be checked without injecting anything.
#pragma once

#include <cstdint>

struct vncPointerMessage
{
	uint8_t mask = 0;
	// full-resolution coordinates (the viewer's times the scale, clipped to the screen)
	int32_t x = -1;
	int32_t y = -1;
};

struct vncPointerScreen
{
	int scale = 1;
	bool tightRequested = false;
	bool swapButtons = false;
	bool singleMonitor = false;
	bool enableDriver = false;
	// the framebuffer's unscaled size
	int width = 0;
	int height = 0;
	// SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN
	int virtualX = 0;
	int virtualY = 0;
	int virtualWidth = 0;
	int virtualHeight = 0;
	int offsetX = 0;
	int offsetY = 0;
	int originX = 0;
	int originY = 0;
};

struct vncPointerInput
{
	static constexpr uint32_t Move = 0x0001;
	static constexpr uint32_t LeftDown = 0x0002;
	static constexpr uint32_t LeftUp = 0x0004;
	static constexpr uint32_t RightDown = 0x0008;
	static constexpr uint32_t RightUp = 0x0010;
	static constexpr uint32_t MiddleDown = 0x0020;
	static constexpr uint32_t MiddleUp = 0x0040;
	static constexpr uint32_t Wheel = 0x0800;
	static constexpr uint32_t VirtualDesk = 0x4000;
	static constexpr uint32_t Absolute = 0x8000;
	static constexpr int32_t WheelStep = 120;
	// marks the input as the server's own for whoever watches the input stream
	static constexpr uint32_t ExtraInfo = 0x564E4300;
	static constexpr int32_t AbsoluteRange = 65535;

	uint32_t flags = 0;
	// normalised to 0..65535
	int32_t x = 0;
	int32_t y = 0;
	int32_t wheel = 0;
	// the single-monitor path goes through mouse_event, the other through SendInput
	bool viaMouseEvent = false;
	// what becomes the last pointer message
	vncPointerMessage message;
};

vncPointerInput vncMakePointerInput(const vncPointerMessage& last, uint8_t mask, uint16_t x, uint16_t y,
									const vncPointerScreen& screen);
