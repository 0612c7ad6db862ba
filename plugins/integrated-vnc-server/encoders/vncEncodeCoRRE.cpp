#include "vncEncodeCoRRE.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr char EncodeRectSignature[] = "UINT vncEncodeCoRRE::EncodeRect(BYTE*, BYTE*, const rfb::Rect&)";

uint64_t piecesOf(int32_t length, uint32_t tileLength)
{
	return length <= int32_t(tileLength) ? 1 : (uint64_t(length) + tileLength - 1) / tileLength;
}

} // namespace

vncEncodeCoRRE::vncEncodeCoRRE() : m_random(std::minstd_rand::result_type(std::time(nullptr)))
{
}

uint64_t vncEncodeCoRRE::tileCount(const rfb::Rect& rect, uint32_t tileW, uint32_t tileH) const
{
	return piecesOf(rect.width(), tileW) * piecesOf(rect.height(), tileH);
}

uint64_t vncEncodeCoRRE::OutputBufferSize(uint32_t w, uint32_t h)
{
	// every tile may take 4 bytes beyond its raw form, and the tiles may shrink to the smallest size later
	const rfb::Rect screen(0, 0, int32_t(w), int32_t(h));
	return uint64_t(remoteFormat.bitsPerPixel) * w * h / 8 +
		   vncRREArea::FixedSize * tileCount(screen, MinimumTileSize, MinimumTileSize);
}

uint32_t vncEncodeCoRRE::CodedRectCount(const rfb::Rect& rect)
{
	if (adjustPending) {
		adjustTileSize();
	}
	return uint32_t(tileCount(rect, tileMaxWidth, tileMaxHeight));
}

void vncEncodeCoRRE::adjustTileSize()
{
	adjustPending = false;
	// the period just ended compressed at least as well as the one before
	if (uint64_t(prevSplitEncodedBytes) * splitRawBytes >= uint64_t(splitEncodedBytes) * prevSplitRawBytes) {
		growChance = std::clamp(growChance + sizeStep, 5, 95);
		tileMaxWidth = uint32_t(std::clamp(int64_t(tileMaxWidth) + sizeStep, int64_t(MinimumTileSize),
			int64_t(MaximumTileSize)));
		tileMaxHeight = uint32_t(std::clamp(int64_t(tileMaxHeight) + sizeStep, int64_t(MinimumTileSize),
			int64_t(MaximumTileSize)));
	}
	sizeStep = int32_t(m_random() % 99) < growChance ? 1 : -1;
	prevSplitEncodedBytes = splitEncodedBytes;
	prevSplitRawBytes = splitRawBytes;
	splitEncodedBytes = 0;
	splitRawBytes = 0;
}

uint32_t vncEncodeCoRRE::EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	const uint64_t pixelBytes = uint64_t(rect.area()) * clientBytesPerPixel();
	if (!isInsideScreen(rect, EncodeRectSignature) ||
		!fitsDestination(pixelBytes + vncRREArea::FixedSize * tileCount(rect, tileMaxWidth, tileMaxHeight), destSize,
			rect, EncodeRectSignature)) {
		return 0;
	}
	const uint32_t n = EncodeTiled(source, dest, destSize, rect);
	if (uint32_t(rect.width()) > tileMaxWidth || uint32_t(rect.height()) > tileMaxHeight) {
		splitEncodedBytes += n;
		splitRawBytes += uint32_t(pixelBytes) + RectHeaderSize;
		adjustPending = true;
	}
	return n;
}

uint32_t vncEncodeCoRRE::EncodeTiled(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	// band by band from the top, within a band from the left
	uint64_t written = 0;
	const int32_t tileW = int32_t(tileMaxWidth);
	const int32_t tileH = int32_t(tileMaxHeight);
	int32_t top = rect.top;
	do {
		const int32_t bottom = rect.height() > tileH ? std::min(top + tileH, rect.bottom) : rect.bottom;
		int32_t left = rect.left;
		do {
			const int32_t right = rect.width() > tileW ? std::min(left + tileW, rect.right) : rect.right;
			written += EncodeTile(source, dest + written, destSize - written, rfb::Rect(left, top, right, bottom));
			left = right;
		} while (left < rect.right);
		top = bottom;
	} while (top < rect.bottom);
	return uint32_t(written);
}

uint32_t vncEncodeCoRRE::EncodeTile(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	return m_area.encode(*this, source, dest, destSize, rect, EncodingCoRRE, true, monitorOffsetX, monitorOffsetY);
}
