// The hidden window of the desktop and the thread that runs it: it receives the rectangles and cursor
// changes the hook libraries report from other processes, the system's display, palette, clipboard-chain
// and power notifications, and the control messages of the server's other threads; it loads the two hook
// libraries and installs and removes their hooks.
#pragma once

#include <windows.h>

#include <cstdint>

// the registered hook messages, filled during the module's static initialisation
extern UINT drawRectMessage;
extern UINT copyRectMessage;
extern UINT mouseMessage;

namespace vncHookWindow {

constexpr char DrawRectName[] = "WinVNC.Update.DrawRect";
constexpr char CopyRectName[] = "WinVNC.Update.CopyRect";
constexpr char MouseName[] = "WinVNC.Update.Mouse";
constexpr char WindowClass[] = "WinVNC desktop sink";
constexpr char WindowTitle[] = "WinVNC";
constexpr char MessageHooksLibrary[] = "vnchooks.dll";
constexpr char RingHooksLibrary[] = "schook_legacy64.dll";

// control messages of the window
constexpr UINT User1Message = 0x8006;
constexpr UINT HookControlMessage = 0x8007;
constexpr UINT EndThreadMessage = 0x8008;
constexpr UINT CursorUpdateMessage = 0x8009;
constexpr UINT DriverDisplayChangeMessage = 0x800A;
constexpr UINT User1OtherMessage = 0x800B;
constexpr UINT TimerMessage = 0x800C;

// the full-screen request of WM_COPYDATA
constexpr ULONG_PTR FullScreenRequestData = 112233;
constexpr DWORD FullScreenRequestRecord = 20;

// hook control codes; every other code removes the hooks
constexpr WPARAM InstallHooks = 1;
constexpr WPARAM ApplyInputFilters = 2;

// their periods are in vncDesktopTimings
constexpr UINT_PTR InstallTimer = 100;
constexpr UINT_PTR CursorTimer = 110;
constexpr UINT_PTR HelperTimer = 1001;
constexpr UINT HelperTimerMs = 1000;

// the input desktop as the thread opens it: GENERIC_WRITE with the desktop rights the window needs
constexpr ACCESS_MASK InputDesktopAccess = 0x400001CF;
constexpr DWORD RegionBusyPollMs = 5;
constexpr DWORD HelperIdlePollMs = 100;

} // namespace vncHookWindow

void RegisterHookMessages();
DWORD WINAPI HookWindowThread(LPVOID desktop);
LRESULT CALLBACK DesktopWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
