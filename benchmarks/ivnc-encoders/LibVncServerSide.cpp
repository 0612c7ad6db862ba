#include "BenchmarkEncoders.h"

#include <rfb/rfb.h>

#include <chrono>
#include <thread>

namespace {

double now()
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

BenchmarkResult encodeWithLibVncServer(const std::string& encoding, uint8_t* frame, int w, int h,
	const BenchmarkFormat& format, const std::vector<BenchmarkRect>& rects, int writeFd, double minimumSeconds,
	uint64_t (*drained)())
{
	rfbLogEnable(0);
	int argc = 0;
	rfbScreenInfoPtr screen = rfbGetScreen(&argc, nullptr, w, h, 8, 3, 4);
	screen->frameBuffer = reinterpret_cast<char*>(frame);
	screen->serverFormat.redShift = 16;
	screen->serverFormat.greenShift = 8;
	screen->serverFormat.blueShift = 0;
	rfbClientPtr client = rfbNewClient(screen, writeFd);
	client->format.bitsPerPixel = uint8_t(format.bitsPerPixel);
	client->format.depth = uint8_t(format.depth);
	client->format.trueColour = 1;
	client->format.bigEndian = 0;
	client->format.redMax = uint16_t(format.redMax);
	client->format.greenMax = uint16_t(format.greenMax);
	client->format.blueMax = uint16_t(format.blueMax);
	client->format.redShift = uint8_t(format.redShift);
	client->format.greenShift = uint8_t(format.greenShift);
	client->format.blueShift = uint8_t(format.blueShift);
	rfbSetTranslateFunction(client);
	client->zlibCompressLevel = 6;
	client->tightCompressLevel = 6;
	// no JPEG: its Tight takes JPEG whenever a fine quality is set
	client->tightQualityLevel = -1;
	client->turboQualityLevel = -1;

	auto send = [&](const BenchmarkRect& r) {
		if (encoding == "RRE") {
			rfbSendRectEncodingRRE(client, r.x, r.y, r.w, r.h);
		} else if (encoding == "CoRRE") {
			rfbSendRectEncodingCoRRE(client, r.x, r.y, r.w, r.h);
		} else if (encoding == "Hextile") {
			rfbSendRectEncodingHextile(client, r.x, r.y, r.w, r.h);
		} else if (encoding == "Zlib") {
			rfbSendRectEncodingZlib(client, r.x, r.y, r.w, r.h);
		} else if (encoding == "Tight") {
			rfbSendRectEncodingTight(client, r.x, r.y, r.w, r.h);
		} else if (encoding == "Ultra") {
			rfbSendRectEncodingUltra(client, r.x, r.y, r.w, r.h);
		} else {
			rfbSendRectEncodingRaw(client, r.x, r.y, r.w, r.h);
		}
	};

	// the protocol version it greets with is not counted
	rfbSendUpdateBuf(client);
	const uint64_t before = drained();
	BenchmarkResult result;
	const double start = now();
	do {
		for (const auto& r : rects) {
			send(r);
		}
		rfbSendUpdateBuf(client);
		++result.repetitions;
		result.seconds = now() - start;
	} while (result.seconds < minimumSeconds || result.repetitions < 3);
	result.outputBytes = drained() - before;

	// the socket belongs to the caller
	client->sock = -1;
	rfbClientConnectionGone(client);
	screen->frameBuffer = nullptr;
	rfbScreenCleanup(screen);
	return result;
}

JpegResult tightJpegWithLibVncServer(uint8_t* frame, int w, int h, int quality, int writeFd, uint64_t (*drained)())
{
	static const int fine[10] = { 15, 29, 41, 42, 62, 77, 79, 86, 92, 100 };
	static const int subsampling[10] = { 1, 1, 1, 2, 2, 2, 0, 0, 0, 0 };
	rfbLogEnable(0);
	int argc = 0;
	rfbScreenInfoPtr screen = rfbGetScreen(&argc, nullptr, w, h, 8, 3, 4);
	screen->frameBuffer = reinterpret_cast<char*>(frame);
	screen->serverFormat.redShift = 16;
	screen->serverFormat.greenShift = 8;
	screen->serverFormat.blueShift = 0;
	rfbClientPtr client = rfbNewClient(screen, writeFd);
	client->format = screen->serverFormat;
	rfbSetTranslateFunction(client);
	client->tightCompressLevel = 6;
	client->tightQualityLevel = quality;
	client->turboQualityLevel = fine[quality];
	// LibVNCServer numbers its subsampling 4:4:4, 4:2:0, 4:2:2, grey as the table's 0, 1, 2, 3
	client->turboSubsampLevel = subsampling[quality];
	rfbSendUpdateBuf(client);
	const uint64_t before = drained();
	JpegResult result;
	const double start = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	rfbSendRectEncodingTight(client, 0, 0, w, h);
	rfbSendUpdateBuf(client);
	result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() - start;
	result.bytes = drained() - before;
	client->sock = -1;
	rfbClientConnectionGone(client);
	screen->frameBuffer = nullptr;
	rfbScreenCleanup(screen);
	return result;
}
