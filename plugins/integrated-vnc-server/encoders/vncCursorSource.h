// What an encoder reads of the desktop to send its cursor (vncDesktop provides it).
#pragma once

#include <cstdint>

class vncCursorSource
{
public:
	virtual ~vncCursorSource() = default;

	// the desktop's current cursor (an HCURSOR), null when there is none
	virtual void* currentCursor() = 0;
	// draws the cursor at width x height into pixels of the local format (rows rounded up to 4 bytes)
	// on the magenta key colour, so that the key marks what the cursor leaves transparent
	virtual bool GetRichCursorData(uint8_t* pixels, void* cursor, int width, int height, bool colour) = 0;
};
