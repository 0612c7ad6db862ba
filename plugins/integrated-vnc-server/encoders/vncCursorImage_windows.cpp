// The cursor's description from GDI, and the cursor size from the user's settings in the registry.
#include "vncCursorImage.h"

#include "VNCLog.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<uint32_t> s_cursorSize { 0 };
std::atomic<DWORD> s_cursorSizeTick { 0 };

constexpr DWORD CursorSizeRereadInterval = 5000;

bool readDword(const char* key, const char* name, DWORD& value)
{
	HKEY handle;
	if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
		return false;
	}
	DWORD data = 0;
	DWORD size = sizeof(data);
	DWORD type = 0;
	const bool read = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
						  ERROR_SUCCESS &&
					  type == REG_DWORD;
	RegCloseKey(handle);
	if (read) {
		value = data;
	}
	return read;
}

uint32_t readCursorSize()
{
	DWORD size = 32;
	readDword("Control Panel\\Cursors", "CursorBaseSize", size);
	if (size == 32) {
		DWORD cursorSize = 1;
		if (readDword("Software\\Microsoft\\Accessibility", "CursorSize", cursorSize) && cursorSize > 1) {
			size = cursorSize * 8 + 24;
		}
	}
	return size;
}

} // namespace

bool readSystemCursor(void* cursor, vncCursorImage& image, const char* signature)
{
	ICONINFO info;
	if (!GetIconInfo(static_cast<HCURSOR>(cursor), &info)) {
		vnclog.Print(9, "%s: GetIconInfo() failed.\n", signature);
		return false;
	}
	if (info.hbmColor != nullptr) {
		BITMAP colourBitmap;
		if (GetObjectA(info.hbmColor, sizeof(colourBitmap), &colourBitmap)) {
			image.colourWidth = colourBitmap.bmWidth;
			image.colourHeight = colourBitmap.bmHeight;
		}
		DeleteObject(info.hbmColor);
		image.colour = true;
	}
	if (info.hbmMask == nullptr) {
		vnclog.Print(9, "%s: cursor bitmap handle is NULL.\n", signature);
		return false;
	}
	BITMAP mask;
	if (!GetObjectA(info.hbmMask, sizeof(mask), &mask)) {
		vnclog.Print(9, "%s: GetObject() for bitmap failed.\n", signature);
		DeleteObject(info.hbmMask);
		return false;
	}
	if (mask.bmPlanes != 1 || mask.bmBitsPixel != 1) {
		vnclog.Print(9, "%s: incorrect data in cursor bitmap.\n", signature);
		DeleteObject(info.hbmMask);
		return false;
	}
	image.maskWidth = mask.bmWidth;
	image.maskHeight = mask.bmHeight;
	image.maskRowBytes = mask.bmWidthBytes;
	image.hotX = int(info.xHotspot);
	image.hotY = int(info.yHotspot);
	const LONG maskBytes = mask.bmWidthBytes * mask.bmHeight;
	image.maskBits.assign(size_t(maskBytes > 0 ? maskBytes : 0), 0);
	const LONG read = maskBytes > 0 ? GetBitmapBits(info.hbmMask, maskBytes, image.maskBits.data()) : 0;
	DeleteObject(info.hbmMask);
	if (read <= 0) {
		vnclog.Print(9, "%s: GetBitmapBits() failed.\n", signature);
		return false;
	}
	// only what the system gave is ever read
	image.maskBits.resize(size_t(read));
	return true;
}

uint32_t configuredCursorSize()
{
	const DWORD now = GetTickCount();
	// read again when unknown or older than five seconds; a race only reads the registry once more
	if (s_cursorSize == 0 || now - s_cursorSizeTick >= CursorSizeRereadInterval) {
		s_cursorSize = readCursorSize();
		s_cursorSizeTick = now;
	}
	return s_cursorSize;
}

void setTestCursorSize(uint32_t)
{
}
