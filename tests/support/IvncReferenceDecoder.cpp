// The bodies of IvncReferenceDecoder.h, compiled once for every test that includes it.
#include "IvncReferenceDecoder.h"

IvncReferenceDecoder::IvncReferenceDecoder(int width, int height, const rfbPixelFormat& format) :
	m_width(width), m_height(height), m_format(format), m_bytes(format.bitsPerPixel / 8),
	m_frame(size_t(width) * size_t(height) * size_t(format.bitsPerPixel / 8), 0)
{
	for (auto& stream : m_streams) {
		std::memset(&stream.z, 0, sizeof(stream.z));
	}
}

IvncReferenceDecoder::~IvncReferenceDecoder()
{
	for (auto& stream : m_streams) {
		if (stream.open) {
			inflateEnd(&stream.z);
		}
	}
}

bool IvncReferenceDecoder::decode(const uint8_t* data, size_t length, uint32_t count)
{
	m_data = data;
	m_length = length;
	m_at = 0;
	m_error.clear();
	for (uint32_t i = 0; count == LastRectMode || i < count; ++i) {
		uint8_t header[12];
		if (!read(header, 12)) {
			return fail("rectangle header cut short");
		}
		const int x = (header[0] << 8) | header[1];
		const int y = (header[2] << 8) | header[3];
		const int w = (header[4] << 8) | header[5];
		const int h = (header[6] << 8) | header[7];
		const auto encoding = int32_t(read32(header + 8));
		++encodings[encoding];
		if (encoding == -224) {
			if (count != LastRectMode) {
				return fail("LastRect in an update of a known count");
			}
			return true;
		}
		if (x + w > m_width || y + h > m_height) {
			return fail("rectangle beyond the framebuffer");
		}
		if (!decodeRect(x, y, w, h, encoding)) {
			return false;
		}
	}
	return true;
}

bool IvncReferenceDecoder::decodeFrom(const Source& source, uint32_t count)
{
	m_stream.clear();
	m_source = source;
	m_streaming = true;
	const bool ok = decode(m_stream.data(), 0, count);
	m_streaming = false;
	m_source = nullptr;
	return ok;
}

uint32_t IvncReferenceDecoder::pixel(int x, int y) const
{
	uint32_t value = 0;
	std::memcpy(&value, m_frame.data() + (size_t(y) * size_t(m_width) + size_t(x)) * m_bytes, m_bytes);
	return value;
}

bool IvncReferenceDecoder::fail(const std::string& message)
{
	if (m_error.empty()) {
		m_error = message;
	}
	return false;
}

void IvncReferenceDecoder::need(size_t n)
{
	while (m_streaming && m_data == m_stream.data() && n > m_length - m_at && m_source && m_source(m_stream)) {
		m_data = m_stream.data();
		m_length = m_stream.size();
	}
}

bool IvncReferenceDecoder::read(void* out, size_t n)
{
	need(n);
	if (n > m_length - m_at) {
		return false;
	}
	std::memcpy(out, m_data + m_at, n);
	m_at += n;
	return true;
}

const uint8_t* IvncReferenceDecoder::take(size_t n)
{
	need(n);
	if (n > m_length - m_at) {
		return nullptr;
	}
	const uint8_t* p = m_data + m_at;
	m_at += n;
	return p;
}

bool IvncReferenceDecoder::inflateInto(int index, const uint8_t* input, size_t inputLength, uint8_t* out, size_t outSize, size_t expected,
	size_t* produced)
{
	auto& stream = m_streams[index];
	if (!stream.open) {
		if (inflateInit(&stream.z) != Z_OK) {
			return fail("inflateInit failed");
		}
		stream.open = true;
	}
	stream.z.next_in = const_cast<Bytef*>(input);
	stream.z.avail_in = uInt(inputLength);
	stream.z.next_out = out;
	stream.z.avail_out = uInt(outSize);
	const int result = inflate(&stream.z, Z_SYNC_FLUSH);
	if ((result != Z_OK && result != Z_BUF_ERROR) || stream.z.avail_in != 0) {
		return fail("inflate failed or left input");
	}
	const size_t n = outSize - stream.z.avail_out;
	if (expected != 0 && n != expected) {
		return fail("inflated " + std::to_string(n) + " bytes instead of " + std::to_string(expected));
	}
	if (produced != nullptr) {
		*produced = n;
	}
	return true;
}

void IvncReferenceDecoder::putRows(int x, int y, int w, int h, const uint8_t* pixels)
{
	for (int row = 0; row < h; ++row) {
		std::memcpy(m_frame.data() + (size_t(y + row) * size_t(m_width) + size_t(x)) * m_bytes,
			pixels + size_t(row) * size_t(w) * m_bytes, size_t(w) * m_bytes);
	}
}

uint32_t IvncReferenceDecoder::load(const uint8_t* p) const
{
	uint32_t value = 0;
	std::memcpy(&value, p, m_bytes);
	return value;
}

uint32_t IvncReferenceDecoder::fromRgb(uint32_t r, uint32_t g, uint32_t b) const
{
	auto scale = [](uint32_t c, uint32_t max) { return (c * max + 127) / 255; };
	uint32_t value = (scale(r, m_format.redMax) << m_format.redShift) |
					 (scale(g, m_format.greenMax) << m_format.greenShift) |
					 (scale(b, m_format.blueMax) << m_format.blueShift);
	if (m_format.bigEndian && m_bytes == 4) {
		value = (value >> 24) | ((value >> 8) & 0xff00) | ((value << 8) & 0xff0000) | (value << 24);
	} else if (m_format.bigEndian && m_bytes == 2) {
		value = ((value & 0xff) << 8) | ((value >> 8) & 0xff);
	}
	return value;
}

bool IvncReferenceDecoder::decodeRect(int x, int y, int w, int h, int32_t encoding)
{
	const size_t raw = size_t(w) * size_t(h) * m_bytes;
	switch (encoding) {
	case 0: {
		const uint8_t* p = take(raw);
		if (p == nullptr) {
			return fail("Raw data cut short");
		}
		putRows(x, y, w, h, p);
		return true;
	}
	case 2:
	case 4:
		return decodeRre(x, y, w, h, encoding == 4);
	case 5:
	case 8:
		return decodeHextile(x, y, w, h, encoding == 8);
	case 6:
	case 9: {
		uint8_t lengthBytes[4];
		if (!read(lengthBytes, 4)) {
			return fail("length cut short");
		}
		const uint32_t length = read32(lengthBytes);
		const uint8_t* p = take(length);
		if (p == nullptr) {
			return fail("compressed data cut short");
		}
		std::vector<uint8_t> pixels(raw + 1);
		if (encoding == 6) {
			if (!inflateInto(0, p, length, pixels.data(), raw, raw)) {
				return false;
			}
		} else {
			lzo_uint n = raw;
			if (lzo1x_decompress_safe(p, length, pixels.data(), &n, nullptr) != LZO_E_OK || n != raw) {
				return fail("LZO data does not give the rectangle's pixels");
			}
		}
		putRows(x, y, w, h, pixels.data());
		return true;
	}
	case 7:
		return decodeTight(x, y, w, h);
	case 10: {
		uint8_t lengthBytes[4];
		if (!read(lengthBytes, 4)) {
			return fail("length cut short");
		}
		const uint32_t length = read32(lengthBytes);
		const uint8_t* p = take(length);
		return p != nullptr ? decodeJpeg(x, y, w, h, p, length) : fail("JPEG data cut short");
	}
	default:
		return fail("encoding " + std::to_string(encoding) + " not known");
	}
}

bool IvncReferenceDecoder::decodeRre(int x, int y, int w, int h, bool compact)
{
	uint8_t countBytes[4];
	uint8_t b[4] = {};
	if (!read(countBytes, 4) || !read(b, m_bytes)) {
		return fail("RRE header cut short");
	}
	const uint32_t background = load(b);
	for (int py = y; py < y + h; ++py) {
		for (int px = x; px < x + w; ++px) {
			put(px, py, background);
		}
	}
	const uint32_t count = read32(countBytes);
	for (uint32_t i = 0; i < count; ++i) {
		uint8_t geometry[8];
		if (!read(b, m_bytes) || !read(geometry, compact ? 4 : 8)) {
			return fail("RRE sub-rectangle cut short");
		}
		int sx, sy, sw, sh;
		if (compact) {
			sx = geometry[0], sy = geometry[1], sw = geometry[2], sh = geometry[3];
		} else {
			sx = (geometry[0] << 8) | geometry[1], sy = (geometry[2] << 8) | geometry[3];
			sw = (geometry[4] << 8) | geometry[5], sh = (geometry[6] << 8) | geometry[7];
		}
		if (sx + sw > w || sy + sh > h) {
			return fail("RRE sub-rectangle beyond its rectangle");
		}
		const uint32_t colour = load(b);
		for (int py = 0; py < sh; ++py) {
			for (int px = 0; px < sw; ++px) {
				put(x + sx + px, y + sy + py, colour);
			}
		}
	}
	return true;
}

bool IvncReferenceDecoder::decodeHextile(int x, int y, int w, int h, bool zlib)
{
	uint32_t background = 0;
	uint32_t foreground = 0;
	for (int ty = y; ty < y + h; ty += 16) {
		for (int tx = x; tx < x + w; tx += 16) {
			const int tw = std::min(16, x + w - tx);
			const int th = std::min(16, y + h - ty);
			uint8_t sub;
			if (!read(&sub, 1)) {
				return fail("tile cut short");
			}
			const size_t tileBytes = size_t(tw) * size_t(th) * m_bytes;
			if (sub & 1) {
				const uint8_t* p = take(tileBytes);
				if (p == nullptr) {
					return fail("raw tile cut short");
				}
				putRows(tx, ty, tw, th, p);
				continue;
			}
			if (zlib && (sub & 0x20)) {
				uint8_t lengthBytes[2];
				if (!read(lengthBytes, 2)) {
					return fail("tile length cut short");
				}
				const size_t length = size_t((lengthBytes[0] << 8) | lengthBytes[1]);
				const uint8_t* p = take(length);
				std::vector<uint8_t> pixels(tileBytes);
				if (p == nullptr || !inflateInto(1, p, length, pixels.data(), tileBytes, tileBytes)) {
					return fail("zlib raw tile broken");
				}
				putRows(tx, ty, tw, th, pixels.data());
				continue;
			}
			// the tile's data from the stream, or inflated from its compressed form
			std::vector<uint8_t> inflated;
			const uint8_t* savedData = m_data;
			size_t savedLength = m_length;
			size_t savedAt = m_at;
			if (zlib && (sub & 0x40)) {
				uint8_t lengthBytes[2];
				if (!read(lengthBytes, 2)) {
					return fail("tile length cut short");
				}
				const size_t length = size_t((lengthBytes[0] << 8) | lengthBytes[1]);
				const uint8_t* p = take(length);
				inflated.resize(4224);
				size_t produced = 0;
				if (p == nullptr || !inflateInto(2, p, length, inflated.data(), inflated.size(), 0, &produced)) {
					return fail("zlib Hextile tile broken");
				}
				savedAt = m_at;
				m_data = inflated.data();
				m_length = produced;
				m_at = 0;
			}
			bool ok = true;
			if (sub & 2) {
				uint8_t b[4] = {};
				ok = ok && read(b, m_bytes);
				background = load(b);
			}
			if (sub & 4) {
				uint8_t b[4] = {};
				ok = ok && read(b, m_bytes);
				foreground = load(b);
			}
			if (ok) {
				for (int py = ty; py < ty + th; ++py) {
					for (int px = tx; px < tx + tw; ++px) {
						put(px, py, background);
					}
				}
			}
			if (ok && (sub & 8)) {
				uint8_t count = 0;
				ok = read(&count, 1);
				for (int i = 0; ok && i < count; ++i) {
					uint32_t colour = foreground;
					if (sub & 0x10) {
						uint8_t b[4] = {};
						ok = read(b, m_bytes);
						colour = load(b);
					}
					uint8_t geometry[2];
					ok = ok && read(geometry, 2);
					const int sx = geometry[0] >> 4, sy = geometry[0] & 15;
					const int sw = (geometry[1] >> 4) + 1, sh = (geometry[1] & 15) + 1;
					if (ok && (sx + sw > tw || sy + sh > th)) {
						ok = false;
					}
					for (int py = 0; ok && py < sh; ++py) {
						for (int px = 0; px < sw; ++px) {
							put(tx + sx + px, ty + sy + py, colour);
						}
					}
				}
			}
			const bool wholeInflated = inflated.empty() || m_at == m_length;
			if (!inflated.empty()) {
				m_data = savedData;
				m_length = savedLength;
				m_at = savedAt;
			}
			if (!ok || !wholeInflated) {
				return fail("Hextile tile data broken");
			}
		}
	}
	return true;
}

bool IvncReferenceDecoder::readCompactLength(uint32_t& length)
{
	uint8_t b;
	if (!read(&b, 1)) {
		return false;
	}
	length = b & 0x7f;
	if (b & 0x80) {
		if (!read(&b, 1)) {
			return false;
		}
		length |= uint32_t(b & 0x7f) << 7;
		if (b & 0x80) {
			if (!read(&b, 1)) {
				return false;
			}
			length |= uint32_t(b) << 14;
		}
	}
	return true;
}

bool IvncReferenceDecoder::packed() const
{
	return m_bytes == 4 && m_format.depth == 24 && m_format.redMax == 255 && m_format.greenMax == 255 &&
		   m_format.blueMax == 255;
}

bool IvncReferenceDecoder::readTightPixel(uint32_t& value)
{
	if (packed()) {
		uint8_t rgb[3];
		if (!read(rgb, 3)) {
			return false;
		}
		value = fromRgb(rgb[0], rgb[1], rgb[2]);
		return true;
	}
	uint8_t b[4] = {};
	if (!read(b, m_bytes)) {
		return false;
	}
	value = load(b);
	return true;
}

bool IvncReferenceDecoder::decodeTight(int x, int y, int w, int h)
{
	uint8_t control;
	if (!read(&control, 1)) {
		return fail("Tight control byte missing");
	}
	tightControls.push_back(control);
	for (int i = 0; i < 4; ++i) {
		if ((control & (1 << i)) && m_streams[3 + i].open) {
			inflateReset(&m_streams[3 + i].z);
		}
	}
	int type = control >> 4;
	if (type == 8) {
		uint32_t value;
		if (!readTightPixel(value)) {
			return fail("fill pixel cut short");
		}
		for (int py = y; py < y + h; ++py) {
			for (int px = x; px < x + w; ++px) {
				put(px, py, value);
			}
		}
		return true;
	}
	if (type == 9) {
		uint32_t length;
		if (!readCompactLength(length)) {
			return fail("JPEG length cut short");
		}
		const uint8_t* p = take(length);
		return p != nullptr ? decodeJpeg(x, y, w, h, p, length) : fail("JPEG data cut short");
	}
	bool noZlib = false;
	if ((type & 0x0a) == 0x0a) {
		noZlib = true;
		type &= ~0x0a;
	}
	if (type > 7) {
		return fail("Tight control byte " + std::to_string(control) + " not known");
	}
	const int stream = type & 3;
	std::vector<uint32_t> palette;
	if (type & 4) {
		uint8_t filter;
		if (!read(&filter, 1)) {
			return fail("filter cut short");
		}
		if (filter == 1) {
			uint8_t n;
			if (!read(&n, 1)) {
				return fail("palette size cut short");
			}
			palette.resize(size_t(n) + 1);
			for (auto& entry : palette) {
				if (!readTightPixel(entry)) {
					return fail("palette cut short");
				}
			}
		} else if (filter != 0) {
			return fail("filter " + std::to_string(filter) + " not known");
		}
	}
	const size_t pixelBytes = packed() ? 3 : m_bytes;
	size_t dataSize = size_t(w) * size_t(h) * pixelBytes;
	if (palette.size() == 2) {
		dataSize = size_t((w + 7) / 8) * size_t(h);
	} else if (!palette.empty()) {
		dataSize = size_t(w) * size_t(h);
	}
	std::vector<uint8_t> data(dataSize + 1);
	if (dataSize < 12) {
		if (!read(data.data(), dataSize)) {
			return fail("Tight data cut short");
		}
	} else {
		uint32_t length;
		if (!readCompactLength(length)) {
			return fail("Tight length cut short");
		}
		const uint8_t* p = take(length);
		if (p == nullptr) {
			return fail("Tight data cut short");
		}
		if (noZlib) {
			if (length != dataSize) {
				return fail("uncompressed Tight data of the wrong size");
			}
			std::memcpy(data.data(), p, length);
		} else if (!inflateInto(3 + stream, p, length, data.data(), dataSize, dataSize)) {
			return false;
		}
	}
	for (int py = 0; py < h; ++py) {
		for (int px = 0; px < w; ++px) {
			uint32_t value = 0;
			if (palette.size() == 2) {
				const uint8_t byte = data[size_t(py) * size_t((w + 7) / 8) + size_t(px / 8)];
				value = palette[(byte >> (7 - px % 8)) & 1];
			} else if (!palette.empty()) {
				const uint8_t index = data[size_t(py) * size_t(w) + size_t(px)];
				if (index >= palette.size()) {
					return fail("palette index beyond the palette");
				}
				value = palette[index];
			} else if (packed()) {
				const uint8_t* rgb = data.data() + (size_t(py) * size_t(w) + size_t(px)) * 3;
				value = fromRgb(rgb[0], rgb[1], rgb[2]);
			} else {
				value = load(data.data() + (size_t(py) * size_t(w) + size_t(px)) * m_bytes);
			}
			put(x + px, y + py, value);
		}
	}
	return true;
}

bool IvncReferenceDecoder::decodeJpeg(int x, int y, int w, int h, const uint8_t* p, uint32_t length)
{
	++jpegImages;
	jpeg_decompress_struct cinfo;
	JpegError error;
	cinfo.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = jpegErrorExit;
	std::vector<uint8_t> rgb(size_t(w) * 3);
	if (setjmp(error.returnPoint)) {
		jpeg_destroy_decompress(&cinfo);
		return fail("JPEG data broken");
	}
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, const_cast<unsigned char*>(p), length);
	jpeg_read_header(&cinfo, TRUE);
	lumaSampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
	greyscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);
	if (int(cinfo.output_width) != w || int(cinfo.output_height) != h) {
		jpeg_destroy_decompress(&cinfo);
		return fail("JPEG of another size");
	}
	while (cinfo.output_scanline < cinfo.output_height) {
		const int row = int(cinfo.output_scanline);
		JSAMPROW pointer = rgb.data();
		jpeg_read_scanlines(&cinfo, &pointer, 1);
		for (int px = 0; px < w; ++px) {
			put(x + px, y + row, fromRgb(rgb[size_t(px) * 3], rgb[size_t(px) * 3 + 1], rgb[size_t(px) * 3 + 2]));
		}
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	return true;
}
