#include "BenchmarkEncoders.h"

#include "vncEncodeCoRRE.h"
#include "vncEncodeHexT.h"
#include "vncEncodeRRE.h"

#include <unistd.h>

#include <chrono>
#include <memory>

namespace {

constexpr size_t QueueBlockSize = 30000;
constexpr rfbPixelFormat LocalFormat = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };

rfbPixelFormat toPixelFormat(const BenchmarkFormat& f)
{
	return { uint8_t(f.bitsPerPixel), uint8_t(f.depth), 0, 1, uint16_t(f.redMax), uint16_t(f.greenMax),
		uint16_t(f.blueMax), uint8_t(f.redShift), uint8_t(f.greenShift), uint8_t(f.blueShift), 0, 0 };
}

std::unique_ptr<vncEncoder> makeEncoder(const std::string& encoding)
{
	if (encoding == "RRE") {
		return std::make_unique<vncEncodeRRE>();
	}
	if (encoding == "CoRRE") {
		return std::make_unique<vncEncodeCoRRE>();
	}
	if (encoding == "Hextile") {
		return std::make_unique<vncEncodeHexT>();
	}
	return std::make_unique<vncEncoder>();
}

double now()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool writeAll(int fd, const uint8_t* data, size_t length)
{
	while (length > 0) {
		const ssize_t n = ::write(fd, data, length);
		if (n <= 0) {
			return false;
		}
		data += n;
		length -= size_t(n);
	}
	return true;
}

} // namespace

BenchmarkResult encodeWithIntegratedCore(const std::string& encoding, const uint8_t* frame, int w, int h,
	const BenchmarkFormat& format, const std::vector<BenchmarkRect>& rects, int writeFd, double minimumSeconds)
{
	auto encoder = makeEncoder(encoding);
	encoder->SetScreenFormat(LocalFormat, w, h);
	encoder->SetClientFormat(toPixelFormat(format));
	const uint64_t size = encoder->OutputBufferSize(uint32_t(w), uint32_t(h));
	std::vector<uint8_t> buffer(size);

	// queued as a client socket queues, and sent in blocks as LibVNCServer's update buffer is
	std::vector<uint8_t> queue;
	queue.reserve(QueueBlockSize * 2);
	BenchmarkResult result;
	const double start = now();
	do {
		for (const auto& r : rects) {
			const rfb::Rect rect(r.x, r.y, r.x + r.w, r.y + r.h);
			encoder->CodedRectCount(rect);
			const uint32_t n = encoder->EncodeRect(frame, buffer.data(), size, rect);
			result.outputBytes += n;
			if (queue.size() + n > QueueBlockSize) {
				writeAll(writeFd, queue.data(), queue.size());
				queue.clear();
			}
			if (n > QueueBlockSize) {
				writeAll(writeFd, buffer.data(), n);
			} else {
				queue.insert(queue.end(), buffer.data(), buffer.data() + n);
			}
		}
		writeAll(writeFd, queue.data(), queue.size());
		queue.clear();
		++result.repetitions;
		result.seconds = now() - start;
	} while (result.seconds < minimumSeconds || result.repetitions < 3);
	return result;
}

double translateWithIntegratedCore(const uint8_t* frame, int w, int h, const BenchmarkFormat& format, double minimumSeconds)
{
	vncEncoder encoder;
	encoder.SetScreenFormat(LocalFormat, w, h);
	encoder.SetClientFormat(toPixelFormat(format));
	std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(format.bitsPerPixel / 8));
	int repetitions = 0;
	const double start = now();
	double seconds = 0;
	do {
		encoder.Translate(frame, out.data(), rfb::Rect(0, 0, w, h));
		++repetitions;
		seconds = now() - start;
	} while (seconds < minimumSeconds || repetitions < 3);
	return double(w) * h * 4 * repetitions / seconds;
}
