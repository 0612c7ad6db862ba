// The Ultra2 encoding of the UltraVNC viewers: a rectangle of 32-bit pixels as one JPEG image, or, when
// that fails or the rectangle is too narrow, an Ultra (LZO1X-1) or Raw rectangle.
#pragma once

#include "vncEncoder.h"
#include "vncJpegCompressor.h"
#include "vncLzoCompressor.h"

#include <vector>

class vncEncodeUltra2 : public vncEncoder
{
public:
	static constexpr int32_t EncodingUltra2 = 10;
	static constexpr int PrefixSize = RectHeaderSize + 4;
	// rectangles of fewer pixels are compressed at quality 90
	static constexpr int64_t SmallImagePixels = 2500;
	static constexpr int SmallImageQuality = 90;
	static constexpr int64_t MinimumLzoBits = 512;

	void ResetStatistics() override;
	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	uint32_t CodedRectCount(const rfb::Rect& rect) override;
	uint32_t EncodeRectToSocket(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect) override;

	// the JPEG set-up for a rectangle of that many pixels at the encoder's quality level
	vncJpegCompressor::Settings jpegSettings(int64_t pixels) const;

private:
	std::vector<uint8_t> pixelBuffer;
	vncLzoCompressor lzo;
	vncJpegCompressor jpeg;
};
