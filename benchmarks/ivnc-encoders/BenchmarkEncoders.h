// The two sides of the encoder benchmark, each in a file of its own, as the integrated VNC server's
// headers and LibVNCServer's name the same RFB records: plain types between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BenchmarkRect
{
	int x, y, w, h;
};

struct BenchmarkFormat
{
	std::string name;
	int bitsPerPixel, depth;
	int redMax, greenMax, blueMax;
	int redShift, greenShift, blueShift;
};

struct BenchmarkResult
{
	double seconds = 0;
	uint64_t outputBytes = 0;
	int repetitions = 0;
};

// encodes the rectangles of the frame (32-bit local pixels, red << 16) again and again for at least
// minimumSeconds, writing every encoded byte into writeFd, which a reader drains
BenchmarkResult encodeWithIntegratedCore(const std::string& encoding, const uint8_t* frame, int w, int h,
	const BenchmarkFormat& format, const std::vector<BenchmarkRect>& rects, int writeFd, double minimumSeconds);
BenchmarkResult encodeWithLibVncServer(const std::string& encoding, uint8_t* frame, int w, int h,
	const BenchmarkFormat& format, const std::vector<BenchmarkRect>& rects, int writeFd, double minimumSeconds,
	uint64_t (*drained)());

// Tight with JPEG at a quality level 0..9 over the whole frame: bytes, and (ours) the PSNR of the image
// the reference decoder gets back
struct JpegResult
{
	uint64_t bytes = 0;
	double psnr = 0;
	double seconds = 0;
};
JpegResult tightJpegWithIntegratedCore(const uint8_t* frame, int w, int h, int quality);
JpegResult tightJpegWithLibVncServer(uint8_t* frame, int w, int h, int quality, int writeFd, uint64_t (*drained)());

// translation of the whole frame into the format, input bytes per second
double translateWithIntegratedCore(const uint8_t* frame, int w, int h, const BenchmarkFormat& format, double minimumSeconds);
