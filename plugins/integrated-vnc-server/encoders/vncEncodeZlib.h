// The RFB Zlib encoding: a rectangle's client-format pixels compressed into the one deflate stream of the
// connection, each preceded by its compressed length; too small to be worth it, it goes out Raw.
#pragma once

#include "vncDeflateStream.h"
#include "vncEncoder.h"

#include <vector>

class vncEncodeZlib : public vncEncoder
{
public:
	static constexpr int32_t EncodingZlib = 6;
	// the header and the 32-bit compressed length before the data
	static constexpr int PrefixSize = RectHeaderSize + 4;

	~vncEncodeZlib() override;

	void ResetStatistics() override;
	// the whole screen as one rectangle, compressed in the worst case
	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	uint32_t CodedRectCount(const rfb::Rect& rect) override;
	uint32_t EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect) override;
	uint32_t EncodeRectQueued(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect, bool queue) override;
	void FinishUpdate(VSocketQueue* socket) override;
	void SetCompressor(bool flag) override;

	uint32_t EncodePiece(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect);

	const vncDeflateStream& stream() const { return zlibStream; }

private:
	std::vector<uint8_t> pixelBuffer;
	vncDeflateStream zlibStream;
};
