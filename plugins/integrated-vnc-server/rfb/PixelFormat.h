// The RFB pixel format, held in host byte order, and the formats the server names.
#pragma once

#include <cstdint>

struct rfbPixelFormat
{
	uint8_t bitsPerPixel;
	uint8_t depth;
	uint8_t bigEndian;
	uint8_t trueColour;
	uint16_t redMax;
	uint16_t greenMax;
	uint16_t blueMax;
	uint8_t redShift;
	uint8_t greenShift;
	uint8_t blueShift;
	uint8_t pad1;
	uint16_t pad2;
};

static_assert(sizeof(rfbPixelFormat) == 16, "the pixel format is the 16 bytes of the RFB record");

namespace rfb {

// what a palette viewer on a true-colour screen is served
constexpr rfbPixelFormat BGR233Format = { 8, 8, 0, 1, 7, 7, 3, 0, 3, 6, 0, 0 };

// a colour map entry as GDI's RGBQUAD lays it out
struct PaletteEntry
{
	uint8_t blue;
	uint8_t green;
	uint8_t red;
	uint8_t reserved;
};

// bytes of one framebuffer or DIB row: GDI pads every row to a whole 32-bit word
constexpr uint32_t framebufferRowBytes(uint32_t width, uint32_t bitsPerPixel)
{
	return uint32_t((uint64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

// the wire form of a pixel format record (big-endian maxima)
void writePixelFormat(const rfbPixelFormat& format, uint8_t* wire);
rfbPixelFormat readPixelFormat(const uint8_t* wire);

} // namespace rfb
