#include "vncEncodeTight.h"

#include "VNCLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char EncodeRectSignature[] = "UINT vncEncodeTight::EncodeRectSplit(BYTE*, VSocket*, BYTE*, const rfb::Rect&)";
constexpr int TileSize = 16;
// below this size data goes out as it is, without zlib or a length
constexpr uint32_t MinimumCompressSize = 12;
constexpr int FilterPalette = 1;

struct Sampling
{
	int horizontal;
	int vertical;
	bool greyscale;
};

constexpr Sampling SamplingTable[6] = {
	{ 1, 1, false }, { 2, 2, false }, { 2, 1, false }, { 1, 1, true }, { 4, 2, false }, { 4, 4, false },
};

uint32_t load(const uint8_t* p, int bytes)
{
	switch (bytes) {
	case 1:
		return *p;
	case 2: {
		uint16_t v;
		std::memcpy(&v, p, 2);
		return v;
	}
	default: {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
	}
}

uint32_t swap16(uint32_t v)
{
	return ((v & 0xff) << 8) | ((v >> 8) & 0xff);
}

uint32_t swap32(uint32_t v)
{
	return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

uint32_t channel(uint32_t pixel, unsigned shift, unsigned max)
{
	// the formats a manager lets through have maxima of 2^n - 1 and shifts inside the pixel
	if (max == 0 || shift >= 32) {
		return 0;
	}
	return ((pixel >> shift) & max) * 255 / max;
}

} // namespace

const vncEncodeTight::Parameters vncEncodeTight::ParameterTable[4] = {
	{ 65536, 2048, 6, 0, 0, 0, 4, 24 },
	{ 65536, 2048, 32, 1, 1, 1, 96, 24 },
	{ 65536, 2048, 32, 3, 3, 2, 96, 96 },
	{ 65536, 2048, 32, 7, 7, 5, 96, 256 },
};

int vncEncodeTight::parameterRowFor(int level)
{
	if (level <= 0) {
		return 0;
	}
	if (level <= 2) {
		return level;
	}
	return level >= 9 ? 3 : 2;
}

vncEncodeTight::vncEncodeTight()
{
	m_palette.reset(0);
}

uint64_t vncEncodeTight::OutputBufferSize(uint32_t, uint32_t)
{
	const uint64_t b = uint64_t(MaximumPieceSize) * (remoteFormat.bitsPerPixel / 8);
	// a piece of full colour that does not compress still fits
	return std::max(b + b / 100 + 16, vncDeflateStream::outputBound(b));
}

uint32_t vncEncodeTight::CodedRectCountByValue(rfb::Rect rect)
{
	const int64_t w = rect.width();
	const int64_t h = rect.height();
	if (lastRectEnabled && w * h > SearchThreshold) {
		return 0;
	}
	if (w <= MaximumPieceWidth && w * h <= MaximumPieceSize) {
		return 1;
	}
	if (w <= 0 || h <= 0) {
		return 1;
	}
	const int64_t pieceWidth = std::min<int64_t>(MaximumPieceWidth, w);
	return uint32_t(((h - 1) / (MaximumPieceSize / pieceWidth) + 1) * ((w - 1) / MaximumPieceWidth + 1));
}

void vncEncodeTight::SetCompressor(bool flag)
{
	for (auto& stream : m_streams) {
		stream.setBlockSize(flag);
	}
	SelectCompressor(flag);
}

bool vncEncodeTight::sendBytes(const uint8_t* data, uint64_t length)
{
	return sendQueued(m_socket, data, length);
}

uint32_t vncEncodeTight::EncodeRectSplit(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect)
{
	const rfb::Rect r = clipLeftTop(rect);
	const uint64_t pieceBytes = uint64_t(MaximumPieceSize) * clientBytesPerPixel();
	const uint64_t worstCase = std::max(RectHeaderSize + pieceBytes, vncDeflateStream::outputBound(pieceBytes));
	if (failed || !isInsideScreen(r, EncodeRectSignature) ||
		!fitsDestination(worstCase, destSize, r, EncodeRectSignature)) {
		return 0;
	}
	m_source = source;
	m_socket = socket;
	m_dest = dest;
	m_paramRow = parameterRowFor(compressionLevel);
	if (m_pixels.size() < pieceBytes + 1) {
		m_pixels.assign(size_t(pieceBytes) + 1, 0);
	}
	// 24-bit pixels only where the client's pixel holds 32 bits
	m_packTo24Bits = translateFormat.bitsPerPixel == 32 && translateFormat.depth == 24 &&
					 translateFormat.redMax == 255 && translateFormat.greenMax == 255 && translateFormat.blueMax == 255;
	m_palette.setBitsPerPixel(translateFormat.bitsPerPixel);
	const uint32_t n = encodeArea(r);
	return failed ? 0 : n;
}

uint32_t vncEncodeTight::encodeArea(const rfb::Rect& rect)
{
	if (!lastRectEnabled || rect.area() <= SearchThreshold || rect.height() <= 0) {
		return splitAndEncode(rect);
	}
	const bool jpeg = fineImageQuality != -1;
	int x = rect.left;
	int y = rect.top;
	const int w = rect.width();
	int h = rect.height();
	const int maxRows = MaximumPieceSize / std::min(MaximumPieceWidth, w);

	for (int dy = y; dy < y + h; dy += TileSize) {
		if (dy - y >= maxRows) {
			const uint32_t n = splitAndEncode(rfb::Rect(x, y, x + w, y + maxRows));
			if (failed || !sendBytes(m_dest, n)) {
				return 0;
			}
			y += maxRows;
			h -= maxRows;
		}
		const int dh = std::min(TileSize, y + h - dy);
		for (int dx = x; dx < x + w; dx += TileSize) {
			const int dw = std::min(TileSize, x + w - dx);
			uint32_t colour = 0;
			if (!isSolidTile(dx, dy, dw, dh, colour, false)) {
				continue;
			}
			if (subsampling == 3 && jpeg) {
				const uint32_t r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
				colour = uint32_t(0.257 * r + 0.504 * g + 0.098 * b + 16) * 0x010101;
			}
			int wBest = 0;
			int hBest = 0;
			findSolidArea(dx, dy, x + w - dx, y + h - dy, colour, wBest, hBest);
			if (int64_t(wBest) * hBest != int64_t(w) * h && int64_t(wBest) * hBest < MinimumSolidArea) {
				continue;
			}
			int xBest = dx;
			int yBest = dy;
			growSolidArea(rfb::Rect(x, y, x + w, y + h), colour, xBest, yBest, wBest, hBest);

			const rfb::Rect parts[2] = { rfb::Rect(x, y, x + w, yBest), rfb::Rect(x, yBest, xBest, yBest + hBest) };
			for (const auto& part : parts) {
				if (!part.is_empty()) {
					const uint32_t n = encodeArea(part);
					if (failed || !sendBytes(m_dest, n)) {
						return 0;
					}
				}
			}
			// the solid area itself: a fill of the pixel at its corner
			vncWriteRectHeader(m_header, xBest - monitorOffsetX, yBest - monitorOffsetY, wBest, hBest, EncodingTight);
			m_header[RectHeaderSize] = Fill;
			Translate(m_source, m_pixels.data(), rfb::Rect(xBest, yBest, xBest + 1, yBest + 1));
			uint8_t pixel[4];
			const int size = writePixel(pixel, load(m_pixels.data(), int(clientBytesPerPixel())));
			if (!sendBytes(m_header, RectHeaderSize + 1) || !sendBytes(pixel, uint64_t(size))) {
				return 0;
			}
			const rfb::Rect after[2] = { rfb::Rect(xBest + wBest, yBest, x + w, yBest + hBest),
				rfb::Rect(x, yBest + hBest, x + w, y + h) };
			for (const auto& part : after) {
				if (!part.is_empty()) {
					const uint32_t n = encodeArea(part);
					if (failed || !sendBytes(m_dest, n)) {
						return 0;
					}
				}
			}
			return 0;
		}
	}
	return splitAndEncode(rfb::Rect(x, y, x + w, y + h));
}

uint32_t vncEncodeTight::splitAndEncode(const rfb::Rect& rect)
{
	const int w = rect.width();
	const int h = rect.height();
	if (w <= MaximumPieceWidth && rect.area() <= MaximumPieceSize) {
		return encodeSubrect(rect);
	}
	if (h <= 0) {
		return 0;
	}
	const int pieceWidth = std::min(MaximumPieceWidth, w);
	const int pieceHeight = MaximumPieceSize / pieceWidth;
	for (int dy = 0; dy < h; dy += pieceHeight) {
		const int rh = dy + pieceHeight >= h ? h - dy : pieceHeight;
		for (int dx = 0; dx < w; dx += MaximumPieceWidth) {
			const int rw = dx + MaximumPieceWidth >= w ? w - dx : MaximumPieceWidth;
			const rfb::Rect piece(rect.left + dx, rect.top + dy, rect.left + dx + rw, rect.top + dy + rh);
			const uint32_t n = encodeSubrect(piece);
			if (failed) {
				return 0;
			}
			if (dy + pieceHeight >= h && dx + MaximumPieceWidth >= w) {
				return n;
			}
			if (!sendBytes(m_dest, n)) {
				return 0;
			}
		}
	}
	return 0;
}

uint32_t vncEncodeTight::encodeSubrect(const rfb::Rect& rect)
{
	const int w = rect.width();
	const int h = rect.height();
	if (rect.is_empty()) {
		// nothing to describe; a Raw rectangle of no pixels keeps the count
		return encodeRaw(m_source, m_dest, rect);
	}
	vncWriteRectHeader(m_header, rect.left - monitorOffsetX, rect.top - monitorOffsetY, w, h, EncodingTight);
	m_headerLength = RectHeaderSize;

	const auto& parameters = ParameterTable[m_paramRow];
	const bool jpeg = fineImageQuality != -1;
	const bool jpegPossible = jpeg && localFormat.bitsPerPixel > 8 &&
							  (translateFormat.bitsPerPixel == 16 || translateFormat.bitsPerPixel == 32);
	const int pixelCount = w * h;
	int n = 0;
	if (subsampling == 3 && jpegPossible) {
		Translate(m_source, m_pixels.data(), rect);
		n = encodeJpeg(w, h);
	} else {
		m_colourLimit = jpeg ? parameters.jpegPaletteLimit : pixelCount / parameters.paletteDivisor;
		if (m_colourLimit < 2 && pixelCount >= parameters.minimumTwoColourSize) {
			m_colourLimit = 2;
		}
		Translate(m_source, m_pixels.data(), rect);
		switch (translateFormat.bitsPerPixel) {
		case 8:
			analyseColours<uint8_t>(pixelCount);
			break;
		case 16:
			analyseColours<uint16_t>(pixelCount);
			break;
		default:
			analyseColours<uint32_t>(pixelCount);
			break;
		}
		switch (m_colourCount) {
		case 1:
			n = encodeFill();
			break;
		case 2:
			n = encodeTwoColours(w, h);
			break;
		case 0:
			n = jpegPossible ? encodeJpeg(w, h) : encodeFullColour(w, h);
			break;
		default:
			n = encodeIndexed(w, h);
			break;
		}
	}
	if (failed) {
		return 0;
	}
	if (n < 0) {
		// the stream never started: this piece goes out Raw
		return encodeRaw(m_source, m_dest, rect);
	}
	if (!sendBytes(m_header, uint64_t(m_headerLength))) {
		return 0;
	}
	return uint32_t(n);
}

uint32_t vncEncodeTight::localPixel(int x, int y) const
{
	const int bytes = localFormat.bitsPerPixel / 8;
	return load(m_source + ptrdiff_t(y) * bytesPerRow + ptrdiff_t(x) * bytes, bytes);
}

bool vncEncodeTight::isSolidTile(int x, int y, int w, int h, uint32_t& colour, bool expected) const
{
	const int bytes = localFormat.bitsPerPixel / 8;
	const uint32_t first = localPixel(x, y);
	if (expected && first != colour) {
		return false;
	}
	for (int row = y; row < y + h; ++row) {
		const uint8_t* p = m_source + ptrdiff_t(row) * bytesPerRow + ptrdiff_t(x) * bytes;
		for (int column = 0; column < w; ++column, p += bytes) {
			if (load(p, bytes) != first) {
				return false;
			}
		}
	}
	colour = first;
	return true;
}

void vncEncodeTight::findSolidArea(int x, int y, int w, int h, uint32_t colour, int& wBest, int& hBest) const
{
	int wPrev = w;
	int64_t best = 0;
	wBest = 0;
	hBest = 0;
	for (int dy = y; dy < y + h; dy += TileSize) {
		const int dh = std::min(TileSize, y + h - dy);
		int dw = std::min(TileSize, wPrev);
		uint32_t c = colour;
		if (!isSolidTile(x, dy, dw, dh, c, true)) {
			break;
		}
		int dx = x + dw;
		while (dx < x + wPrev) {
			dw = std::min(TileSize, x + wPrev - dx);
			if (!isSolidTile(dx, dy, dw, dh, c, true)) {
				break;
			}
			dx += dw;
		}
		wPrev = dx - x;
		if (int64_t(wPrev) * (dy + dh - y) > best) {
			best = int64_t(wPrev) * (dy + dh - y);
			wBest = wPrev;
			hBest = dy + dh - y;
		}
	}
}

void vncEncodeTight::growSolidArea(const rfb::Rect& rect, uint32_t colour, int& xBest, int& yBest, int& wBest,
	int& hBest) const
{
	uint32_t c = colour;
	int cy = yBest - 1;
	while (cy >= rect.top && isSolidTile(xBest, cy, wBest, 1, c, true)) {
		--cy;
	}
	hBest += yBest - (cy + 1);
	yBest = cy + 1;
	cy = yBest + hBest;
	while (cy < rect.bottom && isSolidTile(xBest, cy, wBest, 1, c, true)) {
		++cy;
	}
	hBest = cy - yBest;
	int cx = xBest - 1;
	while (cx >= rect.left && isSolidTile(cx, yBest, 1, hBest, c, true)) {
		--cx;
	}
	wBest += xBest - (cx + 1);
	xBest = cx + 1;
	cx = xBest + wBest;
	while (cx < rect.right && isSolidTile(cx, yBest, 1, hBest, c, true)) {
		++cx;
	}
	wBest = cx - xBest;
}

template<typename Pixel>
void vncEncodeTight::analyseColours(int pixelCount)
{
	const auto* data = reinterpret_cast<const Pixel*>(m_pixels.data());
	const Pixel c0 = data[0];
	int i = 1;
	while (i < pixelCount && data[i] == c0) {
		++i;
	}
	if (i >= pixelCount) {
		m_colourCount = 1;
		return;
	}
	if (m_colourLimit < 2) {
		m_colourCount = 0;
		return;
	}
	uint32_t count0 = uint32_t(i);
	const Pixel c1 = data[i];
	uint32_t count1 = 0;
	for (++i; i < pixelCount; ++i) {
		if (data[i] == c0) {
			++count0;
		} else if (data[i] == c1) {
			++count1;
		} else {
			break;
		}
	}
	if (i >= pixelCount) {
		m_colourCount = 2;
		m_background = count0 > count1 ? c0 : c1;
		m_foreground = count0 > count1 ? c1 : c0;
		return;
	}
	if (sizeof(Pixel) == 1) {
		m_colourCount = 0;
		return;
	}
	m_palette.reset(m_colourLimit);
	m_palette.add(c0, count0);
	m_palette.add(c1, count1);
	Pixel ci = data[i];
	uint32_t ni = 1;
	for (++i; i < pixelCount; ++i) {
		if (data[i] == ci) {
			++ni;
			continue;
		}
		if (!m_palette.add(ci, ni)) {
			m_colourCount = 0;
			return;
		}
		ci = data[i];
		ni = 1;
	}
	m_colourCount = m_palette.add(ci, ni) ? m_palette.size() : 0;
}

int vncEncodeTight::writePixel(uint8_t* out, uint32_t colour) const
{
	if (!m_packTo24Bits) {
		std::memcpy(out, &colour, clientBytesPerPixel());
		return int(clientBytesPerPixel());
	}
	const bool swapped = (translateFormat.bigEndian != 0) != (localFormat.bigEndian != 0);
	auto shift = [swapped](unsigned s) { return swapped ? 24 - s : s; };
	out[0] = uint8_t(colour >> (shift(translateFormat.redShift) & 31));
	out[1] = uint8_t(colour >> (shift(translateFormat.greenShift) & 31));
	out[2] = uint8_t(colour >> (shift(translateFormat.blueShift) & 31));
	return 3;
}

void vncEncodeTight::appendCompactLength(uint32_t length)
{
	m_header[m_headerLength++] = uint8_t(length & 0x7f);
	if (length > 0x7f) {
		m_header[m_headerLength - 1] |= 0x80;
		m_header[m_headerLength++] = uint8_t((length >> 7) & 0x7f);
		if (length > 0x3fff) {
			m_header[m_headerLength - 1] |= 0x80;
			m_header[m_headerLength++] = uint8_t((length >> 14) & 0xff);
		}
	}
}

int vncEncodeTight::encodeFill()
{
	m_header[m_headerLength++] = Fill;
	return writePixel(m_dest, load(m_pixels.data(), int(clientBytesPerPixel())));
}

int vncEncodeTight::encodeTwoColours(int w, int h)
{
	const auto& parameters = ParameterTable[m_paramRow];
	m_header[m_headerLength++] = parameters.twoColourLevel == 0 ? PaletteNoZlib : TwoColours;
	m_header[m_headerLength++] = FilterPalette;
	m_header[m_headerLength++] = 1;
	m_headerLength += writePixel(m_header + m_headerLength, m_background);
	m_headerLength += writePixel(m_header + m_headerLength, m_foreground);

	// the bitmap in place: byte k of a row is written after its eight pixels were read
	const int bytes = int(clientBytesPerPixel());
	const int rowBytes = (w + 7) / 8;
	uint8_t* out = m_pixels.data();
	for (int y = 0; y < h; ++y) {
		for (int x = 0; x < w; x += 8) {
			uint8_t bits = 0;
			for (int b = 0; b < 8 && x + b < w; ++b) {
				const uint32_t p = load(m_pixels.data() + (size_t(y) * size_t(w) + size_t(x + b)) * size_t(bytes), bytes);
				if (p != m_background) {
					bits = uint8_t(bits | (0x80 >> b));
				}
			}
			out[size_t(y) * size_t(rowBytes) + size_t(x / 8)] = bits;
		}
	}
	return compressOutput(1, uint32_t(rowBytes) * uint32_t(h), parameters.twoColourLevel);
}

int vncEncodeTight::encodeIndexed(int w, int h)
{
	const auto& parameters = ParameterTable[m_paramRow];
	m_header[m_headerLength++] = parameters.indexedLevel == 0 ? PaletteNoZlib : Indexed;
	m_header[m_headerLength++] = FilterPalette;
	m_header[m_headerLength++] = uint8_t(m_colourCount - 1);
	for (int i = 0; i < m_colourCount; ++i) {
		m_headerLength += writePixel(m_header + m_headerLength, m_palette.colour(i));
	}
	const int bytes = int(clientBytesPerPixel());
	const size_t count = size_t(w) * size_t(h);
	// pixels come in runs: the palette is looked up once per run
	uint32_t runColour = load(m_pixels.data(), bytes);
	uint8_t runIndex = uint8_t(m_palette.indexOf(runColour));
	for (size_t i = 0; i < count; ++i) {
		const uint32_t p = load(m_pixels.data() + i * size_t(bytes), bytes);
		if (p != runColour) {
			runColour = p;
			runIndex = uint8_t(m_palette.indexOf(p));
		}
		m_pixels[i] = runIndex;
	}
	return compressOutput(2, uint32_t(count), parameters.indexedLevel);
}

int vncEncodeTight::encodeFullColour(int w, int h)
{
	const auto& parameters = ParameterTable[m_paramRow];
	m_header[m_headerLength++] = parameters.fullColourLevel == 0 ? FullColourNoZlib : FullColour;
	const size_t count = size_t(w) * size_t(h);
	uint32_t size = uint32_t(count * clientBytesPerPixel());
	if (m_packTo24Bits) {
		for (size_t i = 0; i < count; ++i) {
			uint8_t rgb[3];
			writePixel(rgb, load(m_pixels.data() + i * 4, 4));
			std::memcpy(m_pixels.data() + i * 3, rgb, 3);
		}
		size = uint32_t(count * 3);
	}
	return compressOutput(0, size, parameters.fullColourLevel);
}

int vncEncodeTight::compressOutput(int stream, uint32_t size, int level)
{
	if (size < MinimumCompressSize) {
		std::memcpy(m_dest, m_pixels.data(), size);
		return int(size);
	}
	if (level == 0) {
		std::memcpy(m_dest, m_pixels.data(), size);
		appendCompactLength(size);
		return int(size);
	}
	const auto room = uint32_t(vncDeflateStream::outputBound(size));
	const uint32_t n = m_streams[stream].compress(level, size, room, m_pixels.data(), m_dest);
	if (n == 0) {
		if (m_streams[stream].isBroken()) {
			failed = true;
			vnclog.Print(4, "%s: deflate stream %d failed after taking input; the connection cannot go on\n",
				EncodeRectSignature, stream);
		}
		return -1;
	}
	appendCompactLength(n);
	return int(n);
}

void vncEncodeTight::rgbOfClientPixel(uint32_t pixel, uint8_t* rgb) const
{
	const auto& f = translateFormat;
	if (m_packTo24Bits) {
		writePixel(rgb, pixel);
		return;
	}
	if ((f.bigEndian != 0) != (localFormat.bigEndian != 0)) {
		pixel = f.bitsPerPixel == 16 ? swap16(pixel) : swap32(pixel);
	}
	rgb[0] = uint8_t(channel(pixel, f.redShift, f.redMax));
	rgb[1] = uint8_t(channel(pixel, f.greenShift, f.greenMax));
	rgb[2] = uint8_t(channel(pixel, f.blueShift, f.blueMax));
}

int vncEncodeTight::encodeJpeg(int w, int h)
{
	if (localFormat.bitsPerPixel == 8) {
		return encodeFullColour(w, h);
	}
	const int bytes = int(clientBytesPerPixel());
	const Sampling sampling = SamplingTable[unsigned(subsampling) < 6 ? subsampling : 2];
	vncJpegCompressor::Settings settings;
	settings.quality = fineImageQuality;
	settings.lumaHorizontal = sampling.horizontal;
	settings.lumaVertical = sampling.vertical;
	settings.greyscale = sampling.greyscale;
	const uint8_t* pixels = m_pixels.data();
	const uint32_t n = m_jpeg.compress(
		settings, w, h,
		[this, pixels, w, bytes](int y, uint8_t* rgb) {
			const uint8_t* row = pixels + size_t(y) * size_t(w) * size_t(bytes);
			for (int x = 0; x < w; ++x) {
				rgbOfClientPixel(load(row + size_t(x) * size_t(bytes), bytes), rgb + x * 3);
			}
		},
		m_dest, uint32_t(size_t(w) * size_t(h) * size_t(bytes)));
	if (n == 0) {
		// too large or refused by the library: full colour from the same pixels
		return encodeFullColour(w, h);
	}
	m_header[m_headerLength++] = Jpeg;
	appendCompactLength(n);
	return int(n);
}
