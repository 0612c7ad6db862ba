#include "PixelFormat.h"

namespace rfb {

namespace {

void write16(uint8_t* p, uint16_t value)
{
	p[0] = uint8_t(value >> 8);
	p[1] = uint8_t(value);
}

uint16_t read16(const uint8_t* p)
{
	return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

void writePixelFormat(const rfbPixelFormat& format, uint8_t* wire)
{
	wire[0] = format.bitsPerPixel;
	wire[1] = format.depth;
	wire[2] = format.bigEndian;
	wire[3] = format.trueColour;
	write16(wire + 4, format.redMax);
	write16(wire + 6, format.greenMax);
	write16(wire + 8, format.blueMax);
	wire[10] = format.redShift;
	wire[11] = format.greenShift;
	wire[12] = format.blueShift;
	wire[13] = wire[14] = wire[15] = 0;
}

rfbPixelFormat readPixelFormat(const uint8_t* wire)
{
	rfbPixelFormat format {};
	format.bitsPerPixel = wire[0];
	format.depth = wire[1];
	format.bigEndian = wire[2];
	format.trueColour = wire[3];
	format.redMax = read16(wire + 4);
	format.greenMax = read16(wire + 6);
	format.blueMax = read16(wire + 8);
	format.redShift = wire[10];
	format.greenShift = wire[11];
	format.blueShift = wire[12];
	return format;
}

} // namespace rfb
