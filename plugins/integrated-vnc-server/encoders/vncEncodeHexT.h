// The RFB Hextile encoding: tiles of at most 16 x 16 pixels, each solid, two-coloured with foreground
// sub-rectangles, described by coloured sub-rectangles, or raw; background and foreground carry over
// from tile to tile while they stay valid.
#pragma once

#include "vncEncoder.h"

class vncEncodeHexT : public vncEncoder
{
public:
	static constexpr int32_t EncodingHextile = 5;
	static constexpr int TileSize = 16;

	enum SubEncoding : uint8_t {
		Raw = 1,
		BackgroundSpecified = 2,
		ForegroundSpecified = 4,
		AnySubrects = 8,
		SubrectsColoured = 16,
	};

	// besides the raw pixels every tile may take its sub-encoding, background, foreground and count bytes
	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	uint32_t EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect) override;

	uint32_t EncodeTiles8(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h);
	uint32_t EncodeTiles16(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h);
	uint32_t EncodeTiles32(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h);

private:
	template<typename Pixel>
	uint32_t encodeTiles(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h);
};
