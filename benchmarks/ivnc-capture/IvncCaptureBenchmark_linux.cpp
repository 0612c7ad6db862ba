// The change comparison natively, on screens held in memory, against a plain memcmp of the whole image.
// Usage: talvo-ivnc-capture-benchmark
#include "CaptureMeasure.h"
#include "vncBufferDesktop.h"

#include <cstring>
#include <ctime>
#include <vector>

double CaptureMeasure::cpuSeconds()
{
	timespec now {};
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

namespace {

class MemoryDesktop : public vncBufferDesktop
{
public:
	MemoryDesktop(int width, int height)
	{
		info.framebufferWidth = uint16_t(width);
		info.framebufferHeight = uint16_t(height);
		info.format = { 32, 24, 0, 1, 255, 255, 255, 16, 8, 0, 0, 0 };
		pixels.resize(size_t(rfb::framebufferRowBytes(uint32_t(width), 32)) * size_t(height));
		for (size_t i = 0; i < pixels.size(); ++i) {
			pixels[i] = uint8_t(i * 2654435761u >> 24);
		}
	}
	void GetDisplayInfo(vncScreenInfo& out) override { out = info; }
	uint32_t ScreenBufferSize() override { return uint32_t(pixels.size()); }
	uint8_t* DibBits() override { return pixels.data(); }
	rfb::Rect GetScreenRect() override { return rfb::Rect(0, 0, info.framebufferWidth, info.framebufferHeight); }
	rfb::Rect ScreenRect() override { return GetScreenRect(); }
	rfb::Rect CursorRect() override { return rfb::Rect(); }
	bool UltraInUse() override { return false; }
	void CaptureScreen(const rfb::Rect&, uint8_t*, uint32_t, uint32_t) override {}
	void CaptureMouse(uint8_t*, uint32_t) override {}
	void RequestFullScreenUpdate() override {}
	void RedrawAllWindows() override {}

	vncScreenInfo info;
	std::vector<uint8_t> pixels;
};

} // namespace

int main()
{
	CaptureMeasure::header();
	for (const auto& size : { std::make_pair(1024, 768), std::make_pair(1920, 1080) }) {
		const std::string name = std::to_string(size.first) + "x" + std::to_string(size.second);
		MemoryDesktop desktop(size.first, size.second);
		vncBuffer buffer;
		buffer.SetDesktop(&desktop);
		const rfb::Rect screen(0, 0, size.first, size.second);
		{
			rfb::Region2D changed;
			rfb::Region2D cached;
			buffer.CheckRegion(changed, cached, rfb::Region2D(screen), true);
		}
		CaptureMeasure::checkRows(name, buffer, screen);
		std::vector<uint8_t> copy(desktop.pixels);
		volatile int sink = 0;
		CaptureMeasure::row(name, "memcmp of the whole image", [&]() {
			sink = sink + std::memcmp(copy.data(), desktop.pixels.data(), copy.size());
		});
	}
	return 0;
}
