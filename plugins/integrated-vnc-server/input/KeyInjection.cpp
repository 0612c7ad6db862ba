#include "InjectKeysym.h"

#include <windows.h>

#include <atomic>
#include <initializer_list>

namespace {

std::atomic<VirtualKeyRoute> virtualKeyRoute{nullptr};

} // namespace

void SetVirtualKeyRoute(VirtualKeyRoute route)
{
	virtualKeyRoute = route;
}

void InjectVirtualKey(uint8_t virtualKey, uint8_t scanCode, uint32_t flags, uintptr_t extraInfo)
{
	const auto route = virtualKeyRoute.load();
	if (route != nullptr && route(virtualKey, scanCode, flags)) {
		return;
	}
	keybd_event(virtualKey, scanCode, flags, ULONG_PTR(extraInfo));
}

void ReleaseModifierKeys()
{
	for (const int virtualKey : {VK_LSHIFT, VK_LCONTROL, VK_LMENU, VK_RSHIFT, VK_RCONTROL, VK_RMENU}) {
		if (GetAsyncKeyState(virtualKey) & 0x8000) {
			// right Ctrl and right Alt are extended keys: a release without the flag lifts the left key's state
			const uint32_t extended = virtualKey == VK_RCONTROL || virtualKey == VK_RMENU ? KEYEVENTF_EXTENDEDKEY : 0;
			InjectVirtualKey(uint8_t(virtualKey), uint8_t(MapVirtualKeyA(UINT(virtualKey), MAPVK_VK_TO_VSC)),
				KEYEVENTF_KEYUP | extended, 0);
		}
	}
}
