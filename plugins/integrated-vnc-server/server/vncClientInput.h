// A viewer's key and pointer events handed to the local desktop.
#pragma once

#include "vncPointerEvent.h"

#include <cstdint>

void vncInjectKey(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput);
// one mouse input, through SendInput, or mouse_event on the single-monitor path
void vncInjectPointer(const vncPointerInput& input);
