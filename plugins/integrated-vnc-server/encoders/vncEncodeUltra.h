// The Ultra encoding of the UltraVNC viewers: client-format pixels compressed with LZO1X-1, in pieces
// of at most 16384 pixels (or two rows of a wider rectangle); every piece but the last goes to the
// client's socket at once.
#pragma once

#include "vncEncoder.h"
#include "vncLzoCompressor.h"

#include <vector>

class vncEncodeUltra : public vncEncoder
{
public:
	static constexpr int32_t EncodingUltra = 9;
	static constexpr int PrefixSize = RectHeaderSize + 4;
	static constexpr int MaximumPiecePixels = 16384;
	// pieces of fewer bits go out Raw
	static constexpr int64_t MinimumCompressBits = 256;

	~vncEncodeUltra() override;

	void ResetStatistics() override;
	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	// 0 (the update ends with LastRect) for a client that takes LastRect, else the number of pieces
	uint32_t CodedRectCount(const rfb::Rect& rect) override;
	uint32_t EncodeRectToSocket(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect) override;
	void FinishUpdate(VSocketQueue* socket) override;

	uint32_t EncodePiece(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect);
	static int rowsPerPiece(int width);

private:
	std::vector<uint8_t> pixelBuffer;
	vncLzoCompressor lzo;
};
