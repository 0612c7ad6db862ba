#include "VideoDriver.h"

#include "VNCLog.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char SharedMemorySignature[] = "CHAR* VideoDriver::videoMemory_GetSharedMemory()";
constexpr char ServicesKey[] =
	"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\mv2";
constexpr char ProfileKey[] = "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\";
constexpr char AttachValue[] = "Attach.ToDesktop";
constexpr DWORD ModeFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_POSITION;
constexpr DWORD GlobalReset = CDS_UPDATEREGISTRY | CDS_GLOBAL | CDS_RESET;
constexpr int EscapeShowCursor1 = 1030;
constexpr int EscapeShowCursor2 = 1060;
constexpr int EscapeHideCursor = 1061;
constexpr uint64_t ChangeBufferBytes = ScreenCapture::ChangeBufferSize;

// the calling thread on the input desktop while a mode changes, and back afterwards
class InputDesktopScope
{
public:
	InputDesktopScope() : m_previous(GetThreadDesktop(GetCurrentThreadId()))
	{
		m_input = OpenInputDesktop(0, FALSE, MAXIMUM_ALLOWED);
		if (m_input != nullptr) {
			SetThreadDesktop(m_input);
		}
	}
	~InputDesktopScope()
	{
		if (m_input != nullptr) {
			SetThreadDesktop(m_previous);
			CloseDesktop(m_input);
		}
	}

private:
	HDESK m_previous;
	HDESK m_input = nullptr;
};

DEVMODEA mirrorMode(DWORD bits, int x, int y, int width, int height)
{
	DEVMODEA mode {};
	mode.dmSize = sizeof(DEVMODEA);
	std::strncpy(reinterpret_cast<char*>(mode.dmDeviceName), VideoDriver::DeviceName, sizeof(mode.dmDeviceName) - 1);
	mode.dmFields = ModeFields;
	mode.dmBitsPerPel = bits;
	mode.dmPosition.x = x;
	mode.dmPosition.y = y;
	mode.dmPelsWidth = DWORD(width);
	mode.dmPelsHeight = DWORD(height);
	return mode;
}

bool setAttachValue(HKEY parent, const char* path, const std::string& subkey, DWORD value)
{
	HKEY key = nullptr;
	if (RegCreateKeyExA(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
		return false;
	}
	HKEY device = nullptr;
	bool done = false;
	if (RegCreateKeyExA(key, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &device, nullptr) == ERROR_SUCCESS) {
		done = RegSetValueExA(device, AttachValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
			   ERROR_SUCCESS;
		RegCloseKey(device);
	}
	RegCloseKey(key);
	return done;
}

CaptureEngineDecisions::FileFacts fileFacts(HANDLE file)
{
	CaptureEngineDecisions::FileFacts facts;
	if (file == INVALID_HANDLE_VALUE) {
		return facts;
	}
	facts.opened = true;
	LARGE_INTEGER size {};
	if (GetFileSizeEx(file, &size)) {
		facts.size = uint64_t(size.QuadPart);
	}
	FILETIME written {};
	if (GetFileTime(file, nullptr, nullptr, &written)) {
		facts.writeTime = uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime;
	}
	return facts;
}

} // namespace

VideoDriver::VideoDriver() = default;

VideoDriver::~VideoDriver()
{
	detach();
}

bool VideoDriver::findMirrorDevice(DISPLAY_DEVICEA& device)
{
	device = {};
	device.cb = sizeof(device);
	for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &device, 0); ++number) {
		if (std::strcmp(device.DeviceString, DeviceString) == 0) {
			return true;
		}
		device = {};
		device.cb = sizeof(device);
	}
	return false;
}

bool VideoDriver::driverUsable()
{
	DISPLAY_DEVICEA device;
	if (!findMirrorDevice(device)) {
		return false;
	}
	HDC dc = CreateDCA("DISPLAY", device.DeviceName, nullptr, nullptr);
	if (dc == nullptr) {
		return false;
	}
	DeleteDC(dc);
	return true;
}

bool VideoDriver::primaryBitsPerPixel(DWORD& bits)
{
	DEVMODEA mode {};
	mode.dmSize = sizeof(mode);
	if (m_osKind == OsVista) {
		DISPLAY_DEVICEA device {};
		device.cb = sizeof(device);
		bool found = false;
		for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &device, 0); ++number) {
			if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
				found = true;
				break;
			}
			device = {};
			device.cb = sizeof(device);
		}
		if (!found || !EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode)) {
			return false;
		}
	} else if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
		return false;
	}
	bits = mode.dmBitsPerPel;
	return bits == 8 || bits == 16 || bits == 32;
}

bool VideoDriver::registryAttach(bool attach, int x, int y, int width, int height)
{
	DWORD bits = 32;
	if (attach) {
		if (!primaryBitsPerPixel(bits)) {
			return false;
		}
		m_sharedSize = CaptureEngineDecisions::sharedFileSize(uint32_t(width), uint32_t(height), bits);
	}
	DISPLAY_DEVICEA device;
	if (!findMirrorDevice(device)) {
		return false;
	}
	const std::string subkey = CaptureEngineDecisions::deviceSubkey(device.DeviceKey);
	if (attach) {
		vnclog.Print(9, "mirror device: %s %s %s %s\n", device.DeviceName, device.DeviceString, device.DeviceID,
			device.DeviceKey);
	}
	setAttachValue(HKEY_LOCAL_MACHINE, ServicesKey, subkey, attach ? 1 : 0);
	DEVMODEA mode = attach ? mirrorMode(bits, x, y, width, height) : mirrorMode(32, 0, 0, 0, 0);
	if (!attach) {
		mode.dmFields = 0;
		const char* system = std::strstr(device.DeviceKey, "SYSTEM");
		if (system == nullptr) {
			system = std::strstr(device.DeviceKey, "System");
		}
		if (system != nullptr) {
			HKEY key = nullptr;
			const std::string path = std::string(ProfileKey) + system;
			if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
				const DWORD off = 0;
				RegSetValueExA(key, AttachValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof(off));
				RegCloseKey(key);
			}
		}
	}
	InputDesktopScope onInputDesktop;
	ChangeDisplaySettingsExA(device.DeviceName, &mode, nullptr, CDS_UPDATEREGISTRY, nullptr);
	return ChangeDisplaySettingsExA(device.DeviceName, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

bool VideoDriver::modeChangeAttach(bool attach, int x, int y, int width, int height)
{
	DWORD bits = 32;
	if (!primaryBitsPerPixel(bits)) {
		return false;
	}
	if (attach) {
		m_sharedSize = CaptureEngineDecisions::sharedFileSize(uint32_t(width), uint32_t(height), bits);
	}
	DISPLAY_DEVICEA device;
	if (!findMirrorDevice(device)) {
		return false;
	}
	DEVMODEA mode = attach ? mirrorMode(bits, x, y, width, height) : mirrorMode(bits, 0, 0, 0, 0);
	InputDesktopScope onInputDesktop;
	if (ChangeDisplaySettingsExA(device.DeviceName, &mode, nullptr, GlobalReset, nullptr) != DISP_CHANGE_SUCCESSFUL) {
		return false;
	}
	return ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

void VideoDriver::videoDriver_start(int x, int y, int width, int height, bool, int)
{
	lastCounter = 1;
	m_sharedView = nullptr;
	bool attached = false;
	m_attachTried = m_osKind == OsXpSp3 || m_osKind == OsVista;
	if (m_osKind == OsXpSp3) {
		attached = registryAttach(true, x, y, width, height) && driverUsable();
	} else if (m_osKind == OsVista) {
		modeChangeAttach(true, x, y, width, height);
		attached = driverUsable() || (registryAttach(true, x, y, width, height) && driverUsable());
	}
	if (!attached) {
		return;
	}
	char* view = videoMemory_GetSharedMemory();
	if (view != nullptr) {
		m_sharedView = view;
		m_changeBuffer = view;
		m_framebuffer = reinterpret_cast<uint8_t*>(view) + ChangeBufferBytes;
	}
}

void VideoDriver::detach()
{
	if (!m_attachTried) {
		return;
	}
	m_attachTried = false;
	if (m_osKind == OsXpSp3) {
		registryAttach(false, 0, 0, 0, 0);
	} else if (m_osKind == OsVista) {
		modeChangeAttach(false, 0, 0, 0, 0);
	}
	if (m_sharedView != nullptr) {
		UnmapViewOfFile(m_sharedView);
		m_sharedView = nullptr;
	}
}

void VideoDriver::videoDriver_stop()
{
	detach();
	m_changeBuffer = nullptr;
	m_framebuffer = nullptr;
	m_sharedView = nullptr;
}

char* VideoDriver::videoMemory_GetSharedMemory()
{
	HANDLE files[2];
	files[0] = CreateFileA(SharedFile0, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
		OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	files[1] = CreateFileA(SharedFile1, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
		OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	const int chosen = CaptureEngineDecisions::chooseSharedFile(fileFacts(files[0]), fileFacts(files[1]), m_sharedSize);
	char* view = nullptr;
	if (chosen < 0) {
		vnclog.Print(5, "%s: Error video.dat \n", SharedMemorySignature);
	} else {
		HANDLE mapping = CreateFileMappingA(files[chosen], nullptr, PAGE_READWRITE, 0, 0, nullptr);
		if (mapping != nullptr) {
			view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
			CloseHandle(mapping);
		}
	}
	for (HANDLE file : files) {
		if (file != INVALID_HANDLE_VALUE) {
			CloseHandle(file);
		}
	}
	return view;
}

bool VideoDriver::showCursor()
{
	HDC screen = GetDC(nullptr);
	ExtEscape(screen, EscapeShowCursor1, 0, nullptr, 0, nullptr);
	ExtEscape(screen, EscapeShowCursor2, 0, nullptr, 0, nullptr);
	ReleaseDC(nullptr, screen);
	return true;
}

bool VideoDriver::hideCursor()
{
	HDC screen = GetDC(nullptr);
	ExtEscape(screen, EscapeHideCursor, 0, nullptr, 0, nullptr);
	ReleaseDC(nullptr, screen);
	return true;
}
