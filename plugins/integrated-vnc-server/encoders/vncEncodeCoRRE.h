// The RFB CoRRE encoding: the rectangle cut into tiles, each described as RRE does with one-byte
// coordinates. The largest tile size adjusts itself to the compression it achieves.
#pragma once

#include "vncEncoder.h"
#include "vncRREArea.h"

#include <random>

class vncEncodeCoRRE : public vncEncoder
{
public:
	static constexpr int32_t EncodingCoRRE = 4;
	static constexpr uint32_t MinimumTileSize = 8;
	static constexpr uint32_t MaximumTileSize = 255;
	static constexpr uint32_t InitialTileSize = 24;

	vncEncodeCoRRE();

	// sized for the smallest tiles, whatever size the tiles have when the buffer is made
	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	// runs a pending adjustment of the tile size, then counts the tiles of the rectangle
	uint32_t CodedRectCount(const rfb::Rect& rect) override;
	uint32_t EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect) override;

	uint32_t EncodeTiled(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect);
	uint32_t EncodeTile(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect);

	uint32_t tileWidth() const { return tileMaxWidth; }
	uint32_t tileHeight() const { return tileMaxHeight; }
	int32_t growthChance() const { return growChance; }

private:
	void adjustTileSize();
	uint64_t tileCount(const rfb::Rect& rect, uint32_t tileW, uint32_t tileH) const;

	vncRREArea m_area;
	uint32_t tileMaxWidth = InitialTileSize;
	uint32_t tileMaxHeight = InitialTileSize;
	uint32_t splitEncodedBytes = 0;
	uint32_t splitRawBytes = 0;
	uint32_t prevSplitEncodedBytes = 0;
	uint32_t prevSplitRawBytes = 0;
	int32_t sizeStep = 1;
	int32_t growChance = 50;
	bool adjustPending = false;
	std::minstd_rand m_random;
};
