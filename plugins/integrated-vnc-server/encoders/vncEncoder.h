// The base of every encoder and, by itself, the encoder of the RFB Raw encoding: the local and the
// client's pixel format with the translation between them, the client's colour map, the levels and
// flags the encoder manager hands on, and the cursor-shape records.
#pragma once

#include "PixelFormat.h"
#include "Rect.h"
#include "Translate.h"
#include "vncCursorImage.h"

#include <cstdint>

class VSocketQueue;
class vncCursorSource;

class vncEncoder
{
public:
	static constexpr int RectHeaderSize = 12;
	static constexpr int32_t EncodingRaw = 0;
	static constexpr int32_t EncodingXCursor = -240;
	static constexpr int32_t EncodingRichCursor = -239;

	vncEncoder();
	virtual ~vncEncoder();

	vncEncoder(const vncEncoder&) = delete;
	vncEncoder& operator=(const vncEncoder&) = delete;

	virtual void ResetStatistics();
	// the client buffer an encoded rectangle of up to width x height needs at most, in 64 bits
	virtual uint64_t OutputBufferSize(uint32_t width, uint32_t height);
	virtual uint32_t CodedRectCount(const rfb::Rect& rect);
	virtual uint32_t CodedRectCountByValue(rfb::Rect rect);
	virtual void Translate(const uint8_t* source, uint8_t* dest, const rfb::Rect& rect);
	// Encodes the rectangle (inside the screen) from the source buffer into dest, which holds destSize
	// bytes, and returns the bytes written; 0, with a critical line, for a rectangle outside the screen
	// or one whose worst case does not fit dest.
	virtual uint32_t EncodeRect(const uint8_t* source, uint8_t* dest, uint64_t destSize, const rfb::Rect& rect);
	virtual uint32_t EncodeRectQueued(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect, bool queue);
	virtual uint32_t EncodeRectToSocket(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect);
	virtual uint32_t EncodeRectSplit(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect);
	virtual void FinishUpdate(VSocketQueue* socket);
	// the encoders with compression streams take it on every selection; it changes no output
	virtual void SetCompressor(bool) {}

	bool SetScreenFormat(const rfbPixelFormat& format, int width, int height);
	bool SetClientFormat(const rfbPixelFormat& format);
	bool SetTranslateFunction();
	// count entries (at most 256) of the colour map a palette client needs; false when it needs none
	bool GetRemotePalette(rfb::PaletteEntry* entries, unsigned int count);

	void SetCompressionLevel(int level);
	void SetImageQuality(int level);
	void SetFineImageQuality(int value);
	void SetSubsampling(int level);
	void SetMonitorOffset(int x, int y);
	void EnableXCursor(bool enable) { xStyleCursor = enable; }
	void EnableRichCursor(bool enable) { fullColourCursor = enable; }
	void EnableLastRect(bool enable) { lastRectEnabled = enable; }
	void SelectCompressor(bool) {}

	// a rectangle could not be sent intact (a compression stream broke after taking input, or the socket
	// refused bytes): the client can no longer follow and the connection has to end
	bool HasFailed() const { return failed; }
	// the last rectangle was refused (outside the screen, too large for the buffer, no translation)
	bool WasRefused() const { return refused; }
	void ClearRefused() { refused = false; }
	bool IsLastRectEnabled() const { return lastRectEnabled; }
	bool IsXCursorEnabled() const { return xStyleCursor; }
	bool IsRichCursorEnabled() const { return fullColourCursor; }

	bool WantsCursorShapes() const { return xStyleCursor || fullColourCursor; }
	bool IsCursorShapeEnabled() const { return WantsCursorShapes(); }

	// queues the desktop's current cursor in the announced form; false when it cannot be read or sent
	bool SendCursorShape(VSocketQueue* socket, vncCursorSource* desktop);
	// the cursor described by image (steps after reading it from the system); cursor is handed to
	// the desktop to draw its pixels
	bool SendCursorImage(VSocketQueue* socket, const vncCursorImage& image, vncCursorSource* desktop, void* cursor);
	bool SendHiddenCursorShape(VSocketQueue* socket);

	// the system's mask bits packed to (w + 7) / 8 bytes per row and made RFB masks (see the .cpp)
	void ConvertCursorMask(uint8_t* mask, uint8_t* pixels, int w, int h, int maskRowBytes, bool colour) const;
	bool SendXStyleCursor(VSocketQueue* socket, const uint8_t* mask, int hx, int hy, int w, int h);
	bool SendFullColourCursor(VSocketQueue* socket, const uint8_t* mask, const uint8_t* pixels, int hx, int hy, int w,
		int h);

	const rfbPixelFormat& GetLocalFormat() const { return localFormat; }
	const rfbPixelFormat& GetRemoteFormat() const { return remoteFormat; }
	const rfbPixelFormat& GetTranslateFormat() const { return translateFormat; }
	rfbTranslateFnType GetTranslateFunction() const { return translateFunction; }
	int GetCompressionLevel() const { return compressionLevel; }
	int GetImageQuality() const { return imageQuality; }
	int GetFineImageQuality() const { return fineImageQuality; }
	int GetSubsampling() const { return subsampling; }

protected:
	// the rectangle lies inside the screen; else logs a critical line naming it
	bool isInsideScreen(const rfb::Rect& rect, const char* signature) const;
	// the worst case fits dest; else logs a critical line naming both sizes
	bool fitsDestination(uint64_t needed, uint64_t destSize, const rfb::Rect& rect, const char* signature) const;
	uint32_t clientBytesPerPixel() const { return translateFormat.bitsPerPixel / 8; }
	uint64_t rawSize(const rfb::Rect& rect) const;
	void writeRectHeader(uint8_t* dest, const rfb::Rect& rect, int32_t encoding) const;
	// the Raw encoding of a rectangle that was already checked
	uint32_t encodeRaw(const uint8_t* source, uint8_t* dest, const rfb::Rect& rect);
	// queues bytes on the socket; a refusal marks the encoder failed
	bool sendQueued(VSocketQueue* socket, const uint8_t* data, uint64_t length);
	// the rectangle clipped to the screen's left and top (the encoders of the split families take it so)
	static rfb::Rect clipLeftTop(const rfb::Rect& rect);

	rfbTranslateFnType translateFunction = rfbCopyTranslate;
	char* translateTable = nullptr;
	// the last choice of translation succeeded: translateFunction and translateTable fit translateFormat
	bool translateReady = true;
	rfb::PaletteEntry* remotePalette = nullptr;

	rfbPixelFormat localFormat {};
	rfbPixelFormat remoteFormat {};
	rfbPixelFormat translateFormat {};
	int bytesPerRow = 0;
	int width = 0;
	int height = 0;
	int monitorOffsetX = 0;
	int monitorOffsetY = 0;

	uint32_t rawDataBytes = 0;
	uint32_t protocolBytes = 0;
	uint32_t compressedBytes = 0;
	uint32_t transmittedBytes = 0;

	int compressionLevel = 6;
	int imageQuality = -1;
	int fineImageQuality = -1;
	int subsampling = 2;

	bool lastRectEnabled = false;
	bool xStyleCursor = false;
	bool fullColourCursor = false;
	bool failed = false;
	mutable bool refused = false;
};

// the big-endian RFB rectangle header
void vncWriteRectHeader(uint8_t* dest, int x, int y, int w, int h, int32_t encoding);
