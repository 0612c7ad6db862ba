#include "vncClientInput.h"
#include "InjectKeysym.h"
#include "VNCLog.h"

#include <windows.h>

void vncInjectKey(uint32_t keysym, bool down, bool japaneseInput, bool unicodeInput)
{
	InjectKeysym(keysym, down, japaneseInput, unicodeInput);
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
