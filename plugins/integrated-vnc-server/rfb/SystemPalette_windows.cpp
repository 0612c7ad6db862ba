// The system palette of the mirror display driver when it is attached, else of the screen.
#include "SystemPalette.h"

#include <windows.h>

namespace rfb {

namespace {

// a device context on the mirror display driver, or null
HDC rfbOpenMirrorDriverDC()
{
	using EnumDisplayDevicesFunction = BOOL(WINAPI*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
	HMODULE user32 = GetModuleHandleA("USER32");
	if (user32 == nullptr) {
		return nullptr;
	}
	const auto enumDisplayDevices =
		reinterpret_cast<EnumDisplayDevicesFunction>(reinterpret_cast<void*>(GetProcAddress(user32, "EnumDisplayDevicesA")));
	if (enumDisplayDevices == nullptr) {
		return nullptr;
	}
	DISPLAY_DEVICEA device;
	for (DWORD index = 0;; ++index) {
		ZeroMemory(&device, sizeof(device));
		device.cb = sizeof(device);
		if (!enumDisplayDevices(nullptr, index, &device, 0)) {
			return nullptr;
		}
		if (lstrcmpA(device.DeviceString, "mv video hook driver2") == 0) {
			return CreateDCA("DISPLAY", device.DeviceName, nullptr, nullptr);
		}
	}
}

} // namespace

SystemPalette readSystemPalette()
{
	const auto callersError = GetLastError();
	SystemPalette palette;
	HDC dc = rfbOpenMirrorDriverDC();
	palette.fromMirrorDriver = dc != nullptr;
	if (dc == nullptr) {
		dc = GetDC(nullptr);
	}
	if (dc == nullptr) {
		return palette;
	}
	PALETTEENTRY entries[256];
	const UINT count = GetSystemPaletteEntries(dc, 0, 256, entries);
	palette.count = count > 256 ? 256 : count;
	for (UINT i = 0; i < palette.count; ++i) {
		palette.entries[i].red = entries[i].peRed;
		palette.entries[i].green = entries[i].peGreen;
		palette.entries[i].blue = entries[i].peBlue;
	}
	if (palette.fromMirrorDriver) {
		DeleteDC(dc);
	} else {
		ReleaseDC(nullptr, dc);
	}
	// the end of the display list and Wine's DC calls leave error codes behind although nothing failed:
	// the log bridge would report them with the caller's next line
	SetLastError(callersError);
	return palette;
}

void setTestSystemPalette(const PaletteEntry*, unsigned int)
{
}

} // namespace rfb
