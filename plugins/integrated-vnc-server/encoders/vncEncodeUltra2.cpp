#include "vncEncodeUltra2.h"

#include "BigEndian.h"
#include "vncEncodeUltra.h"

#include <algorithm>
#include <cstring>

namespace {

using rfb::write32;

constexpr char EncodeRectSignature[] = "UINT vncEncodeUltra2::EncodeRectToSocket(BYTE*, VSocket*, BYTE*, const rfb::Rect&)";
constexpr size_t PixelBufferSpare = 1000;

uint32_t channel(uint32_t pixel, unsigned shift, unsigned max)
{
	if (max == 0 || shift >= 32) {
		return 0;
	}
	return ((pixel >> shift) & max) * 255 / max;
}

} // namespace

void vncEncodeUltra2::ResetStatistics()
{
	vncEncoder::ResetStatistics();
}

uint64_t vncEncodeUltra2::OutputBufferSize(uint32_t w, uint32_t h)
{
	const uint64_t r = uint64_t(w) * h * (remoteFormat.bitsPerPixel / 8) + RectHeaderSize;
	return r + r / 64 + 39;
}

uint32_t vncEncodeUltra2::CodedRectCount(const rfb::Rect&)
{
	return lastRectEnabled ? 0 : 1;
}

vncJpegCompressor::Settings vncEncodeUltra2::jpegSettings(int64_t pixels) const
{
	vncJpegCompressor::Settings settings;
	const int q = pixels < SmallImagePixels ? SmallImageQuality : 10 * imageQuality;
	// the library treats a quality below 1 as 1
	settings.quality = std::max(q, 1);
	settings.fastDct = q < 90;
	if (q >= 70) {
		settings.lumaHorizontal = settings.lumaVertical = 1;
	} else if (q >= 60) {
		settings.lumaHorizontal = settings.lumaVertical = 2;
	}
	return settings;
}

uint32_t vncEncodeUltra2::EncodeRectToSocket(const uint8_t* source, VSocketQueue*, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect)
{
	const int w = rect.width();
	const int h = rect.height();
	if (failed || w <= 0 || h <= 0 || !isInsideScreen(rect, EncodeRectSignature)) {
		return 0;
	}
	const uint64_t raw = uint64_t(rect.area()) * clientBytesPerPixel();
	if (!fitsDestination(RectHeaderSize + raw, destSize, rect, EncodeRectSignature)) {
		return 0;
	}
	rawDataBytes += uint32_t(raw);
	protocolBytes += RectHeaderSize;
	if (pixelBuffer.size() < raw + PixelBufferSpare) {
		pixelBuffer.assign(size_t(raw) + PixelBufferSpare, 0);
	}
	Translate(source, pixelBuffer.data(), rect);

	if (w > 7 && h > 7 && translateFormat.bitsPerPixel == 32 && destSize > PrefixSize) {
		const auto& f = translateFormat;
		const bool swapped = f.bigEndian != 0;
		const uint8_t* pixels = pixelBuffer.data();
		const auto room = uint32_t(std::min<uint64_t>({ raw + PixelBufferSpare, destSize - PrefixSize, UINT32_MAX }));
		const uint32_t n = jpeg.compress(
			jpegSettings(rect.area()), w, h,
			[&f, pixels, w, swapped](int y, uint8_t* rgb) {
				const uint8_t* row = pixels + size_t(y) * size_t(w) * 4;
				for (int x = 0; x < w; ++x) {
					uint32_t p;
					std::memcpy(&p, row + size_t(x) * 4, 4);
					if (swapped) {
						p = (p >> 24) | ((p >> 8) & 0xff00) | ((p << 8) & 0xff0000) | (p << 24);
					}
					rgb[x * 3] = uint8_t(channel(p, f.redShift, f.redMax));
					rgb[x * 3 + 1] = uint8_t(channel(p, f.greenShift, f.greenMax));
					rgb[x * 3 + 2] = uint8_t(channel(p, f.blueShift, f.blueMax));
				}
			},
			dest + PrefixSize, room);
		if (n > 0) {
			writeRectHeader(dest, rect, EncodingUltra2);
			write32(dest + RectHeaderSize, n);
			transmittedBytes += n + PrefixSize;
			return n + PrefixSize;
		}
	}

	if (rect.area() * translateFormat.bitsPerPixel > MinimumLzoBits - 1 &&
		PrefixSize + vncLzoCompressor::worstCase(raw) <= destSize) {
		const uint32_t n = lzo.compress(pixelBuffer.data(), uint32_t(raw), dest + PrefixSize);
		if (n > 0 && raw >= n) {
			writeRectHeader(dest, rect, vncEncodeUltra::EncodingUltra);
			write32(dest + RectHeaderSize, n);
			transmittedBytes += n + PrefixSize;
			return n + PrefixSize;
		}
	}
	const uint32_t n = encodeRaw(source, dest, rect);
	transmittedBytes += n;
	return n;
}
