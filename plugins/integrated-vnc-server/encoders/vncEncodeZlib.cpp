#include "vncEncodeZlib.h"

#include "BigEndian.h"
#include "VNCLog.h"

#include <algorithm>

namespace {

using rfb::write32;

constexpr char EncodeRectSignature[] = "UINT vncEncodeZlib::EncodeRect(BYTE*, BYTE*, const rfb::Rect&)";
constexpr char DestructorSignature[] = "virtual vncEncodeZlib::~vncEncodeZlib()";
// what the translated pixels may be given beyond the rectangle's size, so that it seldom grows
constexpr size_t PixelBufferSpare = 1000;

} // namespace

vncEncodeZlib::~vncEncodeZlib()
{
	vnclog.Print(9, "%s: Zlib Xor encoder stats: rawdata=%d  protocol=%d compressed=%d transmitted=%d\n",
		DestructorSignature, int(rawDataBytes), int(protocolBytes), int(compressedBytes), int(transmittedBytes));
	if (rawDataBytes != 0) {
		vnclog.Print(9, "%s: Zlib Xor encoder efficiency: %.3f%%\n", DestructorSignature,
			double((int64_t(rawDataBytes) - int64_t(transmittedBytes)) * 100) / double(rawDataBytes));
	}
}

void vncEncodeZlib::ResetStatistics()
{
	vncEncoder::ResetStatistics();
}

uint64_t vncEncodeZlib::OutputBufferSize(uint32_t w, uint32_t h)
{
	const uint64_t raw = uint64_t(w) * h * (remoteFormat.bitsPerPixel / 8);
	// the Raw fallback of a rectangle never needs more than its compressed worst case
	return PrefixSize + vncDeflateStream::outputBound(raw);
}

uint32_t vncEncodeZlib::CodedRectCount(const rfb::Rect&)
{
	return 1;
}

uint32_t vncEncodeZlib::EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	return EncodeRectQueued(source, nullptr, dest, destSize, rect, false);
}

uint32_t vncEncodeZlib::EncodeRectQueued(const uint8_t* source, VSocketQueue*, uint8_t* dest, uint64_t destSize,
	const rfb::Rect& rect, bool)
{
	const uint32_t n = EncodePiece(source, dest, destSize, rect);
	transmittedBytes += n;
	return n;
}

void vncEncodeZlib::FinishUpdate(VSocketQueue*)
{
}

void vncEncodeZlib::SetCompressor(bool flag)
{
	zlibStream.setBlockSize(flag);
	SelectCompressor(flag);
}

uint32_t vncEncodeZlib::EncodePiece(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect)
{
	if (!isInsideScreen(rect, EncodeRectSignature)) {
		return 0;
	}
	const uint64_t raw = uint64_t(rect.area()) * clientBytesPerPixel();
	if (raw < vncDeflateStream::minimumInputSize()) {
		if (!fitsDestination(RectHeaderSize + raw, destSize, rect, EncodeRectSignature)) {
			return 0;
		}
		rawDataBytes += uint32_t(raw);
		protocolBytes += RectHeaderSize;
		return encodeRaw(source, dest, rect);
	}
	const uint64_t room = vncDeflateStream::outputBound(raw);
	if (raw > UINT32_MAX || !fitsDestination(PrefixSize + room, destSize, rect, EncodeRectSignature)) {
		return 0;
	}

	writeRectHeader(dest, rect, EncodingZlib);
	rawDataBytes += uint32_t(raw);
	protocolBytes += RectHeaderSize;
	if (pixelBuffer.size() < raw) {
		pixelBuffer.assign(size_t(raw) + PixelBufferSpare, 0);
	}
	Translate(source, pixelBuffer.data(), rect);

	const uint32_t n = zlibStream.compress(compressionLevel, uint32_t(raw), uint32_t(std::min<uint64_t>(room, UINT32_MAX)),
		pixelBuffer.data(), dest + PrefixSize);
	if (n == 0) {
		if (zlibStream.isBroken()) {
			// the client's inflate stream cannot follow any more: nothing more may go out
			failed = true;
			vnclog.Print(4, "%s: the deflate stream failed after taking input; the connection cannot go on\n",
				EncodeRectSignature);
			return 0;
		}
		// the stream never started: this rectangle goes out Raw
		return encodeRaw(source, dest, rect);
	}
	write32(dest + RectHeaderSize, n);
	protocolBytes += RectHeaderSize;
	compressedBytes += n + 4;
	return n + PrefixSize;
}
