#include "vncEncodeHexT.h"

#include "vncSubrectSearch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char EncodeRectSignature[] = "UINT vncEncodeHexT::EncodeRect(BYTE*, BYTE*, const rfb::Rect&)";

uint64_t tilesOf(uint64_t length)
{
	return (length + vncEncodeHexT::TileSize - 1) / vncEncodeHexT::TileSize;
}

} // namespace

uint64_t vncEncodeHexT::OutputBufferSize(uint32_t w, uint32_t h)
{
	const uint64_t tiles = uint64_t(h / TileSize + 1) * (w / TileSize + 1);
	const uint64_t bytesPerPixel = remoteFormat.bitsPerPixel / 8;
	return vncEncoder::OutputBufferSize(w, h) + tiles * (2 + 2 * bytesPerPixel);
}

uint32_t vncEncodeHexT::EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	const rfb::Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::max(rect.right, 0), std::max(rect.bottom, 0));
	if (!isInsideScreen(r, EncodeRectSignature)) {
		return 0;
	}
	const uint64_t bytesPerPixel = clientBytesPerPixel();
	const uint64_t worstCase =
		RectHeaderSize + uint64_t(r.area()) * bytesPerPixel + tilesOf(r.width()) * tilesOf(r.height()) * (2 + 2 * bytesPerPixel);
	if (!fitsDestination(worstCase, destSize, r, EncodeRectSignature)) {
		return 0;
	}

	writeRectHeader(dest, r, EncodingHextile);
	switch (translateFormat.bitsPerPixel) {
	case 8:
		return RectHeaderSize + EncodeTiles8(source, dest + RectHeaderSize, r.left, r.top, r.width(), r.height());
	case 16:
		return RectHeaderSize + EncodeTiles16(source, dest + RectHeaderSize, r.left, r.top, r.width(), r.height());
	case 32:
		return RectHeaderSize + EncodeTiles32(source, dest + RectHeaderSize, r.left, r.top, r.width(), r.height());
	default:
		return vncEncoder::EncodeRect(source, dest, destSize, r);
	}
}

uint32_t vncEncodeHexT::EncodeTiles8(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h)
{
	return encodeTiles<uint8_t>(source, dest, x, y, w, h);
}

uint32_t vncEncodeHexT::EncodeTiles16(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h)
{
	return encodeTiles<uint16_t>(source, dest, x, y, w, h);
}

uint32_t vncEncodeHexT::EncodeTiles32(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h)
{
	return encodeTiles<uint32_t>(source, dest, x, y, w, h);
}

template<typename Pixel>
uint32_t vncEncodeHexT::encodeTiles(const uint8_t* source, uint8_t* dest, int x, int y, int w, int h)
{
	constexpr int B = sizeof(Pixel);
	Pixel tile[TileSize * TileSize];
	uint8_t* out = dest;
	bool validBackground = false;
	bool validForeground = false;
	Pixel previousBackground = 0;
	Pixel lastForeground = 0;

	for (int ty = y; ty < y + h; ty += TileSize) {
		const int th = std::min(TileSize, y + h - ty);
		for (int tx = x; tx < x + w; tx += TileSize) {
			const int tw = std::min(TileSize, x + w - tx);
			const rfb::Rect tileRect(tx, ty, tx + tw, ty + th);
			const int pixelCount = tw * th;
			const int rawTileSize = pixelCount * B;

			Translate(source, reinterpret_cast<uint8_t*>(tile), tileRect);
			uint8_t* subEncoding = out++;
			*subEncoding = 0;

			// the first colour, the first other colour, and whether a third one appears
			const Pixel colour1 = tile[0];
			Pixel colour2 = 0;
			int count1 = 0;
			int count2 = 0;
			bool twoColours = false;
			bool moreColours = false;
			for (int i = 0; i < pixelCount; ++i) {
				if (tile[i] == colour1) {
					++count1;
				} else if (!twoColours) {
					colour2 = tile[i];
					twoColours = true;
					++count2;
				} else if (tile[i] == colour2) {
					++count2;
				} else {
					moreColours = true;
					break;
				}
			}
			// ties give the second colour
			const Pixel background = count1 > count2 ? colour1 : colour2;
			const Pixel foreground = count1 > count2 ? colour2 : colour1;

			if (!validBackground || background != previousBackground) {
				*subEncoding |= BackgroundSpecified;
				std::memcpy(out, &background, B);
				out += B;
			}

			bool raw = false;
			if (twoColours) {
				if (!moreColours) {
					if (!validForeground || foreground != lastForeground) {
						*subEncoding |= AnySubrects | ForegroundSpecified;
						std::memcpy(out, &foreground, B);
						out += B;
					} else {
						*subEncoding |= AnySubrects;
					}
					validForeground = true;
					lastForeground = foreground;
				} else {
					*subEncoding |= AnySubrects | SubrectsColoured;
					validForeground = false;
				}

				uint8_t* countByte = out++;
				int count = 0;
				const int recordSize = moreColours ? B + 2 : 2;
				for (int py = 0; py < th && !raw; ++py) {
					for (int px = 0; px < tw; ++px) {
						const Pixel c = tile[py * tw + px];
						if (c == background) {
							continue;
						}
						int subrectWidth = 0;
						int subrectHeight = 0;
						vncFindSubrect(tile, tw, th, px, py, c, subrectWidth, subrectHeight);
						const int used = int(out - countByte);
						if (used + recordSize > rawTileSize) {
							raw = true;
							break;
						}
						if (moreColours) {
							std::memcpy(out, &c, B);
							out += B;
						}
						*out++ = uint8_t((px << 4) | py);
						*out++ = uint8_t(((subrectWidth - 1) << 4) | (subrectHeight - 1));
						vncFillSubrect(tile, tw, px, py, subrectWidth, subrectHeight, background);
						++count;
					}
				}
				*countByte = uint8_t(count);
			}

			if (raw) {
				*subEncoding = Raw;
				out = subEncoding + 1;
				Translate(source, out, tileRect);
				out += rawTileSize;
				validBackground = false;
				validForeground = false;
			} else {
				previousBackground = background;
				validBackground = true;
			}
		}
	}
	return uint32_t(out - dest);
}
