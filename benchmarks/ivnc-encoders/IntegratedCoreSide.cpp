#include "BenchmarkEncoders.h"

#include "IvncReferenceDecoder.h"
#include "VSocketQueue.h"
#include "vncEncodeCoRRE.h"
#include "vncEncodeHexT.h"
#include "vncEncodeMgr.h"
#include "vncEncodeRRE.h"
#include "vncEncodeTight.h"
#include "vncEncodeUltra.h"
#include "vncEncodeZlib.h"

#include <cmath>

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
	if (encoding == "Zlib") {
		return std::make_unique<vncEncodeZlib>();
	}
	if (encoding == "Tight") {
		return std::make_unique<vncEncodeTight>();
	}
	if (encoding == "Ultra") {
		return std::make_unique<vncEncodeUltra>();
	}
	return std::make_unique<vncEncoder>();
}

// the client socket's queue: what the encoders write themselves goes out in the same blocks
class QueueSocket : public VSocketQueue
{
public:
	QueueSocket(std::vector<uint8_t>& queue, int fd) : m_queue(queue), m_fd(fd) {}
	bool SendExactQueue(const char* buffer, unsigned int length) override;

	uint64_t bytes = 0;

private:
	std::vector<uint8_t>& m_queue;
	int m_fd;
};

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

bool QueueSocket::SendExactQueue(const char* buffer, unsigned int length)
{
	bytes += length;
	if (m_queue.size() + length > QueueBlockSize) {
		writeAll(m_fd, m_queue.data(), m_queue.size());
		m_queue.clear();
	}
	if (length > QueueBlockSize) {
		return writeAll(m_fd, reinterpret_cast<const uint8_t*>(buffer), length);
	}
	m_queue.insert(m_queue.end(), buffer, buffer + length);
	return true;
}

} // namespace

BenchmarkResult encodeWithIntegratedCore(const std::string& encoding, const uint8_t* frame, int w, int h,
	const BenchmarkFormat& format, const std::vector<BenchmarkRect>& rects, int writeFd, double minimumSeconds)
{
	auto encoder = makeEncoder(encoding);
	encoder->SetScreenFormat(LocalFormat, w, h);
	encoder->SetClientFormat(toPixelFormat(format));
	encoder->SetCompressionLevel(6);
	const uint64_t size = encoder->OutputBufferSize(uint32_t(w), uint32_t(h));
	const bool split = encoding == "Tight";
	const bool toSocket = encoding == "Ultra";
	std::vector<uint8_t> buffer(size);

	// queued as a client socket queues, and sent in blocks as LibVNCServer's update buffer is
	std::vector<uint8_t> queue;
	queue.reserve(QueueBlockSize * 2);
	QueueSocket socket(queue, writeFd);
	BenchmarkResult result;
	const double start = now();
	do {
		for (const auto& r : rects) {
			const rfb::Rect rect(r.x, r.y, r.x + r.w, r.y + r.h);
			uint32_t n = 0;
			const uint64_t queuedBefore = socket.bytes;
			if (split) {
				encoder->CodedRectCountByValue(rect);
				n = encoder->EncodeRectSplit(frame, &socket, buffer.data(), size, rect);
			} else if (toSocket) {
				encoder->CodedRectCount(rect);
				n = encoder->EncodeRectToSocket(frame, &socket, buffer.data(), size, rect);
			} else {
				encoder->CodedRectCount(rect);
				n = encoder->EncodeRectQueued(frame, &socket, buffer.data(), size, rect, false);
			}
			// with what the encoder queued itself
			result.outputBytes += n + (socket.bytes - queuedBefore);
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

JpegResult tightJpegWithIntegratedCore(const uint8_t* frame, int w, int h, int quality)
{
	vncEncodeTight encoder;
	encoder.SetScreenFormat(LocalFormat, w, h);
	const rfbPixelFormat client = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
	encoder.SetClientFormat(client);
	encoder.SetCompressionLevel(6);
	encoder.SetImageQuality(quality);
	encoder.SetFineImageQuality(vncEncodeMgr::FineQualityTable[quality]);
	encoder.SetSubsampling(vncEncodeMgr::SubsamplingTable[quality]);
	const uint64_t size = encoder.OutputBufferSize(uint32_t(w), uint32_t(h));
	std::vector<uint8_t> buffer(size);
	std::vector<uint8_t> stream;
	class Recorder : public VSocketQueue
	{
	public:
		explicit Recorder(std::vector<uint8_t>& out) : m_out(out) {}
		bool SendExactQueue(const char* data, unsigned int length) override
		{
			m_out.insert(m_out.end(), data, data + length);
			return true;
		}

	private:
		std::vector<uint8_t>& m_out;
	} recorder(stream);
	const rfb::Rect rect(0, 0, w, h);
	const double start = now();
	const uint32_t n = encoder.EncodeRectSplit(frame, &recorder, buffer.data(), size, rect);
	JpegResult result;
	result.seconds = now() - start;
	stream.insert(stream.end(), buffer.data(), buffer.data() + n);
	result.bytes = stream.size();

	IvncReferenceDecoder decoder(w, h, client);
	if (!decoder.decode(stream.data(), stream.size(), encoder.CodedRectCountByValue(rect))) {
		return result;
	}
	double squares = 0;
	for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) {
		if (i % 4 == 3) {
			continue;
		}
		const double d = double(decoder.frame()[i]) - double(frame[i]);
		squares += d * d;
	}
	const double mse = squares / (double(w) * h * 3);
	result.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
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
