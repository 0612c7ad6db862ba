// What both hook libraries share: the window hooks that run in every hooked process and find the areas
// painted there and the cursor shown, and the low-level hooks in the server's process that swallow the
// local keyboard and mouse while letting injected input through. Each library says where a report goes.
#pragma once

#include <windows.h>

namespace HookReports {

// where a library sends a painted area (screen coordinates) and a new cursor; set once at attach
using RectSink = void (*)(const RECT& area);
using CursorSink = void (*)(HCURSOR cursor);
// true where nothing is to be reported (the server's own process, or no server listening)
using Silent = bool (*)();

struct Sinks
{
	RectSink rect = nullptr;
	CursorSink cursor = nullptr;
	Silent silent = nullptr;
};

// the library's module and sinks; DllMain fills them
void attach(HMODULE module, const Sinks& sinks);
void detach();

// the global window hooks of every GUI thread; false when one of them could not be set
bool installWindowHooks();
void removeWindowHooks();
bool windowHooksInstalled();

// the low-level filters, in the calling thread, which must run a message loop; block false removes them
void setKeyboardFilter(BOOL block);
void setMouseFilter(BOOL block);
// 1 when the keyboard filter is set, plus 2 when the mouse filter is
int filters();

} // namespace HookReports
