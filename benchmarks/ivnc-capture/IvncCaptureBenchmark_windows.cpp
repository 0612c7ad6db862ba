// The screen grab and change comparison on the real screen (under Wine on an X display), against a
// plain loop of BitBlt and GetDIBits of the whole screen in the same run.
// Usage: talvo-ivnc-capture-benchmark.exe
#include "CaptureMeasure.h"
#include "vncDesktop.h"

#include <cstring>
#include <vector>

double CaptureMeasure::cpuSeconds()
{
	FILETIME created;
	FILETIME exited;
	FILETIME kernel;
	FILETIME user;
	GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
	auto seconds = [](const FILETIME& time) {
		return double((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
	};
	return seconds(kernel) + seconds(user);
}

int main()
{
	vncDesktop desktop;
	if (desktop.InitBitmap() != 0 || !desktop.ThunkBitmapInfo() || desktop.EnableOptimisedBlits() != 0 ||
		desktop.SetPixFormat() != 0 || !desktop.SetPixShifts() || !desktop.SetPalette()) {
		std::fprintf(stderr, "ivnc-capture: the desktop's bitmap and format steps failed\n");
		return 1;
	}
	desktop.SelectBlitMode();
	vncBuffer& buffer = desktop.Buffer();
	if (!buffer.SetDesktop(&desktop)) {
		std::fprintf(stderr, "ivnc-capture: no framebuffer copies\n");
		return 1;
	}
	const vncScreenInfo& info = desktop.ScreenInfo();
	const rfb::Rect screen(0, 0, info.framebufferWidth, info.framebufferHeight);
	const std::string size = std::to_string(info.framebufferWidth) + "x" + std::to_string(info.framebufferHeight) +
							 "x" + std::to_string(info.format.bitsPerPixel);
	CaptureMeasure::header();
	auto grab = [&]() {
		rfb::Region2D region(screen);
		buffer.GrabRegion(region, false, true);
	};
	CaptureMeasure::row(size, "GrabRegion (DIB section)", grab);
	CaptureMeasure::checkRows(size, buffer, screen, "GrabRegion + ", grab);

	// the plain loop: a screen DC, a compatible bitmap, BitBlt and GetDIBits into memory
	HDC screenDC = GetDC(nullptr);
	HDC memory = CreateCompatibleDC(screenDC);
	HBITMAP bitmap = CreateCompatibleBitmap(screenDC, screen.right, screen.bottom);
	std::vector<uint8_t> pixels(desktop.ScreenBufferSize());
	struct
	{
		BITMAPINFO info;
		RGBQUAD more[255];
	} format {};
	std::memcpy(&format.info, &desktop.BitmapInfo(), sizeof(BITMAPINFOHEADER) + 3 * sizeof(RGBQUAD));
	CaptureMeasure::row(size, "plain BitBlt + GetDIBits", [&]() {
		HGDIOBJ previous = SelectObject(memory, bitmap);
		BitBlt(memory, 0, 0, screen.right, screen.bottom, screenDC, 0, 0, SRCCOPY);
		SelectObject(memory, previous);
		GetDIBits(memory, bitmap, 0, UINT(screen.bottom), pixels.data(), &format.info, DIB_RGB_COLORS);
	});
	DeleteObject(bitmap);
	DeleteDC(memory);
	ReleaseDC(nullptr, screenDC);
	return 0;
}
