// What the encoder manager uses of the desktop's framebuffer copies: the back buffer it encodes from,
// the screen description, and the calls that reset, check and switch the buffers. The desktop's buffer
// object implements it; the tests serve it from memory.
#pragma once

#include "PixelFormat.h"

#include <cstdint>

// the screen as the RFB ServerInit message describes it
struct vncScreenInfo
{
	uint16_t framebufferWidth = 0;
	uint16_t framebufferHeight = 0;
	rfbPixelFormat format {};
	uint32_t nameLength = 0;
};

class vncBufferAccess
{
public:
	virtual ~vncBufferAccess() = default;

	// the image as last given to the viewers, rows of the screen's width apart in the local format; null
	// when there is none
	virtual const uint8_t* GetClientBuffer() = 0;
	virtual bool CheckBuffer() = 0;
	virtual void ResetCache() = 0;
	// the whole screen counts as changed and the desktop is asked for a full update
	virtual void ResetBuffers() = 0;
	virtual void EnableCache(bool enable) = 0;
	// the cursor shape is sent again
	virtual void SetCursorUpdatePending() = 0;
	virtual void GetDisplayInfo(vncScreenInfo& info) = 0;
};
