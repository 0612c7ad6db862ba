// Stands in for the shell's windows, which Wine does not have: visible top-level windows of the task bar's,
// the start button's, the start menu's and the desktop's classes, or with --title TEXT one window of that
// title. Says "ready" on standard output once they exist and runs until it is ended (or a bound passes).
// Usage: win32-platform-shell-windows [--start-button Start|Button] [--start-menu core|classic] [--title TEXT]
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr UINT LifetimeBound = 300000;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	return DefWindowProcW(window, message, wParam, lParam);
}

bool createWindow(const wchar_t* className, const wchar_t* title)
{
	// system classes (Button) exist already; registering them again fails, which does no harm
	if (std::wcscmp(className, L"Button") != 0)
	{
		WNDCLASSW windowClass{};
		windowClass.lpfnWndProc = windowProcedure;
		windowClass.hInstance = GetModuleHandleW(nullptr);
		windowClass.lpszClassName = className;
		RegisterClassW(&windowClass);
	}

	const auto window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
										nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
	if (window == nullptr)
	{
		std::fprintf(stderr, "could not create a window of class %ls: %lu\n", className, GetLastError());
		return false;
	}
	ShowWindow(window, SW_SHOW);
	return true;
}

}


int wmain(int argc, wchar_t** argv)
{
	std::wstring startButton = L"Start";
	std::wstring startMenu = L"core";
	const wchar_t* title = nullptr;
	for (int i = 1; i + 1 < argc; i += 2)
	{
		if (std::wcscmp(argv[i], L"--start-button") == 0)
		{
			startButton = argv[i + 1];
		}
		else if (std::wcscmp(argv[i], L"--start-menu") == 0)
		{
			startMenu = argv[i + 1];
		}
		else if (std::wcscmp(argv[i], L"--title") == 0)
		{
			title = argv[i + 1];
		}
	}

	bool created = true;
	if (title != nullptr)
	{
		created = createWindow(L"TalvoTestTitledWindow", title);
	}
	else
	{
		created = createWindow(L"Shell_TrayWnd", L"") &&
				  createWindow(startButton.c_str(), L"Start") &&
				  (startMenu == L"core" ? createWindow(L"Windows.UI.Core.CoreWindow", L"Start")
										: createWindow(L"DV2ControlHost", L"")) &&
				  createWindow(L"Progman", L"Program Manager");
	}
	if (created == false)
	{
		return 1;
	}

	std::printf("ready\n");
	std::fflush(stdout);

	SetTimer(nullptr, 0, LifetimeBound, nullptr);
	MSG message;
	while (GetMessageW(&message, nullptr, 0, 0) > 0)
	{
		if (message.message == WM_TIMER)
		{
			break;
		}
		TranslateMessage(&message);
		DispatchMessageW(&message);
	}

	return 0;
}
