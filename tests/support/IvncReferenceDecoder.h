// A decoder of the rectangles the integrated VNC server's encoders write, for what LibVNCClient cannot
// decode (ZlibHex, Ultra2) and for the tests that run where it is not at hand (Wine, the fuzz target):
// Raw, RRE, CoRRE, Hextile, Zlib, ZlibHex, Tight (fill, palette, full colour, JPEG, the no-zlib forms), Ultra and
// Ultra2, and the LastRect mark. It keeps the inflate streams of a connection and checks every length.
#pragma once

#include "PixelFormat.h"

// jpeglib.h needs FILE declared before it
#include <cstdio>
#include <functional>

#include <jpeglib.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class IvncReferenceDecoder
{
public:
	static constexpr uint32_t LastRectMode = 0xffff;

	IvncReferenceDecoder(int width, int height, const rfbPixelFormat& format);
	~IvncReferenceDecoder();
	IvncReferenceDecoder(const IvncReferenceDecoder&) = delete;
	IvncReferenceDecoder& operator=(const IvncReferenceDecoder&) = delete;

	// Decodes count rectangles (or, with LastRectMode, rectangles up to the LastRect mark) from the bytes;
	// false with error() telling what was wrong. consumed() tells how many bytes were taken.
	bool decode(const uint8_t* data, size_t length, uint32_t count);

	// appends bytes that arrived to the buffer; false when no more come
	using Source = std::function<bool(std::vector<uint8_t>& buffer)>;

	// as decode, with the bytes read from the source as they are needed (a socket)
	bool decodeFrom(const Source& source, uint32_t count);

	size_t consumed() const { return m_at; }
	const std::string& error() const { return m_error; }
	const std::vector<uint8_t>& frame() const { return m_frame; }
	uint32_t pixel(int x, int y) const;

	std::map<int32_t, int> encodings;
	std::vector<int> tightControls;
	int jpegImages = 0;

private:
	struct Stream
	{
		z_stream z;
		bool open = false;
	};

	static uint32_t read32(const uint8_t* p)
	{
		return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
	}

	bool fail(const std::string& message);

	// more bytes from the source while the stream's own bytes are being read
	void need(size_t n);

	bool read(void* out, size_t n);

	const uint8_t* take(size_t n);

	// inflates all of input; out must take exactly expected bytes, or any amount up to its size when
	// expected is 0
	bool inflateInto(int index, const uint8_t* input, size_t inputLength, uint8_t* out, size_t outSize, size_t expected,
		size_t* produced = nullptr);

	void put(int x, int y, uint32_t value)
	{
		std::memcpy(m_frame.data() + (size_t(y) * size_t(m_width) + size_t(x)) * m_bytes, &value, m_bytes);
	}

	void putRows(int x, int y, int w, int h, const uint8_t* pixels);

	uint32_t load(const uint8_t* p) const;

	// a client pixel (in its byte order) of 8-bit channels
	uint32_t fromRgb(uint32_t r, uint32_t g, uint32_t b) const;

	bool decodeRect(int x, int y, int w, int h, int32_t encoding);

	bool decodeRre(int x, int y, int w, int h, bool compact);

	bool decodeHextile(int x, int y, int w, int h, bool zlib);

	bool readCompactLength(uint32_t& length);

	bool packed() const;

	bool readTightPixel(uint32_t& value);

	bool decodeTight(int x, int y, int w, int h);

	struct JpegError
	{
		jpeg_error_mgr manager;
		std::jmp_buf returnPoint;
	};

	static void jpegErrorExit(j_common_ptr cinfo)
	{
		std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->returnPoint, 1);
	}

	bool decodeJpeg(int x, int y, int w, int h, const uint8_t* p, uint32_t length);

public:
	// the last JPEG's luminance sampling factors as 10 x horizontal + vertical, and its colour space
	int lumaSampling = 0;
	bool greyscale = false;

private:
	int m_width;
	int m_height;
	rfbPixelFormat m_format;
	size_t m_bytes;
	std::vector<uint8_t> m_frame;
	// Zlib; ZlibHex raw and Hextile; Tight 0 to 3
	Stream m_streams[7];
	const uint8_t* m_data = nullptr;
	size_t m_length = 0;
	std::vector<uint8_t> m_stream;
	Source m_source;
	bool m_streaming = false;
	size_t m_at = 0;
	std::string m_error;
};
