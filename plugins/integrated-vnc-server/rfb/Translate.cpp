#include "Translate.h"

#include "SystemPalette.h"
#include "VNCLog.h"

#include <cstdlib>
#include <cstring>

namespace {

// shifts of a format beyond the pixel's 32 bits contribute nothing instead of shifting out of range
inline uint32_t shiftLeft(uint32_t value, unsigned int shift)
{
	return shift < 32 ? value << shift : 0;
}

inline uint32_t shiftRight(uint32_t value, unsigned int shift)
{
	return shift < 32 ? value >> shift : 0;
}

// (c x outMax + inMax / 2) / inMax: 0 maps to 0 and inMax to outMax
inline uint32_t scaleComponent(uint32_t c, uint32_t inMax, uint32_t outMax)
{
	if (inMax == 0) {
		return 0;
	}
	return uint32_t((uint64_t(c) * outMax + inMax / 2) / inMax);
}

template<typename Pixel>
Pixel swapped(Pixel value)
{
	if constexpr (sizeof(Pixel) == 2) {
		return Pixel((value >> 8) | (value << 8));
	} else if constexpr (sizeof(Pixel) == 4) {
		return Pixel(((value & 0xff) << 24) | ((value & 0xff00) << 8) | ((value >> 8) & 0xff00) | (value >> 24));
	} else {
		return value;
	}
}

bool needsSwap(const rfbPixelFormat* in, const rfbPixelFormat* out)
{
	return (out->bigEndian != 0) != (in->bigEndian != 0);
}

template<typename Pixel>
Pixel outputPixel(uint32_t value, bool swap)
{
	const auto pixel = Pixel(value);
	return swap ? swapped(pixel) : pixel;
}

template<typename In>
inline uint32_t readPixel(const char* p)
{
	In value;
	std::memcpy(&value, p, sizeof(value));
	return value;
}

template<typename Out>
inline void writePixel(char* p, uint32_t value)
{
	const auto pixel = Out(value);
	std::memcpy(p, &pixel, sizeof(pixel));
}

template<typename In, typename Out>
void singleLutTranslate(const char* table, const rfbPixelFormat*, const rfbPixelFormat*, const char* iptr, char* optr,
	int bytesBetweenInputLines, int width, int height)
{
	const auto* lut = reinterpret_cast<const Out*>(table);
	for (int y = 0; y < height; ++y) {
		const char* ip = iptr;
		for (int x = 0; x < width; ++x) {
			writePixel<Out>(optr, lut[readPixel<In>(ip)]);
			ip += sizeof(In);
			optr += sizeof(Out);
		}
		iptr += bytesBetweenInputLines;
	}
}

template<typename In, typename Out>
void tripleLutTranslate(const char* table, const rfbPixelFormat* in, const rfbPixelFormat*, const char* iptr, char* optr,
	int bytesBetweenInputLines, int width, int height)
{
	const auto* red = reinterpret_cast<const Out*>(table);
	const auto* green = red + in->redMax + 1;
	const auto* blue = green + in->greenMax + 1;
	const unsigned int redShift = in->redShift, greenShift = in->greenShift, blueShift = in->blueShift;
	const uint32_t redMax = in->redMax, greenMax = in->greenMax, blueMax = in->blueMax;
	for (int y = 0; y < height; ++y) {
		const char* ip = iptr;
		for (int x = 0; x < width; ++x) {
			const uint32_t v = readPixel<In>(ip);
			writePixel<Out>(optr, uint32_t(red[shiftRight(v, redShift) & redMax]) |
									  green[shiftRight(v, greenShift) & greenMax] |
									  blue[shiftRight(v, blueShift) & blueMax]);
			ip += sizeof(In);
			optr += sizeof(Out);
		}
		iptr += bytesBetweenInputLines;
	}
}

// a table of count entries of the output size, the old one freed first; null when the size is out of reach
template<typename Out>
Out* allocateTable(char** table, uint64_t count)
{
	rfbFreeTranslateTable(table);
	// single tables exist for 8- and 16-bit local pixels only: 65,536 entries at most
	if (count == 0 || count > 65536) {
		return nullptr;
	}
	auto* block = static_cast<Out*>(std::malloc(size_t(count) * sizeof(Out)));
	*table = reinterpret_cast<char*>(block);
	return block;
}

template<typename Out>
void initTrueColourSingleLut(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	const uint64_t count = in->bitsPerPixel <= 16 ? (uint64_t(1) << in->bitsPerPixel) : 0;
	Out* lut = allocateTable<Out>(table, count);
	if (lut == nullptr) {
		return;
	}
	const bool swap = needsSwap(in, out);
	for (uint32_t v = 0; v < count; ++v) {
		const uint32_t r = scaleComponent(shiftRight(v, in->redShift) & in->redMax, in->redMax, out->redMax);
		const uint32_t g = scaleComponent(shiftRight(v, in->greenShift) & in->greenMax, in->greenMax, out->greenMax);
		const uint32_t b = scaleComponent(shiftRight(v, in->blueShift) & in->blueMax, in->blueMax, out->blueMax);
		lut[v] = outputPixel<Out>(shiftLeft(r, out->redShift) | shiftLeft(g, out->greenShift) |
									  shiftLeft(b, out->blueShift),
			swap);
	}
}

template<typename Out>
void initComponentLut(Out* lut, uint32_t inMax, uint32_t outMax, unsigned int outShift, bool swap)
{
	for (uint32_t i = 0; i <= inMax; ++i) {
		lut[i] = outputPixel<Out>(shiftLeft(scaleComponent(i, inMax, outMax), outShift), swap);
	}
}

template<typename Out>
void initTrueColourTripleLuts(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	// at most 3 x 65,536 entries, whatever the formats
	const uint64_t count = uint64_t(in->redMax) + in->greenMax + in->blueMax + 3;
	rfbFreeTranslateTable(table);
	auto* lut = static_cast<Out*>(std::malloc(size_t(count) * sizeof(Out)));
	*table = reinterpret_cast<char*>(lut);
	if (lut == nullptr) {
		return;
	}
	const bool swap = needsSwap(in, out);
	initComponentLut<Out>(lut, in->redMax, out->redMax, out->redShift, swap);
	lut += in->redMax + 1;
	initComponentLut<Out>(lut, in->greenMax, out->greenMax, out->greenShift, swap);
	lut += in->greenMax + 1;
	initComponentLut<Out>(lut, in->blueMax, out->blueMax, out->blueShift, swap);
}

template<typename Out>
void initColourMapSingleTable(const char* signature, char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	vnclog.Print(10, "%s: rfbInitColourMapSingleTable called\n", signature);
	const uint64_t count = in->bitsPerPixel <= 16 ? (uint64_t(1) << in->bitsPerPixel) : 0;
	Out* lut = allocateTable<Out>(table, count);
	if (lut == nullptr) {
		vnclog.Print(5, "%s: failed to allocate translation table\n", signature);
		return;
	}

	const auto palette = rfb::readSystemPalette();
	vnclog.Print(10, palette.fromMirrorDriver ? "%s: Using mirror video Palette\n" : "%s: Using video Palette\n",
		signature);
	vnclog.Print(9, "%s: got %u palette entries\n", signature, palette.count);

	rfb::PaletteEntry entries[256];
	for (unsigned int i = 0; i < 256; ++i) {
		if (i < palette.count) {
			entries[i] = palette.entries[i];
		} else {
			// the eight-colour pattern for what the system did not supply
			entries[i].red = (i & 1) ? 255 : 0;
			entries[i].green = (i & 2) ? 255 : 0;
			entries[i].blue = (i & 4) ? 255 : 0;
			entries[i].reserved = 0;
		}
	}

	const bool swap = needsSwap(in, out);
	auto component = [](uint32_t outMax, uint32_t p) { return (outMax * p + 127) / 255; };
	for (uint64_t i = 0; i < count; ++i) {
		const auto& entry = entries[i & 255];
		lut[i] = outputPixel<Out>(shiftLeft(component(out->redMax, entry.red), out->redShift) |
									  shiftLeft(component(out->greenMax, entry.green), out->greenShift) |
									  shiftLeft(component(out->blueMax, entry.blue), out->blueShift),
			swap);
	}
	vnclog.Print(10, "%s: rfbInitColourMapSingleTable done\n", signature);
}

} // namespace

void rfbFreeTranslateTable(char** table)
{
	std::free(*table);
	*table = nullptr;
}

void rfbCopyTranslate(const char*, const rfbPixelFormat*, const rfbPixelFormat* out, const char* iptr, char* optr,
	int bytesBetweenInputLines, int width, int height)
{
	const size_t rowBytes = size_t(width) * (out->bitsPerPixel / 8);
	for (int y = 0; y < height; ++y) {
		std::memcpy(optr, iptr, rowBytes);
		iptr += bytesBetweenInputLines;
		optr += rowBytes;
	}
}

void rfbInitComponentLut32(uint32_t* table, int inMax, int outMax, int outShift, bool swap)
{
	initComponentLut<uint32_t>(table, uint32_t(inMax), uint32_t(outMax), unsigned(outShift), swap);
}

void rfbInitTrueColourSingleLut8(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initTrueColourSingleLut<uint8_t>(table, in, out);
}

void rfbInitTrueColourSingleLut16(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initTrueColourSingleLut<uint16_t>(table, in, out);
}

void rfbInitTrueColourSingleLut32(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initTrueColourSingleLut<uint32_t>(table, in, out);
}

void rfbInitTrueColourTripleLuts8(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initTrueColourTripleLuts<uint8_t>(table, in, out);
}

void rfbInitTrueColourTripleLuts16(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initTrueColourTripleLuts<uint16_t>(table, in, out);
}

void rfbInitTrueColourTripleLuts32(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	rfbFreeTranslateTable(table);
	const size_t count = size_t(in->redMax) + in->greenMax + in->blueMax + 3;
	auto* lut = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
	*table = reinterpret_cast<char*>(lut);
	if (lut == nullptr) {
		return;
	}
	const bool swap = needsSwap(in, out);
	rfbInitComponentLut32(lut, in->redMax, out->redMax, out->redShift, swap);
	lut += in->redMax + 1;
	rfbInitComponentLut32(lut, in->greenMax, out->greenMax, out->greenShift, swap);
	lut += in->greenMax + 1;
	rfbInitComponentLut32(lut, in->blueMax, out->blueMax, out->blueShift, swap);
}

void rfbInitColourMapSingleTable8(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initColourMapSingleTable<uint8_t>(
		"void rfbInitColourMapSingleTable8(char**, rfbPixelFormat*, rfbPixelFormat*)", table, in, out);
}

void rfbInitColourMapSingleTable16(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initColourMapSingleTable<uint16_t>(
		"void rfbInitColourMapSingleTable16(char**, rfbPixelFormat*, rfbPixelFormat*)", table, in, out);
}

void rfbInitColourMapSingleTable32(char** table, rfbPixelFormat* in, rfbPixelFormat* out)
{
	initColourMapSingleTable<uint32_t>(
		"void rfbInitColourMapSingleTable32(char**, rfbPixelFormat*, rfbPixelFormat*)", table, in, out);
}

#define TRANSLATOR(kind, routine, name, In, Out)                                                                  \
	void name(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out, const char* iptr, char* optr, \
		int bytesBetweenInputLines, int width, int height)                                                      \
	{                                                                                                          \
		routine<In, Out>(table, in, out, iptr, optr, bytesBetweenInputLines, width, height);                    \
	}
#define TRANSLATORS(kind, routine)                                                                                \
	TRANSLATOR(kind, routine, kind##8to8, uint8_t, uint8_t)                                                   \
	TRANSLATOR(kind, routine, kind##8to16, uint8_t, uint16_t)                                                 \
	TRANSLATOR(kind, routine, kind##8to32, uint8_t, uint32_t)                                                 \
	TRANSLATOR(kind, routine, kind##16to8, uint16_t, uint8_t)                                                 \
	TRANSLATOR(kind, routine, kind##16to16, uint16_t, uint16_t)                                               \
	TRANSLATOR(kind, routine, kind##16to32, uint16_t, uint32_t)                                               \
	TRANSLATOR(kind, routine, kind##32to8, uint32_t, uint8_t)                                                 \
	TRANSLATOR(kind, routine, kind##32to16, uint32_t, uint16_t)                                               \
	TRANSLATOR(kind, routine, kind##32to32, uint32_t, uint32_t)

TRANSLATORS(rfbSingleLutTranslate, singleLutTranslate)
TRANSLATORS(rfbTripleLutTranslate, tripleLutTranslate)

#undef TRANSLATORS
#undef TRANSLATOR

const rfbTranslateFnType rfbSingleLutTranslators[3][3] = {
	{ rfbSingleLutTranslate8to8, rfbSingleLutTranslate8to16, rfbSingleLutTranslate8to32 },
	{ rfbSingleLutTranslate16to8, rfbSingleLutTranslate16to16, rfbSingleLutTranslate16to32 },
	{ rfbSingleLutTranslate32to8, rfbSingleLutTranslate32to16, rfbSingleLutTranslate32to32 },
};

const rfbTranslateFnType rfbTripleLutTranslators[3][3] = {
	{ rfbTripleLutTranslate8to8, rfbTripleLutTranslate8to16, rfbTripleLutTranslate8to32 },
	{ rfbTripleLutTranslate16to8, rfbTripleLutTranslate16to16, rfbTripleLutTranslate16to32 },
	{ rfbTripleLutTranslate32to8, rfbTripleLutTranslate32to16, rfbTripleLutTranslate32to32 },
};

const rfbInitTableFnType rfbTrueColourSingleLutInitializers[3] = {
	rfbInitTrueColourSingleLut8, rfbInitTrueColourSingleLut16, rfbInitTrueColourSingleLut32 };
const rfbInitTableFnType rfbTrueColourTripleLutInitializers[3] = {
	rfbInitTrueColourTripleLuts8, rfbInitTrueColourTripleLuts16, rfbInitTrueColourTripleLuts32 };
const rfbInitTableFnType rfbColourMapLutInitializers[3] = {
	rfbInitColourMapSingleTable8, rfbInitColourMapSingleTable16, rfbInitColourMapSingleTable32 };
