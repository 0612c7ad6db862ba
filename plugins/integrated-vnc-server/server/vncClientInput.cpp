#include "vncClientInput.h"
#include "VNCLog.h"

#include <windows.h>

#include <atomic>

void vncInjectKey(uint32_t keysym, bool down, bool, bool)
{
	// the keysym translation of the desktop side is not part of this server yet: say so once
	static std::atomic<bool> told{false};
	if (told.exchange(true) == false) {
		vnclog.Print(3, "void vncInjectKey(uint32_t, bool, bool, bool): key injection is not available, "
						"keysym 0x%x (%s) dropped\n",
					 unsigned(keysym), down ? "down" : "up");
	}
}

void vncInjectPointer(const vncPointerInput& input)
{
	if (input.viaMouseEvent) {
		mouse_event(input.flags, DWORD(input.x), DWORD(input.y), DWORD(input.wheel), vncPointerInput::ExtraInfo);
		return;
	}
	INPUT event{};
	event.type = INPUT_MOUSE;
	event.mi.dx = input.x;
	event.mi.dy = input.y;
	event.mi.mouseData = DWORD(input.wheel);
	event.mi.dwFlags = input.flags;
	event.mi.time = 0;
	event.mi.dwExtraInfo = vncPointerInput::ExtraInfo;
	if (SendInput(1, &event, sizeof(event)) != 1) {
		vnclog.Print(3, "void vncInjectPointer(const vncPointerInput&): SendInput refused flags 0x%x\n",
					 unsigned(input.flags));
	}
}
