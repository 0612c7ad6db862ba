// The description of one area as a background colour plus solid sub-rectangles, shared by RRE (the
// whole rectangle, 16-bit coordinates) and CoRRE (one tile, 8-bit coordinates); an area whose
// description would outgrow its limit is sent raw.
#pragma once

#include "Rect.h"

#include <cstdint>
#include <memory>

class vncEncoder;

class vncRREArea
{
public:
	// header, count and background
	static constexpr uint32_t FixedSize = 16;

	// the most an area of that many pixel bytes can take: the description may pass the raw form by 4 bytes
	static uint64_t worstCase(uint64_t pixelBytes) { return FixedSize + pixelBytes; }

	// Encodes the area, which lies inside the encoder's screen, into dest (destSize bytes, at least
	// worstCase of the area); returns the bytes written.
	uint32_t encode(vncEncoder& encoder, const uint8_t* source, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& area, int32_t encoding, bool compact, int offsetX, int offsetY);

	int32_t scratchSize() const { return m_scratchSize; }

private:
	template<typename Pixel>
	uint32_t describe(vncEncoder& encoder, const uint8_t* source, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& area, bool compact);

	// the area translated into the client's format; grown when too small, never shrunk
	std::unique_ptr<uint8_t[]> m_scratch;
	int32_t m_scratchSize = 0;
};
