// The integrated VNC server's Raw, RRE, CoRRE, Hextile, Zlib, Tight and Ultra encoders against
// LibVNCServer's on the same 1920x1080 frames in the same run: input MB/s (local pixels encoded per
// second) and output size against raw, per frame class and client format (compression level 6, no JPEG);
// Tight's JPEG bytes (and ours' PSNR) at quality levels 2, 5 and 8; and pixel translation against
// memcpy. Both sides write what they encode into a socket that a reader drains.
// Usage: talvo-ivnc-encoders-benchmark [seconds per measurement, default 0.5]
#include "BenchmarkEncoders.h"
#include "IvncTestFrames.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int SmallRectangles = 2000;

class Drain
{
public:
	Drain()
	{
		if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds) != 0) {
			std::perror("socketpair");
			std::exit(1);
		}
		m_thread = std::thread([this] {
			std::vector<char> buffer(1 << 20);
			for (;;) {
				const ssize_t n = ::read(m_fds[1], buffer.data(), buffer.size());
				if (n <= 0) {
					return;
				}
				m_total += uint64_t(n);
			}
		});
	}
	~Drain()
	{
		::shutdown(m_fds[0], SHUT_RDWR);
		::close(m_fds[0]);
		m_thread.join();
		::close(m_fds[1]);
	}

	int writeFd() const { return m_fds[0]; }

	// everything written so far, once the reader has taken it
	uint64_t drained()
	{
		uint64_t last = ~uint64_t(0);
		for (;;) {
			int queued = 0;
			::ioctl(m_fds[1], FIONREAD, &queued);
			const uint64_t total = m_total;
			if (queued == 0 && total == last) {
				return total;
			}
			last = total;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}

private:
	int m_fds[2];
	std::atomic<uint64_t> m_total { 0 };
	std::thread m_thread;
};

Drain* s_current = nullptr;

uint64_t drainedNow()
{
	return s_current->drained();
}

double megabytes(double bytes)
{
	return bytes / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
	const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
	const std::vector<BenchmarkFormat> formats = {
		{ "888", 32, 24, 255, 255, 255, 0, 8, 16 },
		{ "565", 16, 16, 31, 63, 31, 11, 5, 0 },
	};
	const std::vector<std::string> encoders = { "Raw", "RRE", "CoRRE", "Hextile", "Zlib", "Tight", "Ultra" };

	struct FrameClass
	{
		std::string name;
		IvncTestFrames::Frame frame;
		std::vector<BenchmarkRect> rects;
	};
	std::vector<FrameClass> classes;
	for (const auto& kind : IvncTestFrames::kinds()) {
		classes.push_back({ kind.toStdString(), IvncTestFrames::make(kind, Width, Height), { { 0, 0, Width, Height } } });
	}
	// many small rectangles of the desktop, as a busy screen changes
	{
		FrameClass small { "small rects", IvncTestFrames::make(QStringLiteral("gui"), Width, Height), {} };
		QRandomGenerator random(7);
		for (int i = 0; i < SmallRectangles; ++i) {
			const int w = 8 + int(random.bounded(33));
			const int h = 8 + int(random.bounded(25));
			small.rects.push_back({ int(random.bounded(Width - w)), int(random.bounded(Height - h)), w, h });
		}
		classes.push_back(std::move(small));
	}

	std::printf("ivnc-encoders: %dx%d frames, at least %.2f s per measurement, %u cores, load %s\n", Width, Height, seconds,
		std::thread::hardware_concurrency(), [] {
			static char load[64] = "?";
			if (FILE* f = std::fopen("/proc/loadavg", "r")) {
				if (!std::fgets(load, sizeof(load), f)) {
					std::strcpy(load, "?");
				}
				std::fclose(f);
				load[std::strcspn(load, "\n")] = 0;
			}
			return load;
		}());
	std::printf("%-13s %-6s %-8s %12s %10s %12s %10s\n", "class", "client", "encoder", "ours MB/s", "ours ratio",
		"libvnc MB/s", "libvnc ratio");
	for (auto& c : classes) {
		uint64_t inputBytes = 0;
		for (const auto& r : c.rects) {
			inputBytes += uint64_t(r.w) * uint64_t(r.h) * 4;
		}
		for (const auto& format : formats) {
			const double rawBytes = double(inputBytes) / 4 * (format.bitsPerPixel / 8);
			for (const auto& encoder : encoders) {
				BenchmarkResult ours;
				{
					Drain drain;
					s_current = &drain;
					ours = encodeWithIntegratedCore(encoder, c.frame.data(), Width, Height, format, c.rects, drain.writeFd(),
						seconds);
					drain.drained();
				}
				BenchmarkResult theirs;
				{
					Drain drain;
					s_current = &drain;
					theirs = encodeWithLibVncServer(encoder, const_cast<uint8_t*>(c.frame.data()), Width, Height, format, c.rects,
						drain.writeFd(), seconds, drainedNow);
				}
				std::printf("%-13s %-6s %-8s %12.1f %10.3f %12.1f %10.3f\n", c.name.c_str(), format.name.c_str(),
					encoder.c_str(), megabytes(double(inputBytes) * ours.repetitions) / ours.seconds,
					double(ours.outputBytes) / ours.repetitions / rawBytes,
					megabytes(double(inputBytes) * theirs.repetitions) / theirs.seconds,
					double(theirs.outputBytes) / theirs.repetitions / rawBytes);
				std::fflush(stdout);
			}
		}
	}

	// Tight with JPEG on the photograph and the desktop
	std::printf("\nTight with JPEG, whole 1920x1080 frame, 888 client\n");
	std::printf("%-8s %-8s %12s %10s %10s %12s %10s\n", "class", "quality", "ours bytes", "ours PSNR", "ours ms",
		"libvnc bytes", "libvnc ms");
	for (int index : { 0, 2 }) {
		auto& c = classes[size_t(index)];
		for (int quality : { 2, 5, 8 }) {
			const JpegResult ours = tightJpegWithIntegratedCore(c.frame.data(), Width, Height, quality);
			JpegResult theirs;
			{
				Drain drain;
				s_current = &drain;
				theirs = tightJpegWithLibVncServer(const_cast<uint8_t*>(c.frame.data()), Width, Height, quality,
					drain.writeFd(), drainedNow);
			}
			std::printf("%-8s %-8d %12llu %10.2f %10.1f %12llu %10.1f\n", c.name.c_str(), quality,
				static_cast<unsigned long long>(ours.bytes), ours.psnr, ours.seconds * 1000,
				static_cast<unsigned long long>(theirs.bytes), theirs.seconds * 1000);
			std::fflush(stdout);
		}
	}

	// translation of a whole frame against copying it
	const auto& photo = classes[2].frame;
	std::vector<uint8_t> copy(photo.bytes());
	int repetitions = 0;
	const auto start = std::chrono::steady_clock::now();
	double elapsed = 0;
	do {
		std::memcpy(copy.data(), photo.data(), photo.bytes());
		++repetitions;
		elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	} while (elapsed < seconds || repetitions < 3);
	std::printf("\ntranslation of a 1920x1080 frame (input MB/s)\n");
	std::printf("%-22s %10.1f\n", "memcpy", megabytes(double(photo.bytes()) * repetitions) / elapsed);
	const std::vector<BenchmarkFormat> translations = {
		{ "identical (copy)", 32, 24, 255, 255, 255, 16, 8, 0 },
		{ "888, other order", 32, 24, 255, 255, 255, 0, 8, 16 },
		{ "565", 16, 16, 31, 63, 31, 11, 5, 0 },
		{ "555", 16, 15, 31, 31, 31, 10, 5, 0 },
		{ "BGR233", 8, 8, 7, 7, 3, 0, 3, 6 },
	};
	for (const auto& format : translations) {
		std::printf("%-22s %10.1f\n", format.name.c_str(),
			megabytes(translateWithIntegratedCore(photo.data(), Width, Height, format, seconds)));
	}
	return 0;
}
