// The system's description of a cursor as the encoders read it: sizes, hot spot and the mask bits, and
// the platform's reading of it (vncCursorImage_windows.cpp from GDI and the registry; natively there is
// no system cursor, and the tests choose the configured size).
#pragma once

#include <cstdint>
#include <vector>

struct vncCursorImage
{
	// a colour bitmap came with the cursor
	bool colour = false;
	int colourWidth = 0;
	int colourHeight = 0;
	// the mask bitmap: one bit per pixel, leftmost pixel in the most significant bit; a monochrome
	// cursor's mask holds the AND rows above the XOR rows
	int maskWidth = 0;
	int maskHeight = 0;
	int maskRowBytes = 0;
	std::vector<uint8_t> maskBits;
	int hotX = 0;
	int hotY = 0;
};

// reads the cursor's description; false, with one of the encoder's cursor log lines, when it cannot
bool readSystemCursor(void* cursor, vncCursorImage& image, const char* signature);

// the cursor size the user configured (32 by default), read again at most every 5 s
uint32_t configuredCursorSize();

// natively the size configuredCursorSize answers; without effect on Windows
void setTestCursorSize(uint32_t size);
