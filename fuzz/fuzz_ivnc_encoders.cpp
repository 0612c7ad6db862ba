// The integrated VNC server's encoders fed with what a client chooses: its pixel format, encoding,
// levels, qualities and LastRect, and rectangles and pixels of the screen. Every rectangle that is
// encoded must stay inside the client buffer (ASan watches it) and decode, with the reference decoder,
// to the translated source (JPEG aside); every refused one must leave nothing half sent.
#include "IvncMemoryBuffer.h"
#include "IvncReferenceDecoder.h"
#include "VSocketQueue.h"
#include "vncEncodeMgr.h"
#include "vncEncoder.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <cstring>

namespace {

constexpr rfbPixelFormat Local888 = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
constexpr rfbPixelFormat Local565 = { 16, 16, 0, 1, 31, 63, 31, 11, 5, 0, 0, 0 };
constexpr uint32_t Encodings[] = { 0, 2, 4, 5, 6, 7, 8, 9, 10, 16 };
constexpr size_t SettingsSize = 24;

class Recorder : public VSocketQueue
{
public:
	bool SendExactQueue(const char* buffer, unsigned int length) override
	{
		bytes.insert(bytes.end(), buffer, buffer + length);
		return true;
	}
	std::vector<uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool quiet = [] {
		QLoggingCategory::setFilterRules(QStringLiteral("UltraVNC=false"));
		return true;
	}();
	(void)quiet;
	if (size < SettingsSize) {
		return 0;
	}
	const uint32_t encoding = Encodings[data[0] % (sizeof(Encodings) / sizeof(Encodings[0]))];
	const int level = data[1] % 12;
	const int quality = int(data[2] % 11) - 1;
	const uint8_t flags = data[3];
	const int subsampling = data[4] % 7;
	uint8_t wireFormat[16];
	std::memcpy(wireFormat, data + 5, 16);
	const rfbPixelFormat client = rfb::readPixelFormat(wireFormat);
	const int width = 1 + data[21] % 96;
	const int height = 1 + data[22] % 96;
	const int rectCount = 1 + data[23] % 6;
	const rfbPixelFormat& local = (flags & 2) ? Local565 : Local888;
	data += SettingsSize;
	size -= SettingsSize;

	const size_t rectBytes = size_t(rectCount) * 4;
	if (size < rectBytes) {
		return 0;
	}
	const uint8_t* rects = data;
	const uint8_t* pixels = data + rectBytes;
	const size_t pixelBytes = size - rectBytes;

	IvncMemoryBuffer buffer(width, height, local);
	auto& screen = buffer.data();
	for (size_t i = 0; i < screen.size(); ++i) {
		// the input's pixels in runs, so that solid areas, palettes and noise all occur
		screen[i] = pixelBytes == 0 ? uint8_t(i) : pixels[(i / 7) % pixelBytes];
	}

	vncEncodeMgr manager;
	if (!manager.AttachBuffer(&buffer)) {
		std::abort();
	}
	manager.SetCompressionLevel(level);
	manager.SetImageQuality(quality);
	if (flags & 4) {
		manager.SetFineImageQuality(quality < 0 ? -1 : quality * 11);
	}
	manager.SetSubsampling(subsampling);
	manager.EnableLastRect(flags & 1);
	if (!manager.SetClientFormat(client)) {
		return 0;
	}
	if (!manager.SetEncoding(encoding, false)) {
		Recorder socket;
		if (manager.EncodeRect(rfb::Rect(0, 0, 1, 1), &socket) != 0 || !manager.LastEncodeFailed() || !socket.bytes.empty()) {
			std::abort();
		}
		return 0;
	}

	// what the decoded framebuffer must hold
	vncEncoder raw;
	raw.SetScreenFormat(local, width, height);
	if (!raw.SetClientFormat(client)) {
		return 0;
	}
	const rfbPixelFormat& wire = raw.GetTranslateFormat();
	std::vector<uint8_t> expected(size_t(width) * size_t(height) * (wire.bitsPerPixel / 8));
	raw.Translate(screen.data(), expected.data(), rfb::Rect(0, 0, width, height));

	IvncReferenceDecoder decoder(width, height, wire);
	std::vector<bool> covered(size_t(width) * size_t(height), false);
	for (int i = 0; i < rectCount; ++i) {
		const uint8_t* r = rects + i * 4;
		const int x = r[0] % (width + 4) - 2;
		const int y = r[1] % (height + 4) - 2;
		const rfb::Rect rect(x, y, x + 1 + r[2] % (width + 1), y + 1 + r[3] % (height + 1));
		Recorder socket;
		const uint32_t count = manager.CodedRectCount(rect);
		const uint32_t n = manager.EncodeRect(rect, &socket);
		if (manager.LastEncodeFailed()) {
			// a refused rectangle sends nothing
			if (n != 0 || !socket.bytes.empty() || rect.right <= width && rect.bottom <= height && rect.right > 0 && rect.bottom > 0) {
				std::abort();
			}
			continue;
		}
		if (n > manager.GetClientBufferSize()) {
			std::abort();
		}
		std::vector<uint8_t> stream = socket.bytes;
		stream.insert(stream.end(), manager.GetClientBuffer(), manager.GetClientBuffer() + n);
		if (count == 0) {
			uint8_t lastRect[12];
			vncWriteRectHeader(lastRect, 0, 0, 0, 0, -224);
			stream.insert(stream.end(), lastRect, lastRect + 12);
		}
		if (!decoder.decode(stream.data(), stream.size(), count == 0 ? IvncReferenceDecoder::LastRectMode : count) ||
			decoder.consumed() != stream.size()) {
			std::fprintf(stderr, "encoding %u, rectangle %d: %s\n", encoding, i, decoder.error().c_str());
			std::abort();
		}
		for (int py = std::max(y, 0); py < rect.bottom; ++py) {
			for (int px = std::max(x, 0); px < rect.right; ++px) {
				covered[size_t(py) * size_t(width) + size_t(px)] = true;
			}
		}
	}
	if (decoder.jpegImages > 0) {
		return 0;
	}
	const size_t bytes = wire.bitsPerPixel / 8;
	for (size_t i = 0; i < covered.size(); ++i) {
		if (covered[i] && std::memcmp(decoder.frame().data() + i * bytes, expected.data() + i * bytes, bytes) != 0) {
			std::fprintf(stderr, "encoding %u: pixel %zu differs\n", encoding, i);
			std::abort();
		}
	}
	return 0;
}
