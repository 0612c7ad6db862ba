// The Tight encoding with its TurboVNC extensions: rectangles cut into pieces of at most 65536 pixels,
// large one-colour areas found and sent as fills (when the client takes LastRect), and each piece sent as
// a fill, two colours, a palette, full colour or JPEG, through three deflate streams of the connection or,
// at compression level 0, without zlib. It writes every piece's header, and every piece but the last,
// to the client's socket itself.
#pragma once

#include "vncDeflateStream.h"
#include "vncEncoder.h"
#include "vncJpegCompressor.h"
#include "vncTightPalette.h"

#include <vector>

class vncEncodeTight : public vncEncoder
{
public:
	static constexpr int32_t EncodingTight = 7;
	static constexpr int MaximumPieceSize = 65536;
	static constexpr int MaximumPieceWidth = 2048;
	static constexpr int MinimumSolidArea = 2048;
	// larger rectangles are searched for one-colour areas when the client takes LastRect
	static constexpr int64_t SearchThreshold = 4095;
	static constexpr int HeaderBufferSize = 1044;

	enum Control : uint8_t {
		Fill = 0x80,
		Jpeg = 0x90,
		FullColour = 0x00,
		FullColourNoZlib = 0xA0,
		TwoColours = 0x50,
		Indexed = 0x60,
		PaletteNoZlib = 0xE0,
	};

	struct Parameters
	{
		int maximumPieceSize;
		int maximumPieceWidth;
		int minimumTwoColourSize;
		int indexedLevel;
		int twoColourLevel;
		int fullColourLevel;
		int paletteDivisor;
		int jpegPaletteLimit;
	};
	static const Parameters ParameterTable[4];
	static int parameterRowFor(int compressionLevel);

	vncEncodeTight();

	uint64_t OutputBufferSize(uint32_t width, uint32_t height) override;
	uint32_t CodedRectCountByValue(rfb::Rect rect) override;
	uint32_t EncodeRectSplit(const uint8_t* source, VSocketQueue* socket, uint8_t* dest, uint64_t destSize,
		const rfb::Rect& rect) override;
	void SetCompressor(bool flag) override;

	// what the last analysed piece held: 0 (too many), 1, 2 or the palette's size
	int colourCount() const { return m_colourCount; }
	bool packsTo24Bits() const { return m_packTo24Bits; }
	int parameterRow() const { return m_paramRow; }

private:
	uint32_t encodeArea(const rfb::Rect& rect);
	uint32_t splitAndEncode(const rfb::Rect& rect);
	// the piece's data size in dest after its header went out; 0 with failed set when the connection broke
	uint32_t encodeSubrect(const rfb::Rect& rect);
	bool sendBytes(const uint8_t* data, uint64_t length);

	bool isSolidTile(int x, int y, int w, int h, uint32_t& colour, bool expected) const;
	void findSolidArea(int x, int y, int w, int h, uint32_t colour, int& wBest, int& hBest) const;
	void growSolidArea(const rfb::Rect& rect, uint32_t colour, int& xBest, int& yBest, int& wBest, int& hBest) const;
	uint32_t localPixel(int x, int y) const;

	template<typename Pixel>
	void analyseColours(int pixelCount);
	// the client pixel bytes of a colour as they go out: 3 bytes when packed
	int writePixel(uint8_t* out, uint32_t colour) const;
	int tightPixelSize() const { return m_packTo24Bits ? 3 : int(clientBytesPerPixel()); }

	int encodeFill();
	int encodeTwoColours(int w, int h);
	int encodeIndexed(int w, int h);
	int encodeFullColour(int w, int h);
	int encodeJpeg(int w, int h);
	int compressOutput(int stream, uint32_t size, int level);
	void appendCompactLength(uint32_t length);
	void rgbOfClientPixel(uint32_t pixel, uint8_t* rgb) const;

	vncDeflateStream m_streams[3];
	uint8_t m_header[HeaderBufferSize];
	int m_headerLength = 0;
	std::vector<uint8_t> m_pixels;
	vncTightPalette m_palette;
	vncJpegCompressor m_jpeg;
	bool m_packTo24Bits = false;
	int m_paramRow = 0;
	int m_colourCount = 0;
	int m_colourLimit = 0;
	uint32_t m_background = 0;
	uint32_t m_foreground = 0;

	// the call in progress
	const uint8_t* m_source = nullptr;
	VSocketQueue* m_socket = nullptr;
	uint8_t* m_dest = nullptr;
};
