// The monitor table: every display device attached to the desktop, the primary one first, and the whole
// virtual screen in the last record.
#include "vncDesktop.h"

#include "VNCLog.h"

namespace {

constexpr char EnumerateSignature[] = "void vncDesktop::EnumerateMonitors()";

} // namespace

void vncDesktop::EnumerateMonitors()
{
	m_monitorCount = 0;
	m_monitorsByName.clear();
	int nextIndex = 1;
	bool warned = false;
	DISPLAY_DEVICEA device {};
	device.cb = sizeof(device);
	for (DWORD number = 0; EnumDisplayDevicesA(nullptr, number, &device, 0); ++number) {
		const DWORD state = device.StateFlags;
		const bool attached = (state & (DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) ==
							  DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
		if (attached) {
			const bool primary = (state & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
			// the records before the virtual screen's are all there is room for
			if (!primary && nextIndex >= AllMonitors) {
				if (!warned) {
					vnclog.Print(3, "%s: more than %d monitors: %s and those after it are ignored\n",
						EnumerateSignature, AllMonitors - 1, device.DeviceName);
					warned = true;
				}
			} else {
				DEVMODEA mode {};
				mode.dmSize = sizeof(mode);
				EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &mode);
				++m_monitorCount;
				vncMonitor record;
				record.width = int32_t(mode.dmPelsWidth);
				record.height = int32_t(mode.dmPelsHeight);
				record.depth = int32_t(mode.dmBitsPerPel);
				record.x = mode.dmPosition.x;
				record.y = mode.dmPosition.y;
				m_monitors[primary ? 0 : nextIndex++] = record;
				m_monitorsByName.emplace(device.DeviceName, record);
			}
		}
		device = {};
		device.cb = sizeof(device);
	}
	// the enumeration ends on a failure that is no error: the next log line must not carry it
	SetLastError(ERROR_SUCCESS);
	vncMonitor& all = m_monitors[AllMonitors];
	all.x = GetSystemMetrics(SM_XVIRTUALSCREEN);
	all.y = GetSystemMetrics(SM_YVIRTUALSCREEN);
	all.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
	all.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
	all.depth = m_monitors[0].depth;
	m_monitorsByName.emplace(AllMonitorsName, all);
}
