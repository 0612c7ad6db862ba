// Paints the capture tests' scene in a borderless window at a known place, signals the named event given
// as its argument once the paint reached the screen, and runs until its window is closed or it is killed.
#include "IvncScene.h"

#include <windows.h>

#include <cstdio>

namespace {

HANDLE s_ready = nullptr;
uint32_t s_background = IvncScene::Background;

COLORREF colourRef(uint32_t rgb)
{
	return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void fill(HDC dc, int left, int top, int right, int bottom, uint32_t rgb)
{
	RECT area = { left, top, right, bottom };
	HBRUSH brush = CreateSolidBrush(colourRef(rgb));
	FillRect(dc, &area, brush);
	DeleteObject(brush);
}

void paint(HDC dc)
{
	using namespace IvncScene;
	fill(dc, 0, 0, Width, Height, s_background);
	for (int i = 0; i < 8; ++i) {
		fill(dc, i * BlockSize, 0, (i + 1) * BlockSize, BlockSize, BlockColours[i]);
	}
	for (int i = 0; i < RampSteps; ++i) {
		fill(dc, i * RampStepWidth, RampTop, (i + 1) * RampStepWidth, RampTop + RampHeight, rampColour(i));
	}
	fill(dc, 0, TextTop, Width, TextTop + TextHeight, TextBackground);
	SetBkColor(dc, colourRef(TextBackground));
	SetTextColor(dc, colourRef(TextColour));
	HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
	TextOutA(dc, 8, TextTop + 8, Text, int(sizeof(Text) - 1));
	TextOutA(dc, 8, TextTop + 40, Text, int(sizeof(Text) - 1));
	SelectObject(dc, font);
	GdiFlush();
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch (message) {
	case WM_PAINT: {
		PAINTSTRUCT ps;
		HDC dc = BeginPaint(window, &ps);
		paint(dc);
		EndPaint(window, &ps);
		if (s_ready != nullptr) {
			// the first paint is on the screen once the X server has it: a round trip through GDI
			HDC screen = GetDC(nullptr);
			GetPixel(screen, IvncScene::Left, IvncScene::Top);
			ReleaseDC(nullptr, screen);
			SetEvent(s_ready);
		}
		return 0;
	}
	case WM_ERASEBKGND:
		return 1;
	case IvncScene::SetBackgroundMessage:
		s_background = uint32_t(wParam);
		InvalidateRect(window, nullptr, FALSE);
		return 0;
	case WM_DESTROY:
		PostQuitMessage(0);
		return 0;
	default:
		return DefWindowProcA(window, message, wParam, lParam);
	}
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: ivnc-scene READY-EVENT-NAME\n");
		return 2;
	}
	s_ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
	if (s_ready == nullptr) {
		std::fprintf(stderr, "ivnc-scene: no event %s (error %lu)\n", argv[1], GetLastError());
		return 1;
	}
	WNDCLASSA windowClass {};
	windowClass.lpfnWndProc = windowProc;
	windowClass.hInstance = GetModuleHandleA(nullptr);
	windowClass.lpszClassName = "IvncScene";
	windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
	if (!RegisterClassA(&windowClass)) {
		std::fprintf(stderr, "ivnc-scene: RegisterClass failed (error %lu)\n", GetLastError());
		return 1;
	}
	HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "IvncScene", "scene", WS_POPUP | WS_VISIBLE,
		IvncScene::Left, IvncScene::Top, IvncScene::Width, IvncScene::Height, nullptr, nullptr,
		windowClass.hInstance, nullptr);
	if (window == nullptr) {
		std::fprintf(stderr, "ivnc-scene: CreateWindow failed (error %lu)\n", GetLastError());
		return 1;
	}
	UpdateWindow(window);
	MSG message;
	while (GetMessageA(&message, nullptr, 0, 0) > 0) {
		TranslateMessage(&message);
		DispatchMessageA(&message);
	}
	return 0;
}
