#include "HookReports.h"

#include <initializer_list>

namespace HookReports {

namespace {

HMODULE s_module = nullptr;
Sinks s_sinks;
HHOOK s_callWndProc = nullptr;
HHOOK s_callWndProcRet = nullptr;
HHOOK s_getMessage = nullptr;
HHOOK s_keyboardFilter = nullptr;
HHOOK s_mouseFilter = nullptr;

// Areas seen before a paint or a move, reported once it is done: by window, in this process.
constexpr int PendingSlots = 32;
struct Pending
{
	HWND window = nullptr;
	DWORD thread = 0;
	RECT area {};
	bool moving = false;
};
Pending s_pending[PendingSlots];
CRITICAL_SECTION s_pendingLock;
bool s_lockReady = false;
HCURSOR s_lastCursor = nullptr;

bool silent()
{
	return s_sinks.silent == nullptr || s_sinks.silent();
}

// the paint has reached the screen once the display has answered a request made after it
void settle()
{
	GdiFlush();
	HDC screen = GetDC(nullptr);
	if (screen != nullptr) {
		GetPixel(screen, 0, 0);
		ReleaseDC(nullptr, screen);
	}
}

void report(const RECT& area)
{
	if (s_sinks.rect != nullptr && area.left < area.right && area.top < area.bottom) {
		s_sinks.rect(area);
	}
}

bool updateArea(HWND window, RECT& area)
{
	if (!GetUpdateRect(window, &area, FALSE) || IsRectEmpty(&area)) {
		return false;
	}
	MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&area), 2);
	return true;
}

void remember(HWND window, const RECT& area, bool moving)
{
	if (!s_lockReady) {
		return;
	}
	EnterCriticalSection(&s_pendingLock);
	Pending* free = nullptr;
	for (Pending& slot : s_pending) {
		if (slot.window == window && slot.moving == moving) {
			UnionRect(&slot.area, &slot.area, &area);
			free = nullptr;
			LeaveCriticalSection(&s_pendingLock);
			return;
		}
		if (slot.window == nullptr && free == nullptr) {
			free = &slot;
		}
	}
	if (free != nullptr) {
		free->window = window;
		free->thread = GetCurrentThreadId();
		free->area = area;
		free->moving = moving;
	}
	LeaveCriticalSection(&s_pendingLock);
	if (free == nullptr) {
		// no room: report it now rather than lose it
		report(area);
	}
}

// takes the remembered area of a window (moving or painting); false when there is none
bool take(HWND window, bool moving, RECT& area)
{
	if (!s_lockReady) {
		return false;
	}
	bool found = false;
	EnterCriticalSection(&s_pendingLock);
	for (Pending& slot : s_pending) {
		if (slot.window == window && slot.moving == moving) {
			area = slot.area;
			slot = Pending();
			found = true;
			break;
		}
	}
	LeaveCriticalSection(&s_pendingLock);
	return found;
}

// the paints of this thread's windows that were dispatched since the last hook call are done now
void flushThread()
{
	if (!s_lockReady) {
		return;
	}
	RECT areas[PendingSlots];
	int count = 0;
	const DWORD thread = GetCurrentThreadId();
	EnterCriticalSection(&s_pendingLock);
	for (Pending& slot : s_pending) {
		if (slot.window != nullptr && !slot.moving && slot.thread == thread) {
			areas[count++] = slot.area;
			slot = Pending();
		}
	}
	LeaveCriticalSection(&s_pendingLock);
	if (count > 0) {
		settle();
		for (int i = 0; i < count; ++i) {
			report(areas[i]);
		}
	}
}

void checkCursor()
{
	if (s_sinks.cursor == nullptr) {
		return;
	}
	HCURSOR cursor = GetCursor();
	if (cursor != nullptr && cursor != s_lastCursor) {
		s_lastCursor = cursor;
		s_sinks.cursor(cursor);
	}
}

void beforeMessage(HWND window, UINT message)
{
	RECT area;
	switch (message) {
	case WM_PAINT:
		if (updateArea(window, area)) {
			remember(window, area, false);
		}
		break;
	case WM_NCPAINT:
		if (GetWindowRect(window, &area)) {
			remember(window, area, false);
		}
		break;
	case WM_WINDOWPOSCHANGING:
		if (IsWindowVisible(window) && GetWindowRect(window, &area)) {
			remember(window, area, true);
		}
		break;
	default:
		break;
	}
}

void afterMessage(HWND window, UINT message)
{
	RECT area;
	switch (message) {
	case WM_PAINT:
	case WM_NCPAINT:
		if (take(window, false, area)) {
			settle();
			report(area);
		}
		break;
	case WM_WINDOWPOSCHANGED:
		// where the window was and where it is now
		if (take(window, true, area)) {
			settle();
			report(area);
			if (GetWindowRect(window, &area)) {
				report(area);
			}
		}
		break;
	default:
		break;
	}
	checkCursor();
}

LRESULT CALLBACK callWndProc(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION && !silent()) {
		const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
		flushThread();
		beforeMessage(sent->hwnd, sent->message);
	}
	return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK callWndProcRet(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION && !silent()) {
		const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
		afterMessage(sent->hwnd, sent->message);
	}
	return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK getMessage(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION && wParam == PM_REMOVE && !silent()) {
		const auto* posted = reinterpret_cast<const MSG*>(lParam);
		flushThread();
		if (posted->message == WM_PAINT && posted->hwnd != nullptr) {
			// dispatched next: reported now as well, and again at this thread's next message
			RECT area;
			if (updateArea(posted->hwnd, area)) {
				report(area);
				remember(posted->hwnd, area, false);
			}
		} else if (posted->message == WM_MOUSEMOVE || posted->message == WM_NCMOUSEMOVE) {
			checkCursor();
		}
	}
	return CallNextHookEx(nullptr, code, wParam, lParam);
}

// local devices are swallowed, injected events (the viewers') go on
LRESULT CALLBACK keyboardFilter(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION && !(reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->flags & LLKHF_INJECTED)) {
		return 1;
	}
	return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK mouseFilter(int code, WPARAM wParam, LPARAM lParam)
{
	if (code == HC_ACTION && !(reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam)->flags & LLMHF_INJECTED)) {
		return 1;
	}
	return CallNextHookEx(nullptr, code, wParam, lParam);
}

void setFilter(HHOOK& hook, int type, HOOKPROC procedure, BOOL block)
{
	if (block && hook == nullptr) {
		hook = SetWindowsHookExA(type, procedure, s_module, 0);
	} else if (!block && hook != nullptr) {
		UnhookWindowsHookEx(hook);
		hook = nullptr;
	}
}

} // namespace

void attach(HMODULE module, const Sinks& sinks)
{
	s_module = module;
	s_sinks = sinks;
	InitializeCriticalSection(&s_pendingLock);
	s_lockReady = true;
}

void detach()
{
	removeWindowHooks();
	setKeyboardFilter(FALSE);
	setMouseFilter(FALSE);
	if (s_lockReady) {
		s_lockReady = false;
		DeleteCriticalSection(&s_pendingLock);
	}
}

bool installWindowHooks()
{
	if (windowHooksInstalled()) {
		return true;
	}
	s_callWndProc = SetWindowsHookExA(WH_CALLWNDPROC, callWndProc, s_module, 0);
	s_callWndProcRet = SetWindowsHookExA(WH_CALLWNDPROCRET, callWndProcRet, s_module, 0);
	s_getMessage = SetWindowsHookExA(WH_GETMESSAGE, getMessage, s_module, 0);
	if (!windowHooksInstalled()) {
		removeWindowHooks();
		return false;
	}
	return true;
}

void removeWindowHooks()
{
	for (HHOOK* hook : { &s_callWndProc, &s_callWndProcRet, &s_getMessage }) {
		if (*hook != nullptr) {
			UnhookWindowsHookEx(*hook);
			*hook = nullptr;
		}
	}
}

bool windowHooksInstalled()
{
	return s_callWndProc != nullptr && s_callWndProcRet != nullptr && s_getMessage != nullptr;
}

void setKeyboardFilter(BOOL block)
{
	setFilter(s_keyboardFilter, WH_KEYBOARD_LL, keyboardFilter, block);
}

void setMouseFilter(BOOL block)
{
	setFilter(s_mouseFilter, WH_MOUSE_LL, mouseFilter, block);
}

} // namespace HookReports

namespace HookReports {

int filters()
{
	return (s_keyboardFilter != nullptr ? 1 : 0) | (s_mouseFilter != nullptr ? 2 : 0);
}

} // namespace HookReports
