// The server's key input: a viewer's keysym typed as local keystrokes, the one place where a virtual key
// reaches Windows (or the keyboard helper), and the release of held modifiers when the capture ends.
#pragma once

#include <cstdint>

// types one KeyEvent of a client through the process's keysym translator
void InjectKeysym(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput);

// presses or releases one virtual key (flags: KEYEVENTF_*), through the keyboard helper when it takes
// the key, else through keybd_event
void InjectVirtualKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uintptr_t extraInfo);

// lifts left and right Shift, Ctrl and Alt where they are down
void ReleaseModifierKeys();
