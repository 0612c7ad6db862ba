// Key input from keysyms: a viewer's keysym typed as local keystrokes, the one place where a virtual key
// reaches Windows (or the server's keyboard helper), and the release of held modifiers when the capture
// ends. Each module that links it (the server, the platform plugin) has its own translator and route.
#pragma once

#include <cstdint>

// types one KeyEvent of a client through the process's keysym translator
void InjectKeysym(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput);

// where a virtual key goes before keybd_event: true when the route took it (the server's keyboard helper)
using VirtualKeyRoute = bool (*)(uint8_t virtualKey, uint8_t scanCode, uint32_t flags);
void SetVirtualKeyRoute(VirtualKeyRoute route);

// presses or releases one virtual key (flags: KEYEVENTF_*), through the route when it takes the key, else
// through keybd_event
void InjectVirtualKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uintptr_t extraInfo);

// lifts left and right Shift, Ctrl and Alt where they are down
void ReleaseModifierKeys();
