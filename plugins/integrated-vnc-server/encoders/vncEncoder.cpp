#include "vncEncoder.h"

#include "BigEndian.h"
#include "VNCLog.h"
#include "VSocketQueue.h"
#include "vncCursorSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using rfb::write16;
using rfb::write32;

constexpr char SetTranslateFunctionSignature[] = "BOOL vncEncoder::SetTranslateFunction()";
constexpr char GetRemotePaletteSignature[] = "BOOL vncEncoder::GetRemotePalette(RGBQUAD*, UINT)";
constexpr char SendCursorShapeSignature[] = "BOOL vncEncoder::SendCursorShape(VSocket*, vncDesktop*)";
constexpr char EncodeRectSignature[] = "UINT vncEncoder::EncodeRect(BYTE*, BYTE*, const rfb::Rect&)";

// the format GetRemotePalette builds its RGBQUAD entries in: blue, green, red, 0 in memory
constexpr rfbPixelFormat RgbQuadFormat = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };

bool isSupportedSize(int bitsPerPixel)
{
	return rfbTranslatorIndex(bitsPerPixel) >= 0;
}

bool identicalFormats(const rfbPixelFormat& local, const rfbPixelFormat& client)
{
	return local.bitsPerPixel == client.bitsPerPixel && local.depth == client.depth &&
		   (local.trueColour != 0) == (client.trueColour != 0) && local.redMax == client.redMax &&
		   local.greenMax == client.greenMax && local.blueMax == client.blueMax && local.redShift == client.redShift &&
		   local.greenShift == client.greenShift && local.blueShift == client.blueShift &&
		   (local.bitsPerPixel == 8 || (local.bigEndian != 0) == (client.bigEndian != 0));
}

uint32_t pixelRowLength(int w, int bytesPerPixel)
{
	return (uint32_t(w) * uint32_t(bytesPerPixel) + 3) & ~3U;
}

// the colour GetRichCursorData draws the cursor on, marking what it leaves transparent
bool isMagentaKey(const uint8_t* pixel, int bytesPerPixel)
{
	switch (bytesPerPixel) {
	case 4:
	case 3:
		return pixel[0] == 0xff && pixel[1] == 0x00 && pixel[2] == 0xff;
	case 2: {
		uint16_t value;
		std::memcpy(&value, pixel, sizeof(value));
		return value == 0xf81f || value == 0x7c1f;
	}
	default:
		return false;
	}
}

bool isDark(const uint8_t* pixel, const rfbPixelFormat& format)
{
	const int bytes = format.bitsPerPixel / 8;
	uint32_t value = 0;
	std::memcpy(&value, pixel, size_t(bytes));
	if (bytes == 1 || !format.trueColour) {
		return value == 0;
	}
	auto component = [value](unsigned int shift, unsigned int max) {
		return max == 0 || shift >= 32 ? 0.0 : double((value >> shift) & max) / max;
	};
	return component(format.redShift, format.redMax) + component(format.greenShift, format.greenMax) +
			   component(format.blueShift, format.blueMax) <
		   1.5;
}

bool bitIsSet(const uint8_t* mask, int packedRowBytes, int x, int y)
{
	return mask[y * packedRowBytes + x / 8] & (0x80 >> (x % 8));
}

void setBit(uint8_t* mask, int packedRowBytes, int x, int y, bool set)
{
	auto& byte = mask[y * packedRowBytes + x / 8];
	const auto bit = uint8_t(0x80 >> (x % 8));
	byte = set ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

} // namespace

void vncWriteRectHeader(uint8_t* dest, int x, int y, int w, int h, int32_t encoding)
{
	write16(dest, uint32_t(x) & 0xffff);
	write16(dest + 2, uint32_t(y) & 0xffff);
	write16(dest + 4, uint32_t(w) & 0xffff);
	write16(dest + 6, uint32_t(h) & 0xffff);
	write32(dest + 8, uint32_t(encoding));
}

vncEncoder::vncEncoder()
{
	ResetStatistics();
}

vncEncoder::~vncEncoder()
{
	rfbFreeTranslateTable(&translateTable);
	std::free(remotePalette);
}

void vncEncoder::ResetStatistics()
{
	rawDataBytes = 0;
	protocolBytes = 0;
	compressedBytes = 0;
	transmittedBytes = 0;
}

uint64_t vncEncoder::OutputBufferSize(uint32_t w, uint32_t h)
{
	return uint64_t(remoteFormat.bitsPerPixel) * w * h / 8 + RectHeaderSize;
}

uint32_t vncEncoder::CodedRectCount(const rfb::Rect&)
{
	return 1;
}

uint32_t vncEncoder::CodedRectCountByValue(rfb::Rect rect)
{
	return CodedRectCount(rect);
}

void vncEncoder::Translate(const uint8_t* source, uint8_t* dest, const rfb::Rect& rect)
{
	const int localBytes = localFormat.bitsPerPixel / 8;
	const uint8_t* first = source + ptrdiff_t(rect.top) * bytesPerRow + ptrdiff_t(rect.left) * localBytes;
	translateFunction(translateTable, &localFormat, &translateFormat, reinterpret_cast<const char*>(first),
		reinterpret_cast<char*>(dest), bytesPerRow, rect.width(), rect.height());
}

uint32_t vncEncoder::EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	if (!isInsideScreen(rect, EncodeRectSignature) ||
		!fitsDestination(rawSize(rect), destSize, rect, EncodeRectSignature)) {
		return 0;
	}
	return encodeRaw(source, dest, rect);
}

uint32_t vncEncoder::EncodeRectQueued(const uint8_t* source, VSocketQueue*, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect, bool)
{
	return EncodeRect(source, dest, destSize, rect);
}

uint32_t vncEncoder::EncodeRectToSocket(const uint8_t* source, VSocketQueue*, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect)
{
	return EncodeRect(source, dest, destSize, rect);
}

uint32_t vncEncoder::EncodeRectSplit(const uint8_t* source, VSocketQueue*, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect)
{
	return EncodeRect(source, dest, destSize, rect);
}

void vncEncoder::FinishUpdate(VSocketQueue*)
{
}

uint64_t vncEncoder::rawSize(const rfb::Rect& rect) const
{
	return RectHeaderSize + uint64_t(rect.area()) * clientBytesPerPixel();
}

void vncEncoder::writeRectHeader(uint8_t* dest, const rfb::Rect& rect, int32_t encoding) const
{
	vncWriteRectHeader(dest, rect.left - monitorOffsetX, rect.top - monitorOffsetY, rect.width(), rect.height(),
		encoding);
}

uint32_t vncEncoder::encodeRaw(const uint8_t* source, uint8_t* dest, const rfb::Rect& rect)
{
	writeRectHeader(dest, rect, EncodingRaw);
	Translate(source, dest + RectHeaderSize, rect);
	return uint32_t(rawSize(rect));
}

bool vncEncoder::sendQueued(VSocketQueue* socket, const uint8_t* data, uint64_t length)
{
	if (length == 0) {
		return true;
	}
	if (socket == nullptr || length > UINT32_MAX ||
		!socket->SendExactQueue(reinterpret_cast<const char*>(data), unsigned(length))) {
		failed = true;
		return false;
	}
	return true;
}

rfb::Rect vncEncoder::clipLeftTop(const rfb::Rect& rect)
{
	return rfb::Rect(std::max(rect.left, 0), std::max(rect.top, 0), std::max(rect.right, 0), std::max(rect.bottom, 0));
}

bool vncEncoder::isInsideScreen(const rfb::Rect& rect, const char* signature) const
{
	if (!translateReady) {
		refused = true;
		vnclog.Print(4, "%s: no translation to the client's pixel format, nothing encoded\n", signature);
		return false;
	}
	if (rect.left < 0 || rect.top < 0 || rect.right < rect.left || rect.bottom < rect.top || rect.right > width ||
		rect.bottom > height) {
		refused = true;
		vnclog.Print(4, "%s: rectangle (%d, %d, %d, %d) lies outside the screen of %dx%d, nothing encoded\n",
			signature, rect.left, rect.top, rect.right, rect.bottom, width, height);
		return false;
	}
	return true;
}

bool vncEncoder::fitsDestination(uint64_t needed, uint64_t destSize, const rfb::Rect& rect, const char* signature) const
{
	if (needed > destSize || needed > UINT32_MAX) {
		refused = true;
		vnclog.Print(4,
			"%s: rectangle (%d, %d, %d, %d) may take %llu bytes, more than the client buffer's %llu, nothing encoded\n",
			signature, rect.left, rect.top, rect.right, rect.bottom, static_cast<unsigned long long>(needed),
			static_cast<unsigned long long>(destSize));
		return false;
	}
	return true;
}

bool vncEncoder::SetScreenFormat(const rfbPixelFormat& format, int w, int h)
{
	localFormat = format;
	width = w;
	height = h;
	bytesPerRow = rfb::framebufferRowBytes(uint32_t(w), format.bitsPerPixel);
	return SetTranslateFunction();
}

bool vncEncoder::SetClientFormat(const rfbPixelFormat& format)
{
	remoteFormat = format;
	return SetTranslateFunction();
}

bool vncEncoder::SetTranslateFunction()
{
	translateFormat = remoteFormat;
	// until a choice succeeds nothing may be encoded with whatever routine and table are left
	translateReady = false;

	if (translateFormat.bitsPerPixel == 0) {
		translateFunction = rfbCopyTranslate;
		translateReady = true;
		return true;
	}
	if (!isSupportedSize(translateFormat.bitsPerPixel)) {
		vnclog.Print(3, "%s: only 8, 16 or 32-bit supported remotely - %d requested\n", SetTranslateFunctionSignature,
			int(translateFormat.bitsPerPixel));
		return false;
	}
	if (!isSupportedSize(localFormat.bitsPerPixel)) {
		vnclog.Print(3, "%s: only 8, 16 or 32-bit supported locally - %d in use\n", SetTranslateFunctionSignature,
			int(localFormat.bitsPerPixel));
		return false;
	}
	if (!translateFormat.trueColour) {
		if (translateFormat.bitsPerPixel != 8) {
			vnclog.Print(3, "%s: only 8-bit palette format supported remotely\n", SetTranslateFunctionSignature);
			return false;
		}
		if (localFormat.trueColour) {
			vnclog.Print(9, "%s: local truecolour, remote palettized. using BGR233 palette\n",
				SetTranslateFunctionSignature);
			translateFormat = rfb::BGR233Format;
		} else if (localFormat.bitsPerPixel == 8) {
			vnclog.Print(9, "%s: no encoding required - both 8-bit palettized\n", SetTranslateFunctionSignature);
			translateFunction = rfbCopyTranslate;
			translateReady = true;
			return true;
		} else {
			vnclog.Print(3, "%s: only 8-bit palette format supported locally\n", SetTranslateFunctionSignature);
			return false;
		}
	}

	const int clientIndex = rfbTranslatorIndex(translateFormat.bitsPerPixel);
	if (localFormat.trueColour) {
		if (identicalFormats(localFormat, translateFormat)) {
			vnclog.Print(9, "%s: no translation required\n", SetTranslateFunctionSignature);
			translateFunction = rfbCopyTranslate;
			translateReady = true;
			return true;
		}
		if (localFormat.bitsPerPixel == 16) {
			vnclog.Print(9, "%s: single LUT used\n", SetTranslateFunctionSignature);
			translateFunction = rfbSingleLutTranslators[1][clientIndex];
			rfbTrueColourSingleLutInitializers[clientIndex](&translateTable, &localFormat, &translateFormat);
		} else {
			vnclog.Print(9, "%s: triple LUT used\n", SetTranslateFunctionSignature);
			translateFunction = rfbTripleLutTranslators[rfbTranslatorIndex(localFormat.bitsPerPixel)][clientIndex];
			rfbTrueColourTripleLutInitializers[clientIndex](&translateTable, &localFormat, &translateFormat);
		}
	} else if (localFormat.bitsPerPixel == 8) {
		vnclog.Print(9, "%s: using 8-bit colourmap to truecolour translation\n", SetTranslateFunctionSignature);
		translateFunction = rfbSingleLutTranslators[0][clientIndex];
		rfbColourMapLutInitializers[clientIndex](&translateTable, &localFormat, &translateFormat);
	} else {
		vnclog.Print(3, "%s: only 8-bit palette format supported locally\n", SetTranslateFunctionSignature);
		return false;
	}
	translateReady = translateTable != nullptr;
	return translateReady;
}

bool vncEncoder::GetRemotePalette(rfb::PaletteEntry* entries, unsigned int count)
{
	vnclog.Print(9, "%s: remote palette data requested\n", GetRemotePaletteSignature);
	if (translateFormat.redMax == 0 || translateFormat.greenMax == 0 || translateFormat.blueMax == 0) {
		return false;
	}

	if (!localFormat.trueColour) {
		if (!SetTranslateFunction() || remoteFormat.trueColour) {
			return false;
		}
		vnclog.Print(9, "%s: generating 8-bit palette data\n", GetRemotePaletteSignature);
		auto outputFormat = RgbQuadFormat;
		char* table = reinterpret_cast<char*>(remotePalette);
		rfbInitColourMapSingleTable32(&table, &localFormat, &outputFormat);
		remotePalette = reinterpret_cast<rfb::PaletteEntry*>(table);
		// the table has an entry for every 8-bit local pixel
		if (remotePalette == nullptr || count > 256) {
			vnclog.Print(5, "%s: failed to obtain colour map data!\n", GetRemotePaletteSignature);
			return false;
		}
		std::memcpy(entries, remotePalette, count * sizeof(rfb::PaletteEntry));
		return true;
	}

	if (remoteFormat.trueColour) {
		return false;
	}
	vnclog.Print(9, "%s: generating BGR233 palette data\n", GetRemotePaletteSignature);
	const unsigned int n = 1U << translateFormat.bitsPerPixel;
	std::free(remotePalette);
	remotePalette = static_cast<rfb::PaletteEntry*>(std::malloc(n * sizeof(rfb::PaletteEntry)));
	if (remotePalette == nullptr || count > n) {
		vnclog.Print(5, "%s: failed to obtain colour map data!\n", GetRemotePaletteSignature);
		return false;
	}
	const auto& t = translateFormat;
	for (unsigned int i = 0; i < n; ++i) {
		remotePalette[i].blue = uint8_t(((i >> t.blueShift) & t.blueMax) * 255 / t.blueMax);
		remotePalette[i].green = uint8_t(((i >> t.greenShift) & t.greenMax) * 255 / t.greenMax);
		remotePalette[i].red = uint8_t(((i >> t.redShift) & t.redMax) * 255 / t.redMax);
		remotePalette[i].reserved = 0;
	}
	std::memcpy(entries, remotePalette, count * sizeof(rfb::PaletteEntry));
	return true;
}

void vncEncoder::SetCompressionLevel(int level)
{
	compressionLevel = unsigned(level) < 10 ? level : 6;
}

void vncEncoder::SetImageQuality(int level)
{
	imageQuality = unsigned(level) < 10 ? level : -1;
}

void vncEncoder::SetFineImageQuality(int value)
{
	fineImageQuality = unsigned(value) <= 100 ? value : -1;
}

void vncEncoder::SetSubsampling(int level)
{
	subsampling = level;
}

void vncEncoder::SetMonitorOffset(int x, int y)
{
	monitorOffsetX = x;
	monitorOffsetY = y;
}

bool vncEncoder::SendHiddenCursorShape(VSocketQueue* socket)
{
	uint8_t header[RectHeaderSize];
	vncWriteRectHeader(header, 0, 0, 0, 0, xStyleCursor ? EncodingXCursor : EncodingRichCursor);
	return socket->SendExactQueue(reinterpret_cast<const char*>(header), sizeof(header));
}

bool vncEncoder::SendCursorShape(VSocketQueue* socket, vncCursorSource* desktop)
{
	if (!WantsCursorShapes()) {
		return false;
	}
	void* cursor = desktop->currentCursor();
	if (cursor == nullptr) {
		vnclog.Print(9, "%s: cursor handle is NULL.\n", SendCursorShapeSignature);
		return false;
	}
	vncCursorImage image;
	if (!readSystemCursor(cursor, image, SendCursorShapeSignature)) {
		return false;
	}
	return SendCursorImage(socket, image, desktop, cursor);
}

bool vncEncoder::SendCursorImage(VSocketQueue* socket, const vncCursorImage& image, vncCursorSource* desktop,
	void* cursor)
{
	if (!WantsCursorShapes()) {
		return false;
	}
	// the mask must hold the rows and bytes its description names: it is never read past
	if (image.maskWidth <= 0 || image.maskHeight <= 0 || image.maskRowBytes < (image.maskWidth + 7) / 8 ||
		image.maskBits.size() < size_t(image.maskRowBytes) * size_t(image.maskHeight)) {
		vnclog.Print(9, "%s: incorrect data in cursor bitmap.\n", SendCursorShapeSignature);
		return false;
	}

	int w = image.maskWidth;
	int h = image.colour ? image.maskHeight : image.maskHeight / 2;
	if (image.colour && image.colourWidth > 0 && image.colourHeight > 0) {
		w = image.colourWidth;
		h = image.colourHeight;
	}
	if (h <= 0) {
		vnclog.Print(9, "%s: incorrect data in cursor bitmap.\n", SendCursorShapeSignature);
		return false;
	}
	uint32_t hx = uint32_t(image.hotX);
	uint32_t hy = uint32_t(image.hotY);

	const uint32_t size = configuredCursorSize();
	// an enlarged cursor is drawn at its new size, and its mask taken from what was drawn: the system's
	// mask covers only the unenlarged cursor
	const bool enlarged = size > 32 && w == 32 && h == 32;
	if (enlarged) {
		w = h = int(size);
		hx = hx * size / 32;
		hy = hy * size / 32;
	}

	const int packedRowBytes = (w + 7) / 8;
	std::vector<uint8_t> maskBits(image.maskBits.begin(),
		image.maskBits.begin() + ptrdiff_t(image.maskRowBytes) * image.maskHeight);

	if (!image.colour && !enlarged && xStyleCursor) {
		ConvertCursorMask(maskBits.data(), nullptr, w, image.maskHeight, image.maskRowBytes, false);
		return SendXStyleCursor(socket, maskBits.data(), int(hx), int(hy), w, h);
	}
	if (!fullColourCursor && !(enlarged && !image.colour && xStyleCursor)) {
		// a colour cursor is never sent as an X-style shape
		return false;
	}

	const int localBytes = localFormat.bitsPerPixel / 8;
	const uint32_t rowLength = pixelRowLength(w, localBytes);
	std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(rowLength) * size_t(h)]);
	if (!pixels || !desktop->GetRichCursorData(pixels.get(), cursor, w, h, image.colour)) {
		vnclog.Print(9, "%s: vncDesktop::GetRichCursorData() failed.\n", SendCursorShapeSignature);
		return false;
	}

	if (enlarged || (image.colour && (image.maskWidth != w || image.maskHeight != h))) {
		// the mask from the drawn pixels: the magenta key is transparent
		std::vector<uint8_t> drawnMask(size_t(packedRowBytes) * size_t(h) * (fullColourCursor ? 1 : 2), 0);
		for (int y = 0; y < h; ++y) {
			for (int x = 0; x < w; ++x) {
				uint8_t* pixel = pixels.get() + size_t(y) * rowLength + size_t(x) * size_t(localBytes);
				const bool transparent = isMagentaKey(pixel, localBytes);
				if (fullColourCursor) {
					setBit(drawnMask.data(), packedRowBytes, x, y, !transparent);
					if (transparent) {
						std::memset(pixel, 0, size_t(localBytes));
					}
				} else {
					// X-style halves: the bitmask on top, the bitmap (dark pixels in the foreground) below
					setBit(drawnMask.data(), packedRowBytes, x, y, !transparent);
					setBit(drawnMask.data(), packedRowBytes, x, y + h, !transparent && isDark(pixel, localFormat));
				}
			}
		}
		if (!fullColourCursor) {
			return SendXStyleCursor(socket, drawnMask.data(), int(hx), int(hy), w, h);
		}
		return SendFullColourCursor(socket, drawnMask.data(), pixels.get(), int(hx), int(hy), w, h);
	}

	ConvertCursorMask(maskBits.data(), pixels.get(), w, h, image.maskRowBytes, image.colour);
	return SendFullColourCursor(socket, maskBits.data(), pixels.get(), int(hx), int(hy), w, h);
}

void vncEncoder::ConvertCursorMask(uint8_t* mask, uint8_t* pixels, int w, int h, int maskRowBytes, bool colour) const
{
	const int packedRowBytes = (w + 7) / 8;
	// pack and invert in place: packed rows are never longer than the system's, so going forward every
	// system byte is read before a packed one lands on it
	for (int row = 0; row < h; ++row) {
		for (int j = 0; j < packedRowBytes; ++j) {
			mask[row * packedRowBytes + j] = uint8_t(~mask[row * maskRowBytes + j]);
		}
	}

	if (pixels == nullptr) {
		if (h == 1) {
			return;
		}
		// system AND bit a, XOR bit x: the first half becomes the RFB bitmask (NOT a OR x), the second
		// the bitmap (NOT x OR a)
		const int half = h / 2;
		for (int row = 0; row < half; ++row) {
			for (int j = 0; j < packedRowBytes; ++j) {
				uint8_t& andByte = mask[row * packedRowBytes + j];
				uint8_t& xorByte = mask[(half + row) * packedRowBytes + j];
				const auto neither = uint8_t(~(andByte | xorByte));
				andByte = uint8_t(andByte | neither);
				xorByte = uint8_t(xorByte | neither);
			}
		}
		return;
	}

	const int localBytes = localFormat.bitsPerPixel / 8;
	const uint32_t rowLength = pixelRowLength(w, localBytes);
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; ++x) {
			uint8_t* pixel = pixels + size_t(y) * rowLength + size_t(x) * size_t(localBytes);
			if (colour) {
				const bool transparent = isMagentaKey(pixel, localBytes);
				setBit(mask, packedRowBytes, x, y, !transparent);
				if (transparent) {
					std::memset(pixel, 0, size_t(localBytes));
				}
			} else if (!bitIsSet(mask, packedRowBytes, x, y)) {
				bool allZero = true;
				for (int i = 0; i < localBytes; ++i) {
					allZero = allZero && pixel[i] == 0;
				}
				// pixels the cursor inverts become visible black
				if (!allZero) {
					setBit(mask, packedRowBytes, x, y, true);
					std::memset(pixel, 0, size_t(localBytes));
				}
			}
		}
	}
}

bool vncEncoder::SendXStyleCursor(VSocketQueue* socket, const uint8_t* mask, int hx, int hy, int w, int h)
{
	const int packedRowBytes = (w + 7) / 8;
	const unsigned int halfSize = unsigned(packedRowBytes) * unsigned(h);
	uint8_t header[RectHeaderSize];
	vncWriteRectHeader(header, hx, hy, w, h, EncodingXCursor);
	// foreground black, background white
	const uint8_t colours[6] = { 0, 0, 0, 255, 255, 255 };
	return socket->SendExactQueue(reinterpret_cast<const char*>(header), sizeof(header)) &&
		   socket->SendExactQueue(reinterpret_cast<const char*>(colours), sizeof(colours)) &&
		   socket->SendExactQueue(reinterpret_cast<const char*>(mask + halfSize), halfSize) &&
		   socket->SendExactQueue(reinterpret_cast<const char*>(mask), halfSize);
}

bool vncEncoder::SendFullColourCursor(VSocketQueue* socket, const uint8_t* mask, const uint8_t* pixels, int hx, int hy,
	int w, int h)
{
	if (!translateReady) {
		return false;
	}
	const int localBytes = localFormat.bitsPerPixel / 8;
	const size_t pixelBytes = size_t(w) * size_t(h) * clientBytesPerPixel();
	std::unique_ptr<uint8_t[]> translated(new (std::nothrow) uint8_t[pixelBytes + 1]);
	if (!translated) {
		return false;
	}
	translateFunction(translateTable, &localFormat, &translateFormat, reinterpret_cast<const char*>(pixels),
		reinterpret_cast<char*>(translated.get()), int(pixelRowLength(w, localBytes)), w, h);

	uint8_t header[RectHeaderSize];
	vncWriteRectHeader(header, hx, hy, w, h, EncodingRichCursor);
	const unsigned int maskBytes = unsigned((w + 7) / 8) * unsigned(h);
	return socket->SendExactQueue(reinterpret_cast<const char*>(header), sizeof(header)) &&
		   socket->SendExactQueue(reinterpret_cast<const char*>(translated.get()), unsigned(pixelBytes)) &&
		   socket->SendExactQueue(reinterpret_cast<const char*>(mask), maskBytes);
}
