// The ZlibHex encoding: Hextile tiles whose raw pixels (flag 0x20) or Hextile data (flag 0x40) may go
// through one of two deflate streams of the connection. It writes the rectangle header and whole rows of
// tiles to the client's socket itself and leaves the last rows in the client buffer.
#pragma once

#include "vncDeflateStream.h"
#include "vncEncoder.h"

#include <vector>

class vncEncodeZlibHex : public vncEncoder
{
public:
	static constexpr int32_t EncodingZlibHex = 8;
	static constexpr int TileSize = 16;
	static constexpr uint32_t SendQueueCapacity = 131072;
	// rows of tiles are handed to the queue once the client buffer holds more than this
	static constexpr uint32_t RowFlushThreshold = 1400;
	// Hextile data above this size is compressed
	static constexpr int CompressedDataThreshold = 128;
	// raw tiles up to this size go out plain
	static constexpr int PlainRawTileSize = 64;

	enum SubEncoding : uint8_t {
		Raw = 1,
		BackgroundSpecified = 2,
		ForegroundSpecified = 4,
		AnySubrects = 8,
		SubrectsColoured = 16,
		ZlibRaw = 32,
		ZlibHextile = 64,
	};

	vncEncodeZlibHex();

	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	// 0 (the update ends with LastRect) for a client that takes LastRect, else the exact 1
	uint32_t CodedRectCountByValue(rfb::Rect rect) override;
	uint32_t EncodeRectSplit(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect) override;
	void FinishUpdate(VSocketQueue* socket) override;
	void SetCompressor(bool flag) override;

	void QueueOutput(const uint8_t* bytes, uint32_t length, VSocketQueue* socket);
	void FlushOutput(VSocketQueue* socket);

private:
	// compressed into out with the stream; the size, or -1 when nothing could be compressed
	int CompressTileData(uint8_t* out, uint32_t length, vncDeflateStream& stream);
	uint64_t rowWorstCase(uint32_t width) const;
	template<typename Pixel>
	uint32_t encodeTiles(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, const rfb::Rect& rect);

	std::vector<uint8_t> sendQueue;
	uint32_t sendQueueLength = 0;
	vncDeflateStream rawStream;
	vncDeflateStream hexStream;
	// the data to compress: a tile's raw pixels, or its colours, count and sub-rectangles
	uint8_t copyBuffer[4224];
};
