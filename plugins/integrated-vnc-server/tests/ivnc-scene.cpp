// Paints the capture tests' scene in a borderless window at a known place, signals the named event given
// as its argument once the paint reached the screen, and runs until its window is closed or it is killed.
// With --steps instead of an event it takes scripted steps from standard input, one per line, and answers
// each with one line once its effect has reached the screen:
//   block INDEX RRGGBB   repaints one of the top row's blocks in the colour
//   move X Y             moves the window
//   scroll DY            scrolls the window's contents down by DY (up when negative)
//   cursor arrow|cross   the window's cursor, with the cursor moved over the window
//   park X Y             moves the cursor to the point
//   grab FILE            writes the whole screen as GDI reads it as a PPM file, with where the window and
//                        the cursor are
//   resize W H           changes the screen mode (inside a Wine virtual desktop: its size)
//   fill X Y W H RRGGBB  places the window over the screen rectangle and paints it in the colour, with
//                        lines of text 16 pixels high starting 16 pixels below each multiple of 32
//   inputs               how many letter key presses and left clicks the window received (the server
//                        presses Ctrl when its desktop starts)
//   quit
// and prints "input WM_LBUTTONDOWN X Y" (client point) and "input WM_CHAR CODE" as they arrive.
#include "IvncScene.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

HANDLE s_ready = nullptr;
uint32_t s_background = IvncScene::Background;
uint32_t s_blocks[8] = {};
int s_scroll = 0;
HWND s_window = nullptr;
// after a fill step the window shows the colour and lines of text
bool s_filled = false;
constexpr int FillTextBand = 16;
constexpr int FillTextWidth = 256;
uint32_t s_fill = 0;
int s_keys = 0;
int s_clicks = 0;

// the steps, run on the window's thread by a message the reader thread sends
constexpr UINT StepMessage = WM_APP + 7;
constexpr int MaxLine = 1024;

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
	if (s_filled) {
		// the colour with lines of text in the bands between multiples of 32 and 16 below them
		RECT client {};
		GetClientRect(s_window, &client);
		fill(dc, 0, 0, client.right, client.bottom, s_fill);
		SetBkColor(dc, colourRef(s_fill));
		SetTextColor(dc, colourRef(s_fill ^ 0xFFFFFF));
		HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
		for (int y = FillTextBand; y + FillTextBand <= client.bottom; y += 2 * FillTextBand) {
			for (int x = 0; x < client.right; x += FillTextWidth) {
				TextOutA(dc, x, y, Text, int(sizeof(Text) - 1));
			}
		}
		SelectObject(dc, font);
		GdiFlush();
		return;
	}
	fill(dc, 0, 0, Width, Height, s_background);
	// the contents move with the scroll offset; what scrolls in from outside is background
	const int dy = s_scroll;
	for (int i = 0; i < 8; ++i) {
		fill(dc, i * BlockSize, dy, (i + 1) * BlockSize, BlockSize + dy, s_blocks[i]);
	}
	for (int i = 0; i < RampSteps; ++i) {
		fill(dc, i * RampStepWidth, RampTop + dy, (i + 1) * RampStepWidth, RampTop + RampHeight + dy, rampColour(i));
	}
	fill(dc, 0, TextTop + dy, Width, TextTop + TextHeight + dy, TextBackground);
	SetBkColor(dc, colourRef(TextBackground));
	SetTextColor(dc, colourRef(TextColour));
	HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
	TextOutA(dc, 8, TextTop + 8 + dy, Text, int(sizeof(Text) - 1));
	TextOutA(dc, 8, TextTop + 40 + dy, Text, int(sizeof(Text) - 1));
	SelectObject(dc, font);
	GdiFlush();
}

// the paint is on the screen once the X server has it: a round trip through GDI
void settle()
{
	GdiFlush();
	HDC screen = GetDC(nullptr);
	GetPixel(screen, 0, 0);
	ReleaseDC(nullptr, screen);
}

bool grabScreen(const char* path)
{
	const int width = GetSystemMetrics(SM_CXSCREEN);
	const int height = GetSystemMetrics(SM_CYSCREEN);
	HDC screen = GetDC(nullptr);
	HDC memory = CreateCompatibleDC(screen);
	BITMAPINFO info {};
	info.bmiHeader.biSize = sizeof(info.bmiHeader);
	info.bmiHeader.biWidth = width;
	info.bmiHeader.biHeight = -height;
	info.bmiHeader.biPlanes = 1;
	info.bmiHeader.biBitCount = 32;
	info.bmiHeader.biCompression = BI_RGB;
	void* bits = nullptr;
	HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
	bool grabbed = false;
	if (bitmap != nullptr) {
		HGDIOBJ old = SelectObject(memory, bitmap);
		grabbed = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
		GdiFlush();
		SelectObject(memory, old);
	}
	bool written = false;
	const std::string temporary = std::string(path) + ".part";
	if (grabbed) {
		if (FILE* file = std::fopen(temporary.c_str(), "wb")) {
			std::fprintf(file, "P6\n%d %d\n255\n", width, height);
			std::vector<unsigned char> row(size_t(width) * 3);
			const auto* pixels = static_cast<const uint32_t*>(bits);
			written = true;
			for (int y = 0; y < height && written; ++y) {
				for (int x = 0; x < width; ++x) {
					const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
					row[size_t(x) * 3] = (unsigned char)(p >> 16);
					row[size_t(x) * 3 + 1] = (unsigned char)(p >> 8);
					row[size_t(x) * 3 + 2] = (unsigned char)p;
				}
				written = std::fwrite(row.data(), 1, row.size(), file) == row.size();
			}
			written = std::fclose(file) == 0 && written;
			written = written && MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING) != FALSE;
		}
	}
	if (bitmap != nullptr) {
		DeleteObject(bitmap);
	}
	DeleteDC(memory);
	ReleaseDC(nullptr, screen);
	return written;
}

// one scripted step on the window's thread; the answer line goes to standard output
void runStep(HWND window, const char* line)
{
	char word[32] = {};
	char text[MaxLine] = {};
	int a = 0;
	int b = 0;
	int c = 0;
	int d = 0;
	unsigned colour = 0;
	RECT place {};
	GetWindowRect(window, &place);
	if (std::sscanf(line, "block %d %x", &a, &colour) == 2 && a >= 0 && a < 8) {
		s_blocks[a] = colour;
		RECT area = { a * IvncScene::BlockSize, s_scroll, (a + 1) * IvncScene::BlockSize, IvncScene::BlockSize + s_scroll };
		InvalidateRect(window, &area, FALSE);
		UpdateWindow(window);
		settle();
		std::printf("done block %d %06x\n", a, colour);
	} else if (std::sscanf(line, "move %d %d", &a, &b) == 2) {
		SetWindowPos(window, HWND_TOPMOST, a, b, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
		UpdateWindow(window);
		settle();
		GetWindowRect(window, &place);
		std::printf("done move %ld %ld\n", place.left, place.top);
	} else if (std::sscanf(line, "scroll %d", &a) == 1) {
		s_scroll += a;
		ScrollWindowEx(window, 0, a, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
		UpdateWindow(window);
		settle();
		std::printf("done scroll %d\n", s_scroll);
	} else if (std::sscanf(line, "cursor %31s", word) == 1) {
		HCURSOR cursor = LoadCursor(nullptr, std::strcmp(word, "cross") == 0 ? IDC_CROSS : IDC_ARROW);
		SetClassLongPtrA(window, GCLP_HCURSOR, LONG_PTR(cursor));
		// the shape first: without hook libraries the capture side looks at the shape when the cursor moves
		SetCursor(cursor);
		SetCursorPos(place.left + IvncScene::Width / 2, place.top + IvncScene::TextTop + IvncScene::TextHeight + 20);
		settle();
		CURSORINFO shown {};
		shown.cbSize = sizeof(shown);
		const bool read = GetCursorInfo(&shown) != FALSE;
		// whether the system reports the shape (to other processes too) and the window is in front
		std::printf("done cursor %s shown %d foreground %d\n", word, read && shown.hCursor == cursor ? 1 : 0,
			GetForegroundWindow() == window ? 1 : 0);
	} else if (std::sscanf(line, "park %d %d", &a, &b) == 2) {
		SetCursorPos(a, b);
		POINT at {};
		GetCursorPos(&at);
		std::printf("done park %ld %ld\n", at.x, at.y);
	} else if (std::sscanf(line, "grab %1023s", text) == 1) {
		settle();
		POINT at {};
		GetCursorPos(&at);
		const bool written = grabScreen(text);
		std::printf("grabbed %s %s %d %d window %ld %ld cursor %ld %ld\n", text, written ? "written" : "failed",
			GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), place.left, place.top, at.x, at.y);
	} else if (std::sscanf(line, "fill %d %d %d %d %x", &a, &b, &c, &d, &colour) == 5) {
		s_filled = true;
		s_fill = colour;
		SetWindowPos(window, HWND_TOPMOST, a, b, c, d, SWP_NOACTIVATE);
		InvalidateRect(window, nullptr, FALSE);
		UpdateWindow(window);
		settle();
		std::printf("done fill %d %d %d %d %06x\n", a, b, c, d, colour);
	} else if (std::sscanf(line, "resize %d %d", &a, &b) == 2) {
		DEVMODEA mode {};
		mode.dmSize = sizeof(mode);
		mode.dmPelsWidth = DWORD(a);
		mode.dmPelsHeight = DWORD(b);
		mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
		const LONG result = ChangeDisplaySettingsA(&mode, 0);
		settle();
		std::printf("done resize %d %d result %ld screen %d %d\n", a, b, result, GetSystemMetrics(SM_CXSCREEN),
			GetSystemMetrics(SM_CYSCREEN));
	} else if (std::strcmp(line, "inputs") == 0) {
		std::printf("inputs keys=%d clicks=%d\n", s_keys, s_clicks);
	} else {
		std::printf("unknown step %s\n", line);
	}
	std::fflush(stdout);
}

DWORD WINAPI readSteps(LPVOID)
{
	char line[MaxLine];
	while (std::fgets(line, sizeof(line), stdin) != nullptr) {
		line[std::strcspn(line, "\r\n")] = 0;
		if (std::strcmp(line, "quit") == 0) {
			break;
		}
		SendMessageA(s_window, StepMessage, 0, LPARAM(line));
	}
	PostMessageA(s_window, WM_CLOSE, 0, 0);
	return 0;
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
	case WM_KEYDOWN:
		if (wParam >= 'A' && wParam <= 'Z') {
			++s_keys;
		}
		return 0;
	case StepMessage:
		runStep(window, reinterpret_cast<const char*>(lParam));
		return 0;
	case IvncScene::SetBackgroundMessage:
		s_background = uint32_t(wParam);
		InvalidateRect(window, nullptr, FALSE);
		return 0;
	case WM_LBUTTONDOWN:
		++s_clicks;
		// with --steps, what a viewer's input did to the window: the client point and the typed characters
		if (s_ready == nullptr) {
			std::printf("input WM_LBUTTONDOWN %d %d\n", int(short(LOWORD(lParam))), int(short(HIWORD(lParam))));
			std::fflush(stdout);
		}
		return 0;
	case WM_CHAR:
		if (s_ready == nullptr) {
			std::printf("input WM_CHAR %u\n", unsigned(wParam));
			std::fflush(stdout);
		}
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
		std::fprintf(stderr, "usage: ivnc-scene READY-EVENT-NAME | --steps\n");
		return 2;
	}
	std::memcpy(s_blocks, IvncScene::BlockColours, sizeof(s_blocks));
	const bool steps = std::strcmp(argv[1], "--steps") == 0;
	if (!steps) {
		s_ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
		if (s_ready == nullptr) {
			std::fprintf(stderr, "ivnc-scene: no event %s (error %lu)\n", argv[1], GetLastError());
			return 1;
		}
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
	s_window = window;
	if (steps) {
		// the capture loop follows the foreground window's moves as copies
		SetForegroundWindow(window);
		settle();
		std::printf("ready %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
		std::fflush(stdout);
		if (CreateThread(nullptr, 0, readSteps, nullptr, 0, nullptr) == nullptr) {
			return 1;
		}
	}
	MSG message;
	while (GetMessageA(&message, nullptr, 0, 0) > 0) {
		TranslateMessage(&message);
		DispatchMessageA(&message);
	}
	return 0;
}
