// What the framebuffer copies use of their desktop: the screen description, the capture bitmap's pixels
// and the screen copies. vncDesktop provides it on Windows; the tests serve it from memory.
#pragma once

#include "Rect.h"
#include "vncBufferAccess.h"

#include <cstdint>

class vncBufferDesktop
{
public:
	virtual ~vncBufferDesktop() = default;

	virtual void GetDisplayInfo(vncScreenInfo& info) = 0;
	// bytes of one framebuffer: padded row length times height
	virtual uint32_t ScreenBufferSize() = 0;
	// the pixels of the capture bitmap (a DIB section) or of an engine's framebuffer; null otherwise
	virtual uint8_t* DibBits() = 0;
	// origin 0,0 and the size of the captured area
	virtual rfb::Rect GetScreenRect() = 0;
	// the captured monitor within the framebuffer: grabs are clipped to it
	virtual rfb::Rect ScreenRect() = 0;
	virtual rfb::Rect CursorRect() = 0;
	// some viewer uses an Ultra encoding, which keeps no cache
	virtual bool UltraInUse() = 0;
	// copies the rectangle of the screen into the destination (framebuffer layout); blit 0 copies from
	// the capture bitmap only
	virtual void CaptureScreen(const rfb::Rect& rect, uint8_t* destination, uint32_t rowLength, uint32_t blit) = 0;
	// draws the cursor into the capture bitmap and copies its rectangle into the destination
	virtual void CaptureMouse(uint8_t* destination, uint32_t rowLength) = 0;
	virtual void RequestFullScreenUpdate() = 0;
	// has every window repaint itself, and gives them a moment to do it
	virtual void RedrawAllWindows() = 0;
};
