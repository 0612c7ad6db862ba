#include "MouseSimulator.h"

#include <mutex>

namespace {

constexpr const char* WindowClassName = "mouseSimulator";
// rights of the input desktop, as desktopSelector opens it
constexpr ACCESS_MASK InputDesktopRights = GENERIC_WRITE | 0x1CF;
constexpr COLORREF TransparentColour = 0xFFFFFF;
constexpr LONG_PTR OverlappedWindowStyles = 0xCF0000;
constexpr LONG_PTR UnwantedExtendedStyles = 0x20201;
// bounds of the overlay thread's start and end
constexpr DWORD WindowReadyBoundMs = 10000;
constexpr DWORD ThreadEndBoundMs = 10000;

// the process's cursor images and which viewer slots are taken; slot 0 is the erase cursor
struct SimulatorCursorTable
{
	std::mutex lock;
	bool loaded{false};
	HCURSOR cursors[MouseSimulator::CursorSlots + 1]{};
	bool inUse[MouseSimulator::CursorSlots + 1]{};
};

SimulatorCursorTable& cursorTable()
{
	static SimulatorCursorTable table;
	return table;
}

// one class per process: a second registration would fail and leave the second simulator without a window
bool registerWindowClass(HINSTANCE module, WNDPROC procedure)
{
	static std::once_flag registered;
	static bool ok = false;
	std::call_once(registered, [module, procedure] {
		WNDCLASSA windowClass = {};
		windowClass.style = CS_HREDRAW | CS_VREDRAW;
		windowClass.lpfnWndProc = procedure;
		windowClass.hInstance = module;
		windowClass.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
		windowClass.lpszClassName = WindowClassName;
		ok = RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
	});
	return ok;
}

} // namespace

MouseSimulator::~MouseSimulator()
{
	Stop();
}

void MouseSimulator::Start(HINSTANCE module)
{
	m_drawn = false;
	m_lastX = m_lastY = 0;
	m_x = m_y = 0;
	m_module = module;
	{
		auto& table = cursorTable();
		std::lock_guard<std::mutex> locker(table.lock);
		if (!table.loaded) {
			table.loaded = true;
			table.cursors[0] = LoadCursorA(module, MAKEINTRESOURCEA(EraseCursorId));
			for (int slot = 1; slot <= CursorSlots; ++slot) {
				table.cursors[slot] = LoadCursorA(module, MAKEINTRESOURCEA(FirstCursorId + slot - 1));
			}
		}
		for (int slot = 1; slot <= CursorSlots; ++slot) {
			if (!table.inUse[slot]) {
				table.inUse[slot] = true;
				m_slot = slot;
				m_cursor = table.cursors[slot];
				break;
			}
		}
		m_eraseCursor = table.cursors[0];
	}
	m_windowReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	m_thread = CreateThread(nullptr, 0, overlayThread, this, 0, nullptr);
	if (m_thread && m_windowReady) {
		// Stop then always finds the window, or knows that there is none
		WaitForSingleObject(m_windowReady, WindowReadyBoundMs);
	}
}

void MouseSimulator::Repaint(int x, int y)
{
	m_x = x;
	m_y = y;
	if (HWND window = m_window) {
		InvalidateRect(window, nullptr, TRUE);
	}
}

void MouseSimulator::Stop()
{
	if (HWND window = m_window.exchange(nullptr)) {
		SendMessageA(window, WM_CLOSE, 0, 0);
	}
	if (m_thread) {
		WaitForSingleObject(m_thread, ThreadEndBoundMs);
		CloseHandle(m_thread);
		m_thread = nullptr;
	}
	if (m_windowReady) {
		CloseHandle(m_windowReady);
		m_windowReady = nullptr;
	}
	if (m_slot != 0) {
		// the slot this simulator claimed, by its number: with missing images all cursors are null alike
		auto& table = cursorTable();
		std::lock_guard<std::mutex> locker(table.lock);
		table.inUse[m_slot] = false;
		m_slot = 0;
		m_cursor = nullptr;
	}
}

DWORD WINAPI MouseSimulator::overlayThread(LPVOID parameter)
{
	auto* simulator = static_cast<MouseSimulator*>(parameter);
	HDESK previous = GetThreadDesktop(GetCurrentThreadId());
	HDESK input = OpenInputDesktop(0, FALSE, InputDesktopRights);
	if (input) {
		SetThreadDesktop(input);
	}
	simulator->m_window = simulator->createWindow();
	SetEvent(simulator->m_windowReady);
	if (simulator->m_window) {
		MSG message;
		while (GetMessageA(&message, nullptr, 0, 0) > 0) {
			TranslateMessage(&message);
			DispatchMessageA(&message);
		}
	}
	SetThreadDesktop(previous);
	if (input) {
		CloseDesktop(input);
	}
	return 0;
}

HWND MouseSimulator::createWindow()
{
	if (!registerWindowClass(m_module, windowProcedure)) {
		return nullptr;
	}
	RECT desktop;
	if (!GetClientRect(GetDesktopWindow(), &desktop)) {
		return nullptr;
	}
	HWND window = CreateWindowExA(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
		WindowClassName, WindowClassName, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, desktop.left,
		desktop.top, desktop.right - desktop.left, desktop.bottom - desktop.top, GetDesktopWindow(), nullptr,
		m_module, nullptr);
	if (!window) {
		return nullptr;
	}
	SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(this));
	SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) & ~OverlappedWindowStyles);
	SetWindowLongPtrA(window, GWL_EXSTYLE, GetWindowLongPtrA(window, GWL_EXSTYLE) & ~UnwantedExtendedStyles);
	ShowWindow(window, SW_SHOWNORMAL);
	UpdateWindow(window);
	SetLayeredWindowAttributes(window, TransparentColour, 0, LWA_COLORKEY);
	return window;
}

void MouseSimulator::paint(HWND window)
{
	PAINTSTRUCT paintStruct;
	HDC dc = BeginPaint(window, &paintStruct);
	const int x = m_x;
	const int y = m_y;
	if (m_drawn && (x != m_lastX || y != m_lastY)) {
		DrawIcon(dc, m_lastX, m_lastY, m_eraseCursor);
	}
	if (m_cursor) {
		DrawIcon(dc, x, y, m_cursor);
	}
	m_lastX = x;
	m_lastY = y;
	m_drawn = true;
	EndPaint(window, &paintStruct);
}

LRESULT CALLBACK MouseSimulator::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	auto* simulator = reinterpret_cast<MouseSimulator*>(GetWindowLongPtrA(window, GWLP_USERDATA));
	if (!simulator) {
		return DefWindowProcA(window, message, wParam, lParam);
	}
	switch (message) {
	case WM_PAINT:
		simulator->paint(window);
		return 0;
	case WM_DESTROY:
		PostQuitMessage(0);
		return 0;
	default:
		return DefWindowProcA(window, message, wParam, lParam);
	}
}
