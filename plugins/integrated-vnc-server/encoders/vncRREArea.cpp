#include "vncRREArea.h"

#include "BigEndian.h"
#include "vncEncoder.h"
#include "vncSubrectSearch.h"

#include <cstring>

namespace {

using rfb::write16;
using rfb::write32;

template<typename Pixel>
Pixel backgroundOf(const Pixel* pixels, uint64_t count)
{
	if (count == 0) {
		// an empty area has no pixel to take
		return 0;
	}
	if constexpr (sizeof(Pixel) == 1) {
		// the most frequent value; of equally frequent values the one that reached the count first
		uint32_t counts[256] = {};
		Pixel best = pixels[0];
		uint32_t bestCount = 0;
		for (uint64_t i = 0; i < count; ++i) {
			const uint32_t c = ++counts[pixels[i]];
			if (c > bestCount) {
				bestCount = c;
				best = pixels[i];
			}
		}
		return best;
	} else {
		return pixels[0];
	}
}

} // namespace

uint32_t vncRREArea::encode(vncEncoder& encoder, const uint8_t* source, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& area, int32_t encoding, bool compact, int offsetX, int offsetY)
{
	vncWriteRectHeader(dest, area.left - offsetX, area.top - offsetY, area.width(), area.height(), encoding);
	switch (encoder.GetTranslateFormat().bitsPerPixel) {
	case 8:
		return describe<uint8_t>(encoder, source, dest, destSize, area, compact);
	case 16:
		return describe<uint16_t>(encoder, source, dest, destSize, area, compact);
	case 32:
		return describe<uint32_t>(encoder, source, dest, destSize, area, compact);
	default:
		return encoder.vncEncoder::EncodeRect(source, dest, destSize, area);
	}
}

template<typename Pixel>
uint32_t vncRREArea::describe(vncEncoder& encoder, const uint8_t* source, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& area, bool compact)
{
	constexpr uint32_t B = sizeof(Pixel);
	const int w = area.width();
	const int h = area.height();
	const uint64_t pixelCount = uint64_t(area.area());
	const uint64_t n = pixelCount * B;

	if (uint64_t(m_scratchSize) < n) {
		// aligned for Pixel, and never shorter than FixedSize, so that the limit below is not negative
		const uint64_t size = std::max<uint64_t>(n, FixedSize);
		m_scratch.reset(reinterpret_cast<uint8_t*>(new uint32_t[(size + 3) / 4]));
		m_scratchSize = int32_t(size);
	}
	auto* pixels = reinterpret_cast<Pixel*>(m_scratch.get());
	if (pixelCount > 0) {
		encoder.Translate(source, m_scratch.get(), area);
	}

	const Pixel background = backgroundOf(pixels, pixelCount);
	std::memcpy(dest + FixedSize, &background, B);
	if (h < 1 || w < 1) {
		write32(dest + 12, 0);
		return FixedSize + B;
	}

	const uint64_t limit = std::min<uint64_t>(n, uint64_t(m_scratchSize) - FixedSize);
	const uint32_t recordSize = B + (compact ? 4 : 8);
	uint64_t j = B;
	uint32_t count = 0;
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			const Pixel c = pixels[y * w + x];
			if (c == background) {
				continue;
			}
			int subrectWidth = 0;
			int subrectHeight = 0;
			vncFindSubrect(pixels, w, h, x, y, c, subrectWidth, subrectHeight);
			// each record is checked against the client buffer too before it is written
			if (j + recordSize > limit || FixedSize + j + recordSize > destSize) {
				return encoder.vncEncoder::EncodeRect(source, dest, destSize, area);
			}
			uint8_t* record = dest + FixedSize + j;
			std::memcpy(record, &c, B);
			record += B;
			if (compact) {
				record[0] = uint8_t(x);
				record[1] = uint8_t(y);
				record[2] = uint8_t(subrectWidth);
				record[3] = uint8_t(subrectHeight);
			} else {
				write16(record, uint32_t(x));
				write16(record + 2, uint32_t(y));
				write16(record + 4, uint32_t(subrectWidth));
				write16(record + 6, uint32_t(subrectHeight));
			}
			j += recordSize;
			++count;
			vncFillSubrect(pixels, w, x, y, subrectWidth, subrectHeight, background);
		}
	}
	write32(dest + 12, count);
	return uint32_t(FixedSize + j);
}
