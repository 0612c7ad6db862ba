// Pixel formats and pixel bytes of the integrated VNC server's tests.
#pragma once

#include "PixelFormat.h"

#include <QByteArray>

#include <cstring>

namespace IvncTestFormats {

// the screen as a 32-bit DIB holds it: blue, green, red, unused in memory
constexpr rfbPixelFormat Local888 = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
// a client's 888: red in the lowest byte
constexpr rfbPixelFormat Client888 = { 32, 24, 0, 1, 255, 255, 255, 0, 8, 16, 0, 0 };
constexpr rfbPixelFormat Format565 = { 16, 16, 0, 1, 31, 63, 31, 11, 5, 0, 0, 0 };
constexpr rfbPixelFormat Format555 = { 16, 15, 0, 1, 31, 31, 31, 10, 5, 0, 0, 0 };
constexpr rfbPixelFormat FormatBGR233 = { 8, 8, 0, 1, 7, 7, 3, 0, 3, 6, 0, 0 };
constexpr rfbPixelFormat Palette8 = { 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
// a colour-map format no encoder translates to
constexpr rfbPixelFormat Palette16 = { 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

inline rfbPixelFormat bigEndian(rfbPixelFormat format)
{
	format.bigEndian = 1;
	return format;
}

inline rfbPixelFormat withBits(rfbPixelFormat format, uint8_t bits)
{
	format.bitsPerPixel = bits;
	return format;
}

// the rounding scale of one component
inline uint32_t scale(uint32_t c, uint32_t inMax, uint32_t outMax)
{
	return (c * outMax + inMax / 2) / inMax;
}

// the pixel of (r, g, b) out of 255 in a true-colour format, in host order
inline uint32_t pixel(const rfbPixelFormat& f, uint32_t r, uint32_t g, uint32_t b)
{
	return (scale(r, 255, f.redMax) << f.redShift) | (scale(g, 255, f.greenMax) << f.greenShift) |
		   (scale(b, 255, f.blueMax) << f.blueShift);
}

inline QByteArray pixelBytes(uint32_t value, int bytes, bool swap = false)
{
	QByteArray result(bytes, 0);
	for (int i = 0; i < bytes; ++i) {
		result[swap ? bytes - 1 - i : i] = char((value >> (8 * i)) & 0xff);
	}
	return result;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
	QByteArray result;
	for (int v : values) {
		result.append(char(v));
	}
	return result;
}

} // namespace IvncTestFormats
