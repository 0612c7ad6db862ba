// A desktop duplication library for the tests (ddengine64.dll): once started it grabs the screen with
// GDI every frame interval, copies what changed into the framebuffer mapping and writes a drawing record
// (type 12) for each changed run of 32-pixel tiles, and a copy record (type 11) when a top-level window
// moved along one axis; then it sets the frame event. The cursor event is set when the cursor's shape
// changes. With IVNC_TEST_ENGINE_CHANGE_BYTES set, the change buffer is made that long instead of whole.
// Each copy record is told on standard output as "engine copy L,T,R,B from DX,DY".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr char ChangeBufferName[] = "{3DA76AC7-62E7-44AF-A8D1-45022044BB3E}";
constexpr char FramebufferName[] = "{0E3D996F-B070-4503-9090-198A9DA092D5}";
constexpr char ScreenEventName[] = "{3BFBA3A0-2133-48B5-B5BD-E58C72853FFB}";
constexpr char CursorEventName[] = "{3A77E11C-B0B4-40F9-BC8B-D249116A76FE}";
constexpr DWORD ChangeBufferSize = 56004;
constexpr uint32_t RecordSize = 28;
constexpr uint32_t RingLast = 1999;
constexpr uint32_t DrawRecord = 12;
constexpr uint32_t CopyRecord = 11;
constexpr int Tile = 32;
// more changed runs than this in one frame become one record of the whole screen
constexpr int MaxRunsPerFrame = 1000;
constexpr int DefaultIntervalMs = 40;
constexpr int MaxWindows = 256;

struct Engine
{
	HANDLE changeMapping = nullptr;
	uint8_t* changes = nullptr;
	DWORD changeBytes = 0;
	HANDLE framebufferMapping = nullptr;
	uint32_t* framebuffer = nullptr;
	HANDLE screenEvent = nullptr;
	HANDLE cursorEvent = nullptr;
	HANDLE thread = nullptr;
	volatile LONG stop = 0;
	int width = 0;
	int height = 0;
	int intervalMs = DefaultIntervalMs;
	CRITICAL_SECTION lock;
	bool lockReady = false;
	HCURSOR cursor = nullptr;
	// the visible top-level windows of the last frame
	HWND windows[MaxWindows] {};
	RECT places[MaxWindows] {};
	int windowCount = 0;
};

Engine s_engine;

void tell(const char* format, ...)
{
	char line[256];
	va_list arguments;
	va_start(arguments, format);
	const int length = std::vsnprintf(line, sizeof(line) - 1, format, arguments);
	va_end(arguments);
	if (length <= 0) {
		return;
	}
	line[length] = '\n';
	DWORD written = 0;
	WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(length + 1), &written, nullptr);
}

void writeRecord(uint32_t type, const RECT& area, int32_t dx, int32_t dy)
{
	auto* counter = reinterpret_cast<volatile uint32_t*>(s_engine.changes);
	const uint32_t current = *counter;
	const uint32_t next = current >= 1 && current < RingLast ? current + 1 : 1;
	const int32_t fields[7] = { int32_t(type), area.left, area.top, area.right, area.bottom, dx, dy };
	std::memcpy(s_engine.changes + 4 + RecordSize * next, fields, sizeof(fields));
	MemoryBarrier();
	*counter = next;
}

struct Grab
{
	HDC screen = nullptr;
	HDC memory = nullptr;
	HBITMAP bitmap = nullptr;
	uint32_t* pixels = nullptr;
};

bool makeGrab(Grab& grab)
{
	grab.screen = GetDC(nullptr);
	grab.memory = CreateCompatibleDC(grab.screen);
	BITMAPINFO info {};
	info.bmiHeader.biSize = sizeof(info.bmiHeader);
	info.bmiHeader.biWidth = s_engine.width;
	info.bmiHeader.biHeight = -s_engine.height;
	info.bmiHeader.biPlanes = 1;
	info.bmiHeader.biBitCount = 32;
	info.bmiHeader.biCompression = BI_RGB;
	void* bits = nullptr;
	grab.bitmap = CreateDIBSection(grab.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
	grab.pixels = static_cast<uint32_t*>(bits);
	if (grab.bitmap != nullptr) {
		SelectObject(grab.memory, grab.bitmap);
	}
	return grab.bitmap != nullptr;
}

void freeGrab(Grab& grab)
{
	if (grab.bitmap != nullptr) {
		DeleteObject(grab.bitmap);
	}
	if (grab.memory != nullptr) {
		DeleteDC(grab.memory);
	}
	if (grab.screen != nullptr) {
		ReleaseDC(nullptr, grab.screen);
	}
}

BOOL CALLBACK collectWindow(HWND window, LPARAM list)
{
	auto* found = reinterpret_cast<Engine*>(list);
	RECT place;
	if (found->windowCount < MaxWindows && IsWindowVisible(window) && GetWindowRect(window, &place) &&
		place.right > place.left && place.bottom > place.top) {
		found->windows[found->windowCount] = window;
		found->places[found->windowCount] = place;
		++found->windowCount;
	}
	return TRUE;
}

// copy records for the windows that moved along one axis since the last frame
void recordMoves()
{
	Engine before = {};
	before.windowCount = s_engine.windowCount;
	std::memcpy(before.windows, s_engine.windows, sizeof(before.windows));
	std::memcpy(before.places, s_engine.places, sizeof(before.places));
	s_engine.windowCount = 0;
	EnumWindows(collectWindow, LPARAM(&s_engine));
	for (int i = 0; i < s_engine.windowCount; ++i) {
		for (int j = 0; j < before.windowCount; ++j) {
			if (before.windows[j] != s_engine.windows[i]) {
				continue;
			}
			const RECT& was = before.places[j];
			const RECT& now = s_engine.places[i];
			const int32_t dx = was.left - now.left;
			const int32_t dy = was.top - now.top;
			const bool sameSize = was.right - was.left == now.right - now.left && was.bottom - was.top == now.bottom - now.top;
			if (sameSize && (dx != 0) != (dy != 0)) {
				writeRecord(DrawRecord, was, 0, 0);
				writeRecord(CopyRecord, now, dx, dy);
				tell("engine copy %ld,%ld,%ld,%ld from %d,%d", now.left, now.top, now.right, now.bottom, int(dx), int(dy));
			}
			break;
		}
	}
}

bool tileDiffers(const uint32_t* grabbed, int left, int top)
{
	const int right = left + Tile < s_engine.width ? left + Tile : s_engine.width;
	const int bottom = top + Tile < s_engine.height ? top + Tile : s_engine.height;
	for (int y = top; y < bottom; ++y) {
		const size_t at = size_t(y) * size_t(s_engine.width) + size_t(left);
		if (std::memcmp(grabbed + at, s_engine.framebuffer + at, size_t(right - left) * 4) != 0) {
			return true;
		}
	}
	return false;
}

void copyArea(const uint32_t* grabbed, const RECT& area)
{
	for (int y = area.top; y < area.bottom; ++y) {
		const size_t at = size_t(y) * size_t(s_engine.width) + size_t(area.left);
		std::memcpy(s_engine.framebuffer + at, grabbed + at, size_t(area.right - area.left) * 4);
	}
}

void frame(Grab& grab, bool first)
{
	if (!BitBlt(grab.memory, 0, 0, s_engine.width, s_engine.height, grab.screen, 0, 0, SRCCOPY)) {
		return;
	}
	GdiFlush();
	EnterCriticalSection(&s_engine.lock);
	if (first) {
		std::memcpy(s_engine.framebuffer, grab.pixels, size_t(s_engine.width) * size_t(s_engine.height) * 4);
		LeaveCriticalSection(&s_engine.lock);
		EnumWindows(collectWindow, LPARAM(&s_engine));
		return;
	}
	std::vector<RECT> runs;
	for (int top = 0; top < s_engine.height; top += Tile) {
		const int bottom = top + Tile < s_engine.height ? top + Tile : s_engine.height;
		int runStart = -1;
		for (int left = 0; left <= s_engine.width; left += Tile) {
			const bool differs = left < s_engine.width && tileDiffers(grab.pixels, left, top);
			if (differs && runStart < 0) {
				runStart = left;
			} else if (!differs && runStart >= 0) {
				const int right = left < s_engine.width ? left : s_engine.width;
				runs.push_back(RECT { runStart, top, right, bottom });
				runStart = -1;
			}
		}
	}
	for (const RECT& run : runs) {
		copyArea(grab.pixels, run);
	}
	LeaveCriticalSection(&s_engine.lock);
	recordMoves();
	if (int(runs.size()) > MaxRunsPerFrame) {
		writeRecord(DrawRecord, RECT { 0, 0, s_engine.width, s_engine.height }, 0, 0);
	} else {
		for (const RECT& run : runs) {
			writeRecord(DrawRecord, run, 0, 0);
		}
	}
	if (!runs.empty()) {
		SetEvent(s_engine.screenEvent);
	}
	CURSORINFO info {};
	info.cbSize = sizeof(info);
	if (GetCursorInfo(&info) && info.hCursor != s_engine.cursor) {
		s_engine.cursor = info.hCursor;
		SetEvent(s_engine.cursorEvent);
	}
}

DWORD WINAPI frames(LPVOID)
{
	Grab grab;
	if (makeGrab(grab)) {
		while (!s_engine.stop) {
			frame(grab, false);
			Sleep(DWORD(s_engine.intervalMs));
		}
	}
	freeGrab(grab);
	return 0;
}

void release()
{
	if (s_engine.thread != nullptr) {
		InterlockedExchange(&s_engine.stop, 1);
		WaitForSingleObject(s_engine.thread, INFINITE);
		CloseHandle(s_engine.thread);
		s_engine.thread = nullptr;
	}
	if (s_engine.changes != nullptr) {
		UnmapViewOfFile(s_engine.changes);
	}
	if (s_engine.framebuffer != nullptr) {
		UnmapViewOfFile(s_engine.framebuffer);
	}
	for (HANDLE handle : { s_engine.changeMapping, s_engine.framebufferMapping, s_engine.screenEvent, s_engine.cursorEvent }) {
		if (handle != nullptr) {
			CloseHandle(handle);
		}
	}
	s_engine.changes = nullptr;
	s_engine.framebuffer = nullptr;
	s_engine.changeMapping = s_engine.framebufferMapping = s_engine.screenEvent = s_engine.cursorEvent = nullptr;
}

bool start(int intervalMs)
{
	release();
	HDC screen = GetDC(nullptr);
	const int bits = GetDeviceCaps(screen, BITSPIXEL);
	ReleaseDC(nullptr, screen);
	// the framebuffer is in the screen's format; this engine writes 32-bit pixels only
	if (bits != 32) {
		return false;
	}
	s_engine.width = GetSystemMetrics(SM_CXSCREEN);
	s_engine.height = GetSystemMetrics(SM_CYSCREEN);
	s_engine.intervalMs = intervalMs > 0 ? intervalMs : DefaultIntervalMs;
	s_engine.stop = 0;
	s_engine.windowCount = 0;
	char text[32] = {};
	s_engine.changeBytes = GetEnvironmentVariableA("IVNC_TEST_ENGINE_CHANGE_BYTES", text, sizeof(text)) > 0
		? DWORD(std::strtoul(text, nullptr, 10)) : ChangeBufferSize;
	const DWORD framebufferBytes = DWORD(s_engine.width) * DWORD(s_engine.height) * 4;
	s_engine.changeMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, s_engine.changeBytes, ChangeBufferName);
	s_engine.framebufferMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, framebufferBytes, FramebufferName);
	s_engine.screenEvent = CreateEventA(nullptr, FALSE, FALSE, ScreenEventName);
	s_engine.cursorEvent = CreateEventA(nullptr, FALSE, FALSE, CursorEventName);
	if (s_engine.changeMapping == nullptr || s_engine.framebufferMapping == nullptr || s_engine.screenEvent == nullptr ||
		s_engine.cursorEvent == nullptr) {
		release();
		return false;
	}
	s_engine.changes = static_cast<uint8_t*>(MapViewOfFile(s_engine.changeMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
	s_engine.framebuffer = static_cast<uint32_t*>(MapViewOfFile(s_engine.framebufferMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
	if (s_engine.changes == nullptr || s_engine.framebuffer == nullptr) {
		release();
		return false;
	}
	// the ring starts where the reader starts: at record 1
	if (s_engine.changeBytes >= sizeof(uint32_t)) {
		*reinterpret_cast<volatile uint32_t*>(s_engine.changes) = 1;
	}
	Grab grab;
	if (makeGrab(grab)) {
		frame(grab, true);
	}
	freeGrab(grab);
	// a buffer too short for the ring gets no records: only the reader's refusal is under test then
	if (s_engine.changeBytes >= ChangeBufferSize) {
		s_engine.thread = CreateThread(nullptr, 0, frames, nullptr, 0, nullptr);
	}
	return true;
}

} // namespace

extern "C" {

__declspec(dllexport) bool StartW8(bool)
{
	return start(DefaultIntervalMs);
}

__declspec(dllexport) bool StartW8V2(bool, bool, int intervalMs)
{
	return start(intervalMs);
}

__declspec(dllexport) void StopW8()
{
	release();
}

__declspec(dllexport) bool LockW8()
{
	EnterCriticalSection(&s_engine.lock);
	return true;
}

__declspec(dllexport) bool UnlockW8()
{
	LeaveCriticalSection(&s_engine.lock);
	return true;
}

__declspec(dllexport) void ShowCursorW8()
{
}

__declspec(dllexport) void HideCursorW8()
{
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
	if (reason == DLL_PROCESS_ATTACH) {
		DisableThreadLibraryCalls(instance);
		InitializeCriticalSection(&s_engine.lock);
		s_engine.lockReady = true;
	} else if (reason == DLL_PROCESS_DETACH && reserved == nullptr && s_engine.thread == nullptr) {
		// a running frame thread cannot be waited for under the loader's lock: StopW8 ends it
		release();
		DeleteCriticalSection(&s_engine.lock);
	}
	return TRUE;
}

} // extern "C"
