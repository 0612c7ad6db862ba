#include "vncEncodeZlibHex.h"

#include "BigEndian.h"
#include "VNCLog.h"
#include "vncSubrectSearch.h"

#include <algorithm>
#include <cstring>

namespace {

using rfb::write16;

constexpr char EncodeRectSignature[] = "UINT vncEncodeZlibHex::EncodeRectSplit(BYTE*, VSocket*, BYTE*, const rfb::Rect&)";

} // namespace

vncEncodeZlibHex::vncEncodeZlibHex() : sendQueue(SendQueueCapacity + 1)
{
}

uint64_t vncEncodeZlibHex::rowWorstCase(uint32_t w) const
{
	const uint64_t p = remoteFormat.bitsPerPixel / 8;
	// a tile: its sub-encoding byte, a 16-bit length and its data (colours and all) compressed
	const uint64_t tile = 3 + vncDeflateStream::outputBound(uint64_t(TileSize) * TileSize * p + 2 * p);
	return (uint64_t(w) / TileSize + 1) * tile;
}

uint64_t vncEncodeZlibHex::OutputBufferSize(uint32_t w, uint32_t h)
{
	const uint64_t p = remoteFormat.bitsPerPixel / 8;
	const uint64_t c = uint64_t(w) * h * p + RectHeaderSize;
	const uint64_t listed = c + c / 100 + 8 + (uint64_t(w) / 16 + 1) * (uint64_t(h) / 16 + 1) * (p * 3 + 2);
	// rows pile up to the threshold before they go to the queue; one more row may then follow
	return std::max(listed, RowFlushThreshold + rowWorstCase(w) + RectHeaderSize);
}

uint32_t vncEncodeZlibHex::CodedRectCountByValue(rfb::Rect)
{
	return lastRectEnabled ? 0 : 1;
}

void vncEncodeZlibHex::SetCompressor(bool flag)
{
	rawStream.setBlockSize(flag);
	hexStream.setBlockSize(flag);
	SelectCompressor(flag);
}

void vncEncodeZlibHex::QueueOutput(const uint8_t* bytes, uint32_t length, VSocketQueue* socket)
{
	if (uint64_t(sendQueueLength) + length > SendQueueCapacity) {
		FlushOutput(socket);
	}
	if (length > SendQueueCapacity) {
		sendQueued(socket, bytes, length);
		return;
	}
	std::memcpy(sendQueue.data() + sendQueueLength, bytes, length);
	sendQueueLength += length;
}

void vncEncodeZlibHex::FlushOutput(VSocketQueue* socket)
{
	if (sendQueueLength != 0) {
		sendQueued(socket, sendQueue.data(), sendQueueLength);
		sendQueueLength = 0;
	}
}

void vncEncodeZlibHex::FinishUpdate(VSocketQueue* socket)
{
	FlushOutput(socket);
}

int vncEncodeZlibHex::CompressTileData(uint8_t* out, uint32_t length, vncDeflateStream& stream)
{
	const auto room = uint32_t(vncDeflateStream::outputBound(length));
	const uint32_t n = stream.compress(compressionLevel, length, room, copyBuffer, out);
	if (n == 0) {
		if (stream.isBroken()) {
			failed = true;
			vnclog.Print(4, "%s: the deflate stream failed after taking input; the connection cannot go on\n",
				EncodeRectSignature);
		}
		return -1;
	}
	return int(n);
}

uint32_t vncEncodeZlibHex::EncodeRectSplit(const uint8_t* source, VSocketQueue* socket, uint8_t* dest,
	uint64_t destSize, const rfb::Rect& rect)
{
	const rfb::Rect r = clipLeftTop(rect);
	if (failed || !isInsideScreen(r, EncodeRectSignature) ||
		!fitsDestination(RowFlushThreshold + rowWorstCase(uint32_t(r.width())), destSize, r, EncodeRectSignature)) {
		return 0;
	}
	uint8_t header[RectHeaderSize];
	writeRectHeader(header, r, EncodingZlibHex);
	if (!sendQueued(socket, header, RectHeaderSize)) {
		return 0;
	}
	uint32_t left = 0;
	switch (translateFormat.bitsPerPixel) {
	case 8:
		left = encodeTiles<uint8_t>(source, socket, dest, r);
		break;
	case 16:
		left = encodeTiles<uint16_t>(source, socket, dest, r);
		break;
	default:
		left = encodeTiles<uint32_t>(source, socket, dest, r);
		break;
	}
	FlushOutput(socket);
	return failed ? 0 : left;
}

template<typename Pixel>
uint32_t vncEncodeZlibHex::encodeTiles(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, const rfb::Rect& rect)
{
	constexpr int B = sizeof(Pixel);
	Pixel tile[TileSize * TileSize];
	uint32_t position = 0;
	bool validBackground = false;
	bool validForeground = false;
	Pixel previousBackground = 0;
	Pixel lastForeground = 0;

	for (int ty = rect.top; ty < rect.bottom; ty += TileSize) {
		const int th = std::min(TileSize, rect.bottom - ty);
		for (int tx = rect.left; tx < rect.right; tx += TileSize) {
			const int tw = std::min(TileSize, rect.right - tx);
			const rfb::Rect tileRect(tx, ty, tx + tw, ty + th);
			const int pixelCount = tw * th;
			const int rawTileSize = pixelCount * B;

			Translate(source, reinterpret_cast<uint8_t*>(tile), tileRect);
			uint8_t* subEncoding = dest + position;
			uint8_t* out = subEncoding + 1;
			*subEncoding = 0;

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
			bool foregroundNowValid = validForeground;
			Pixel foregroundNow = lastForeground;
			if (twoColours) {
				*subEncoding |= AnySubrects;
				if (!moreColours) {
					if (!validForeground || foreground != lastForeground) {
						*subEncoding |= ForegroundSpecified;
						std::memcpy(out, &foreground, B);
						out += B;
					}
					foregroundNowValid = true;
					foregroundNow = foreground;
				} else {
					*subEncoding |= SubrectsColoured;
					foregroundNowValid = false;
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
						if (int(out - countByte) + recordSize > rawTileSize) {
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

				if (!raw && out - countByte > CompressedDataThreshold) {
					const auto length = uint32_t(out - (subEncoding + 1));
					std::memcpy(copyBuffer, subEncoding + 1, length);
					const int n = CompressTileData(subEncoding + 3, length, hexStream);
					if (n >= 0) {
						*subEncoding |= ZlibHextile;
						write16(subEncoding + 1, uint32_t(n));
						out = subEncoding + 3 + n;
					} else if (failed) {
						return 0;
					} else {
						// the stream never started: the data goes out as it was
						std::memcpy(subEncoding + 1, copyBuffer, length);
					}
				}
			}

			if (raw) {
				validBackground = false;
				validForeground = false;
				out = subEncoding + 1;
				if (rawTileSize > PlainRawTileSize) {
					*subEncoding = ZlibRaw;
					Translate(source, copyBuffer, tileRect);
					const int n = CompressTileData(subEncoding + 3, uint32_t(rawTileSize), rawStream);
					if (n >= 0) {
						write16(subEncoding + 1, uint32_t(n));
						out = subEncoding + 3 + n;
					} else if (failed) {
						return 0;
					}
				}
				if (out == subEncoding + 1) {
					*subEncoding = Raw;
					Translate(source, out, tileRect);
					out += rawTileSize;
				}
			} else {
				previousBackground = background;
				validBackground = true;
				validForeground = foregroundNowValid;
				lastForeground = foregroundNow;
			}
			position = uint32_t(out - dest);
		}
		if (position > RowFlushThreshold) {
			QueueOutput(dest, position, socket);
			position = 0;
		}
	}
	return position;
}
