// Shows one top-level window per argument after the report file, each of a style:
//   colourkey   layered, click-through and topmost, see-through with a colour key
//   alpha       layered and topmost, with a uniform alpha value only
// and appends to the report file "window INDEX HANDLE" for each, then "ready". When another process
// changes a window's extended style, the layered attributes it finds at that moment go to the report as
// "attributes INDEX KEY ALPHA FLAGS" (they can no longer be read once the window is not layered). A
// WM_QUIT ends the program with "quit" and exit code 3; otherwise it ends after a bound, with exit code 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT LifetimeBound = 300000;
constexpr UINT_PTR LifetimeTimer = 1;
constexpr COLORREF ColourKey = RGB(0x10, 0x20, 0x30);
constexpr BYTE AlphaOnly = 200;

const wchar_t* reportPath = nullptr;
std::vector<HWND> windows;

void report(const std::string& line)
{
	if (FILE* file = _wfopen(reportPath, L"a"))
	{
		std::fprintf(file, "%s\n", line.c_str());
		std::fclose(file);
	}
}

int indexOf(HWND window)
{
	for (size_t index = 0; index < windows.size(); ++index)
	{
		if (windows[index] == window)
		{
			return int(index);
		}
	}
	return -1;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	if (message == WM_STYLECHANGING && wParam == WPARAM(GWL_EXSTYLE))
	{
		COLORREF key = 0;
		BYTE alpha = 0;
		DWORD flags = 0;
		if (GetLayeredWindowAttributes(window, &key, &alpha, &flags))
		{
			char line[96];
			std::snprintf(line, sizeof(line), "attributes %d %lu %u %lu", indexOf(window), static_cast<unsigned long>(key),
						  unsigned(alpha), static_cast<unsigned long>(flags));
			report(line);
		}
	}
	return DefWindowProcW(window, message, wParam, lParam);
}

}


int wmain(int argc, wchar_t** argv)
{
	if (argc < 3)
	{
		std::fprintf(stderr, "usage: REPORT STYLE...\n");
		return 2;
	}
	reportPath = argv[1];

	WNDCLASSW windowClass{};
	windowClass.lpfnWndProc = windowProcedure;
	windowClass.hInstance = GetModuleHandleW(nullptr);
	windowClass.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
	windowClass.lpszClassName = L"TalvoLayeredTestWindow";
	RegisterClassW(&windowClass);

	for (int argument = 2; argument < argc; ++argument)
	{
		const std::wstring style = argv[argument];
		const bool colourKey = style == L"colourkey";
		const DWORD extendedStyle = colourKey ? WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST
											  : WS_EX_LAYERED | WS_EX_TOPMOST;
		const int offset = 40 * int(windows.size());
		HWND window = CreateWindowExW(extendedStyle, windowClass.lpszClassName, style.c_str(), WS_OVERLAPPEDWINDOW,
									  20 + offset, 20 + offset, 200, 120, nullptr, nullptr, windowClass.hInstance,
									  nullptr);
		if (window == nullptr)
		{
			std::fprintf(stderr, "could not create a window: %lu\n", GetLastError());
			return 2;
		}
		if (colourKey)
		{
			SetLayeredWindowAttributes(window, ColourKey, 0, LWA_COLORKEY);
		}
		else
		{
			SetLayeredWindowAttributes(window, 0, AlphaOnly, LWA_ALPHA);
		}
		ShowWindow(window, SW_SHOWNOACTIVATE);
		char line[64];
		std::snprintf(line, sizeof(line), "window %d %llu", int(windows.size()),
					  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
		windows.push_back(window);
		report(line);
	}
	SetTimer(nullptr, LifetimeTimer, LifetimeBound, nullptr);
	report("ready");

	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0)
	{
		if (message.hwnd == nullptr && message.message == WM_TIMER)
		{
			return 1;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}
	report("quit");
	return 3;
}
