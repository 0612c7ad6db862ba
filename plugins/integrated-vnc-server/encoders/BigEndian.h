// The wire's byte order for the encoders' headers: RFB writes every count and length big-endian.
#pragma once

#include <cstdint>

namespace rfb {

inline void write16(uint8_t* p, uint32_t value)
{
	p[0] = uint8_t(value >> 8);
	p[1] = uint8_t(value);
}

inline void write32(uint8_t* p, uint32_t value)
{
	p[0] = uint8_t(value >> 24);
	p[1] = uint8_t(value >> 16);
	p[2] = uint8_t(value >> 8);
	p[3] = uint8_t(value);
}

} // namespace rfb
