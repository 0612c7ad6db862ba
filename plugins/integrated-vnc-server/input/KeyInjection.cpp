#include "InjectKeysym.h"

#include "KeyboardHelper.h"

#include <windows.h>

#include <initializer_list>

void InjectVirtualKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uintptr_t extraInfo)
{
	if (keyboardHelperTakesKey(virtualKey, scanCode, flags)) {
		return;
	}
	keybd_event(virtualKey, scanCode, flags, ULONG_PTR(extraInfo));
}

void ReleaseModifierKeys()
{
	for (const int virtualKey : {VK_LSHIFT, VK_LCONTROL, VK_LMENU, VK_RSHIFT, VK_RCONTROL, VK_RMENU}) {
		if (GetAsyncKeyState(virtualKey) & 0x8000) {
			InjectVirtualKey(uint8_t(virtualKey), uint8_t(MapVirtualKeyA(UINT(virtualKey), MAPVK_VK_TO_VSC)),
				KEYEVENTF_KEYUP, 0);
		}
	}
}
