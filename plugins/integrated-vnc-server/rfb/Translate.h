// Conversion of local screen pixels into a client's pixel format: translators that copy or convert a
// rectangle through lookup tables, the initialisers that build those tables for a pair of formats, and
// the routine tables indexed by bits per pixel / 16 (8 -> 0, 16 -> 1, 32 -> 2).
#pragma once

#include "PixelFormat.h"

// (table, input format, output format, input, output, bytes between input lines, width, height);
// the output rows are packed
typedef void (*rfbTranslateFnType)(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);

// replaces *table by a new block (null when it cannot be built) for the pair of formats
typedef void (*rfbInitTableFnType)(char** table, rfbPixelFormat* in, rfbPixelFormat* out);

void rfbCopyTranslate(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);

void rfbSingleLutTranslate8to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate8to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate8to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate16to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate16to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate16to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate32to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate32to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbSingleLutTranslate32to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate8to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate8to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate8to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate16to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate16to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate16to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate32to8(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate32to16(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);
void rfbTripleLutTranslate32to32(const char* table, const rfbPixelFormat* in, const rfbPixelFormat* out,
	const char* iptr, char* optr, int bytesBetweenInputLines, int width, int height);

extern const rfbTranslateFnType rfbSingleLutTranslators[3][3];
extern const rfbTranslateFnType rfbTripleLutTranslators[3][3];
extern const rfbInitTableFnType rfbTrueColourSingleLutInitializers[3];
extern const rfbInitTableFnType rfbTrueColourTripleLutInitializers[3];
extern const rfbInitTableFnType rfbColourMapLutInitializers[3];

void rfbInitTrueColourSingleLut8(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitTrueColourSingleLut16(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitTrueColourSingleLut32(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitTrueColourTripleLuts8(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitTrueColourTripleLuts16(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitTrueColourTripleLuts32(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitColourMapSingleTable8(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitColourMapSingleTable16(char** table, rfbPixelFormat* in, rfbPixelFormat* out);
void rfbInitColourMapSingleTable32(char** table, rfbPixelFormat* in, rfbPixelFormat* out);

// fills maximum + 1 entries of 32-bit component values: the scaled value at the output shift
void rfbInitComponentLut32(uint32_t* table, int inMax, int outMax, int outShift, bool swap);

// the index of a pixel size in the routine tables, -1 for sizes other than 8, 16 and 32
inline int rfbTranslatorIndex(int bitsPerPixel)
{
	return (bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 32) ? bitsPerPixel / 16 : -1;
}

// frees a table the initialisers built
void rfbFreeTranslateTable(char** table);
