// The picture test-vnc-server serves, so that tests can check every pixel a client ends up with.
#pragma once

#include <cstdint>

namespace TestVncPattern {

struct Rgb
{
	uint8_t red;
	uint8_t green;
	uint8_t blue;
};

// Areas that drive encoders into their different paths: a solid band, smooth gradients,
// two-colour blocks and noise that does not compress.
inline Rgb pixel(int x, int y, int width)
{
	if (y < 8)
	{
		return { 0x20, 0x80, 0xE0 };
	}

	if (x < width / 3)
	{
		return { uint8_t(x * 3), uint8_t(y * 2), uint8_t((x + y) & 0xFF) };
	}

	if (x < 2 * width / 3)
	{
		const bool light = ((x / 8) + (y / 8)) % 2 == 0;
		return light ? Rgb{ 0xF0, 0xF0, 0xF0 } : Rgb{ 0x10, 0x30, 0x10 };
	}

	auto hash = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
	hash ^= hash >> 15;
	hash *= 0x2C1B3C6Du;
	hash ^= hash >> 12;
	return { uint8_t(hash), uint8_t(hash >> 8), uint8_t(hash >> 16) };
}

}
