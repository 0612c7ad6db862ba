#include "ScreenCapture.h"

#include "VNCLog.h"
#include "VideoDriver.h"

namespace {

bool versionAtLeast(DWORD major, DWORD minor, WORD servicePack)
{
	OSVERSIONINFOEXW version {};
	version.dwOSVersionInfoSize = sizeof(version);
	version.dwMajorVersion = major;
	version.dwMinorVersion = minor;
	version.wServicePackMajor = servicePack;
	ULONGLONG condition = 0;
	condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
	condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
	condition = VerSetConditionMask(condition, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
	return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, condition) != FALSE;
}

} // namespace

ScreenCapture::ScreenCapture() : m_osKind(detectOsKind())
{
}

uint32_t ScreenCapture::detectOsKind()
{
	if (versionAtLeast(6, 2, 0)) {
		return OsWin8;
	}
	if (versionAtLeast(6, 0, 0)) {
		return OsVista;
	}
	if (versionAtLeast(5, 1, 3)) {
		return OsXpSp3;
	}
	return OsOlder;
}

uint64_t ScreenCapture::viewSize(const void* view)
{
	if (view == nullptr) {
		return 0;
	}
	// a view is one allocation: its committed regions of the same allocation base, one after the other
	const auto* base = static_cast<const uint8_t*>(view);
	const uint8_t* at = base;
	uint64_t size = 0;
	for (;;) {
		MEMORY_BASIC_INFORMATION info {};
		if (VirtualQuery(at, &info, sizeof(info)) != sizeof(info) || info.AllocationBase != view ||
			info.State != MEM_COMMIT) {
			break;
		}
		const uint64_t region = uint64_t(static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize - at);
		size += region;
		at += region;
	}
	return size;
}

bool CheckMirrorDriver(bool)
{
	if (versionAtLeast(6, 2, 0)) {
		return true;
	}
	char directory[MAX_PATH] {};
	const UINT length = GetSystemDirectoryA(directory, sizeof(directory));
	if (length == 0 || length >= sizeof(directory) - 12) {
		return false;
	}
	strcat(directory, "\\user32.dll");
	HMODULE user32 = LoadLibraryA(directory);
	if (user32 == nullptr) {
		return false;
	}
	using EnumDevices = BOOL(WINAPI*)(LPCSTR, DWORD, PDISPLAY_DEVICEA, DWORD);
	auto enumDevices = reinterpret_cast<EnumDevices>(reinterpret_cast<void*>(GetProcAddress(user32, "EnumDisplayDevicesA")));
	bool found = false;
	if (enumDevices != nullptr) {
		DISPLAY_DEVICEA device {};
		device.cb = sizeof(device);
		for (DWORD number = 0; enumDevices(nullptr, number, &device, 0); ++number) {
			if (strcmp(device.DeviceString, VideoDriver::DeviceString) == 0) {
				found = true;
				break;
			}
			device = {};
			device.cb = sizeof(device);
		}
	}
	FreeLibrary(user32);
	return found;
}
