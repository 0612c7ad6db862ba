#include "desktopSelector.h"

#include "InputDesktopDecision.h"
#include "ServerSettings.h"
#include "VNCLog.h"

#include <cstring>

namespace {

constexpr int DesktopNameSize = 256;
// read, create windows and menus, hooks, enumerate, write, switch
constexpr ACCESS_MASK InputDesktopRights = 0x1CF;
constexpr ACCESS_MASK SelectDesktopRights = GENERIC_WRITE | InputDesktopRights;

#define SELECTHDESK_LOG "BOOL desktopSelector::SelectHDESK(HDESK)"
#define SELECTDESKTOP_LOG "BOOL desktopSelector::SelectDesktop(char*, HDESK__**)"
#define MESSAGEBOX_LOG "DWORD MessageBoxSecure(HWND, LPCTSTR, LPCTSTR, UINT)"

bool desktopName(HDESK desktop, char (&name)[DesktopNameSize])
{
	std::memset(name, 0, sizeof(name));
	DWORD needed = 0;
	return GetUserObjectInformationA(desktop, UOI_NAME, name, DesktopNameSize - 1, &needed);
}

// the desktop a thread switched to without a slot of its own: closed when the thread switches again
thread_local HDESK threadOwnDesktop = nullptr;

} // namespace

unsigned InputDesktopSelected()
{
	const bool serviceMode = serverSettings().ServiceMode != 0;
	HDESK threadDesktop = GetThreadDesktop(GetCurrentThreadId());
	HDESK inputDesktop = OpenInputDesktop(0, FALSE, InputDesktopRights);
	if (!inputDesktop) {
		return inputDesktopState(false, GetLastError(), nullptr, nullptr, serviceMode);
	}
	char threadName[DesktopNameSize];
	char inputName[DesktopNameSize];
	const bool threadNameRead = desktopName(threadDesktop, threadName);
	const bool inputNameRead = desktopName(inputDesktop, inputName);
	CloseDesktop(inputDesktop);
	return inputDesktopState(true, 0, threadNameRead ? threadName : nullptr, inputNameRead ? inputName : nullptr,
		serviceMode);
}

namespace desktopSelector {

bool SelectHDESK(HDESK desktop)
{
	HDESK old = GetThreadDesktop(GetCurrentThreadId());
	char name[DesktopNameSize];
	if (!desktopName(desktop, name)) {
		vnclog.Print(5, VNCLOG_IN(SELECTHDESK_LOG, "!GetUserObjectInformation \n"));
		return false;
	}
	vnclog.Print(5, VNCLOG_IN(SELECTHDESK_LOG, "SelectHDESK to %s (%x) from %x\n"), name,
		unsigned(uintptr_t(desktop)), unsigned(uintptr_t(old)));
	if (!SetThreadDesktop(desktop)) {
		vnclog.Print(5, VNCLOG_IN(SELECTHDESK_LOG, "SelectHDESK:!SetThreadDesktop \n"));
		return false;
	}
	return true;
}

bool SelectDesktop(const char* name, HDESK* slot)
{
	vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "SelectDesktop \n"));
	HDESK desktop = nullptr;
	if (name) {
		vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "OpenInputdesktop2 named\n"));
		desktop = OpenDesktopA(name, 0, FALSE, SelectDesktopRights);
	} else {
		vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "OpenInputdesktop2 NULL\n"));
		desktop = OpenInputDesktop(0, FALSE, SelectDesktopRights);
	}
	if (!desktop) {
		vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "OpenInputdesktop2 \n"));
		return false;
	}
	vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "OpenInputdesktop2 OK\n"));
	if (!SelectHDESK(desktop)) {
		if (!CloseDesktop(desktop)) {
			vnclog.Print(5, VNCLOG_IN(SELECTDESKTOP_LOG, "SelectDesktop failed to close desktop\n"));
		}
		return false;
	}
	// without a slot of the caller's, the handle would stay open for good: one more with every switch
	HDESK* const kept = slot ? slot : &threadOwnDesktop;
	if (*kept && *kept != desktop) {
		CloseDesktop(*kept);
	}
	*kept = desktop;
	return true;
}

} // namespace desktopSelector

DWORD MessageBoxSecure(HWND, const char* text, const char*, UINT)
{
	vnclog.Print(8, VNCLOG_IN(MESSAGEBOX_LOG, "%s\n"), text ? text : "");
	return 0;
}
