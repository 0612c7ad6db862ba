// A stand-in of the log-on screen: a window with two edit fields, the first focused; Tab moves to the
// other field. The report file gets "key delete", "key tab" and "key return" for each press of these
// keys, and after each Return "return<TAB>FIRST<TAB>SECOND" (the fields' texts, UTF-8). Prints "ready" once it is the foreground window with the first field focused; ends after a
// bound. Usage: win32-platform-logon-window REPORT
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT LifetimeBound = 300000;
constexpr UINT_PTR ReadyTimer = 1;
constexpr UINT_PTR LifetimeTimer = 2;
constexpr UINT ReadyPollMs = 50;

const wchar_t* reportPath = nullptr;
HWND mainWindow = nullptr;
HWND fields[2] = {nullptr, nullptr};
bool announcedReady = false;

std::string fieldText(HWND field)
{
	const int length = GetWindowTextLengthW(field);
	std::wstring text(size_t(length) + 1, L'\0');
	GetWindowTextW(field, text.data(), length + 1);
	text.resize(size_t(length));
	const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
	std::string utf8(size_t(size), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, utf8.data(), size, nullptr, nullptr);
	return utf8;
}

void report(const std::string& line)
{
	if (FILE* file = _wfopen(reportPath, L"a"))
	{
		std::fprintf(file, "%s\n", line.c_str());
		std::fclose(file);
	}
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch (message)
	{
	case WM_TIMER:
		if (wParam == LifetimeTimer)
		{
			PostQuitMessage(1);
		}
		else if (announcedReady == false)
		{
			if (GetForegroundWindow() == window && GetFocus() == fields[0])
			{
				announcedReady = true;
				KillTimer(window, ReadyTimer);
				std::printf("ready\n");
				std::fflush(stdout);
			}
			else
			{
				SetForegroundWindow(window);
				SetFocus(fields[0]);
			}
		}
		return 0;
	case WM_DESTROY:
		PostQuitMessage(0);
		return 0;
	default:
		return DefWindowProcW(window, message, wParam, lParam);
	}
}

}


int wmain(int argc, wchar_t** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: REPORT\n");
		return 2;
	}
	reportPath = argv[1];

	HINSTANCE instance = GetModuleHandleW(nullptr);
	WNDCLASSW windowClass{};
	windowClass.lpfnWndProc = windowProcedure;
	windowClass.hInstance = instance;
	windowClass.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
	windowClass.lpszClassName = L"TalvoLogonWindow";
	RegisterClassW(&windowClass);

	mainWindow = CreateWindowExW(0, windowClass.lpszClassName, L"log-on", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
								 320, 160, nullptr, nullptr, instance, nullptr);
	for (int index = 0; index < 2; ++index)
	{
		fields[index] = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
										10, 10 + 40 * index, 280, 28, mainWindow, HMENU(INT_PTR(100 + index)), instance,
										nullptr);
	}
	if (mainWindow == nullptr || fields[0] == nullptr || fields[1] == nullptr)
	{
		std::fprintf(stderr, "could not create the window: %lu\n", GetLastError());
		return 1;
	}
	SetForegroundWindow(mainWindow);
	SetFocus(fields[0]);
	SetTimer(mainWindow, ReadyTimer, ReadyPollMs, nullptr);
	SetTimer(mainWindow, LifetimeTimer, LifetimeBound, nullptr);

	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0)
	{
		if (message.message == WM_KEYDOWN && message.wParam == VK_DELETE)
		{
			report("key delete");
		}
		// Tab and Return as a dialog takes them, without the edit fields seeing them
		if (message.message == WM_KEYDOWN && (message.wParam == VK_TAB || message.wParam == VK_RETURN))
		{
			if (message.wParam == VK_TAB)
			{
				report("key tab");
				SetFocus(GetFocus() == fields[0] ? fields[1] : fields[0]);
			}
			else
			{
				report("key return");
				report("return\t" + fieldText(fields[0]) + "\t" + fieldText(fields[1]));
			}
			continue;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
	return int(message.wParam);
}
