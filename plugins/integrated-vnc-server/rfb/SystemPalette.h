// The local 8-bit palette that colour-map translation starts from: on Windows the system palette of the
// mirror display driver or of the screen, natively a palette the tests set.
#pragma once

#include "PixelFormat.h"

namespace rfb {

struct SystemPalette
{
	PaletteEntry entries[256] = {};
	// how many entries the system supplied
	unsigned int count = 0;
	bool fromMirrorDriver = false;
};

// reads up to 256 entries of the current palette
SystemPalette readSystemPalette();

// natively the palette that readSystemPalette returns (at most 256 entries); without effect on Windows
void setTestSystemPalette(const PaletteEntry* entries, unsigned int count);

} // namespace rfb
