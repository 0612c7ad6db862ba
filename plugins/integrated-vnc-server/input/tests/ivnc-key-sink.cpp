// A focused window that writes what reaches it from the keyboard to a log file, one line per event:
// "ll down|up vk=XX scan=XX ext=N injected=N" from a low-level keyboard hook, "key down|up vk=XX ext=N"
// for WM_(SYS)KEYDOWN/UP, "char XXXX" for WM_(SYS)CHAR (UTF-16 units) and "unichar XXXXXX" for
// WM_UNICHAR; and "mouse 0xMMMM x=X y=Y data=D flags=0xF extra=0xE" for every mouse event a low-level
// mouse hook sees (the message, the screen position, the wheel amount, the hook's flags and the
// event's extra information). The release of F24, which the input driver sends last, ends the log with
// "end" and the program; with --until-input-ends the end of standard input does that too. Prints
// "ready" once its window is the foreground window.
// Usage: ivnc-key-sink LOGFILE [--until-input-ends]
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT EndKey = VK_F24;
constexpr UINT_PTR ReadyTimer = 1;
constexpr UINT ReadyPollMs = 50;

FILE* logFile = nullptr;
HWND sinkWindow = nullptr;
bool announcedReady = false;

void logLine(const char* format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::vfprintf(logFile, format, arguments);
	va_end(arguments);
	std::fputc('\n', logFile);
	std::fflush(logFile);
}

LRESULT CALLBACK keyboardHook(int code, WPARAM message, LPARAM data)
{
	if (code == HC_ACTION) {
		const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
		const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
		if (event->vkCode != EndKey) {
			logLine("ll %s vk=%02X scan=%02X ext=%d injected=%d", up ? "up" : "down", unsigned(event->vkCode),
				unsigned(event->scanCode), (event->flags & LLKHF_EXTENDED) ? 1 : 0,
				(event->flags & LLKHF_INJECTED) ? 1 : 0);
		}
	}
	return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data)
{
	if (code == HC_ACTION) {
		const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
		logLine("mouse 0x%04x x=%ld y=%ld data=%d flags=0x%lx extra=0x%llx", unsigned(message), event->pt.x,
			event->pt.y, int(short(HIWORD(event->mouseData))), event->flags,
			static_cast<unsigned long long>(event->dwExtraInfo));
	}
	return CallNextHookEx(nullptr, code, message, data);
}

// a peer that cannot type the end key (its keys may not reach the window) ends the sink with its input
DWORD WINAPI inputEnds(LPVOID)
{
	char buffer[64];
	while (std::fgets(buffer, sizeof(buffer), stdin) != nullptr) {
	}
	PostMessageW(sinkWindow, WM_CLOSE, 0, 0);
	return 0;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch (message) {
	case WM_KEYDOWN:
	case WM_SYSKEYDOWN:
		if (wParam != EndKey) {
			logLine("key down vk=%02X ext=%d", unsigned(wParam), (lParam >> 24) & 1 ? 1 : 0);
		}
		return 0;
	case WM_KEYUP:
	case WM_SYSKEYUP:
		if (wParam == EndKey) {
			logLine("end");
			DestroyWindow(window);
			return 0;
		}
		logLine("key up vk=%02X ext=%d", unsigned(wParam), (lParam >> 24) & 1 ? 1 : 0);
		return 0;
	case WM_CHAR:
	case WM_SYSCHAR:
		logLine("char %04X", unsigned(wParam));
		return 0;
	case WM_UNICHAR:
		if (wParam == UNICODE_NOCHAR) {
			return TRUE;
		}
		logLine("unichar %06X", unsigned(wParam));
		return 0;
	case WM_TIMER:
		if (!announcedReady && GetForegroundWindow() == window) {
			announcedReady = true;
			KillTimer(window, ReadyTimer);
			std::printf("ready\n");
			std::fflush(stdout);
		} else if (!announcedReady) {
			SetForegroundWindow(window);
			SetFocus(window);
		}
		return 0;
	case WM_CLOSE:
		logLine("end");
		DestroyWindow(window);
		return 0;
	case WM_DESTROY:
		PostQuitMessage(0);
		return 0;
	default:
		return DefWindowProcW(window, message, wParam, lParam);
	}
}

} // namespace

int main(int argc, char** argv)
{
	const bool untilInputEnds = argc == 3 && std::strcmp(argv[2], "--until-input-ends") == 0;
	if (argc != 2 && !untilInputEnds) {
		std::fprintf(stderr, "usage: ivnc-key-sink LOGFILE [--until-input-ends]\n");
		return 2;
	}
	logFile = std::fopen(argv[1], "w");
	if (!logFile) {
		std::fprintf(stderr, "ivnc-key-sink: cannot write %s\n", argv[1]);
		return 2;
	}
	HINSTANCE instance = GetModuleHandleW(nullptr);
	WNDCLASSW windowClass = {};
	windowClass.lpfnWndProc = windowProcedure;
	windowClass.hInstance = instance;
	windowClass.lpszClassName = L"IvncKeySink";
	windowClass.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
	if (!RegisterClassW(&windowClass)) {
		std::fprintf(stderr, "ivnc-key-sink: RegisterClass failed (%lu)\n", GetLastError());
		return 1;
	}
	sinkWindow = CreateWindowExW(0, L"IvncKeySink", L"ivnc key sink", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
		10, 10, 320, 120, nullptr, nullptr, instance, nullptr);
	if (!sinkWindow) {
		std::fprintf(stderr, "ivnc-key-sink: CreateWindow failed (%lu)\n", GetLastError());
		return 1;
	}
	HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, instance, 0);
	HHOOK pointerHook = SetWindowsHookExW(WH_MOUSE_LL, mouseHook, instance, 0);
	if (!hook || !pointerHook) {
		std::fprintf(stderr, "ivnc-key-sink: SetWindowsHookEx failed (%lu)\n", GetLastError());
		return 1;
	}
	if (untilInputEnds) {
		CloseHandle(CreateThread(nullptr, 0, inputEnds, nullptr, 0, nullptr));
	}
	SetForegroundWindow(sinkWindow);
	SetFocus(sinkWindow);
	SetTimer(sinkWindow, ReadyTimer, ReadyPollMs, nullptr);

	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0) {
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
	UnhookWindowsHookEx(pointerHook);
	UnhookWindowsHookEx(hook);
	std::fclose(logFile);
	return 0;
}
