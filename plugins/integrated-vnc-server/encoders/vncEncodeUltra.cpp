#include "vncEncodeUltra.h"

#include "BigEndian.h"
#include "VNCLog.h"

#include <algorithm>

namespace {

using rfb::write32;

constexpr char EncodeRectSignature[] = "UINT vncEncodeUltra::EncodeRectToSocket(BYTE*, VSocket*, BYTE*, const rfb::Rect&)";
constexpr char DestructorSignature[] = "virtual vncEncodeUltra::~vncEncodeUltra()";
constexpr size_t PixelBufferSpare = 1000;

} // namespace

vncEncodeUltra::~vncEncodeUltra()
{
	vnclog.Print(9, "%s: Ultra  encoder stats: rawdata=%d  protocol=%d compressed=%d transmitted=%d\n",
		DestructorSignature, int(rawDataBytes), int(protocolBytes), int(compressedBytes), int(transmittedBytes));
	if (rawDataBytes != 0) {
		vnclog.Print(9, "%s: Ultra  encoder efficiency: %.3f%%\n", DestructorSignature,
			double((int64_t(rawDataBytes) - int64_t(transmittedBytes)) * 100) / double(rawDataBytes));
	}
}

void vncEncodeUltra::ResetStatistics()
{
	vncEncoder::ResetStatistics();
}

uint64_t vncEncodeUltra::OutputBufferSize(uint32_t w, uint32_t h)
{
	const uint64_t r = uint64_t(w) * h * (remoteFormat.bitsPerPixel / 8) + RectHeaderSize;
	return r + r / 64 + 35;
}

int vncEncodeUltra::rowsPerPiece(int w)
{
	return w <= 0 ? 1 : std::max(2 * w, MaximumPiecePixels) / w;
}

uint32_t vncEncodeUltra::CodedRectCount(const rfb::Rect& rect)
{
	if (lastRectEnabled) {
		return 0;
	}
	const int w = rect.width();
	const int h = rect.height();
	if (w <= 0 || h <= 0) {
		return 0;
	}
	const int rows = rowsPerPiece(w);
	return uint32_t((h + rows - 1) / rows);
}

void vncEncodeUltra::FinishUpdate(VSocketQueue*)
{
	// SendUltrarects: nothing is ever queued here
}

uint32_t vncEncodeUltra::EncodeRectToSocket(const uint8_t* source, VSocketQueue* socket, uint8_t* dest,
	uint64_t destSize, const rfb::Rect& rect)
{
	const int w = rect.width();
	const int h = rect.height();
	if (failed || w <= 0 || h <= 0) {
		return 0;
	}
	const int rows = rowsPerPiece(w);
	for (int y = rect.top; y < rect.bottom; y += rows) {
		const rfb::Rect piece(rect.left, y, rect.right, std::min(rect.bottom, y + rows));
		const uint32_t n = EncodePiece(source, dest, destSize, piece);
		transmittedBytes += n;
		if (piece.bottom == rect.bottom) {
			return n;
		}
		if (n > 0 && !sendQueued(socket, dest, n)) {
			return 0;
		}
	}
	return 0;
}

uint32_t vncEncodeUltra::EncodePiece(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	if (!isInsideScreen(rect, EncodeRectSignature)) {
		return 0;
	}
	const uint64_t raw = uint64_t(rect.area()) * clientBytesPerPixel();
	if (!fitsDestination(RectHeaderSize + raw, destSize, rect, EncodeRectSignature)) {
		return 0;
	}
	rawDataBytes += uint32_t(raw);
	protocolBytes += RectHeaderSize;
	if (rect.area() * translateFormat.bitsPerPixel < MinimumCompressBits) {
		return encodeRaw(source, dest, rect);
	}
	if (pixelBuffer.size() < raw) {
		pixelBuffer.assign(size_t(raw) + PixelBufferSpare, 0);
	}
	Translate(source, pixelBuffer.data(), rect);
	// LZO takes no limit: its worst case must fit behind the prefix, else the piece goes out Raw
	if (PrefixSize + vncLzoCompressor::worstCase(raw) > destSize) {
		return encodeRaw(source, dest, rect);
	}
	const uint32_t n = lzo.compress(pixelBuffer.data(), uint32_t(raw), dest + PrefixSize);
	if (n == 0 || n > raw) {
		return encodeRaw(source, dest, rect);
	}
	writeRectHeader(dest, rect, EncodingUltra);
	write32(dest + RectHeaderSize, n);
	protocolBytes += RectHeaderSize;
	compressedBytes += n + 4;
	return n + PrefixSize;
}
