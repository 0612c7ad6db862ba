#include "WinVNCAppMain.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "vncServer.h"

std::atomic<uint8_t> serverStopRequested{0};
HANDLE sessionEvent = nullptr;
HINSTANCE serverAppInstance = nullptr;
DWORD serverMainThreadId = 0;

namespace {

// the access the session thread asks of the input desktop
constexpr ACCESS_MASK InputDesktopAccess = DESKTOP_READOBJECTS | DESKTOP_CREATEWINDOW | DESKTOP_CREATEMENU |
										   DESKTOP_HOOKCONTROL | DESKTOP_ENUMERATE | DESKTOP_WRITEOBJECTS |
										   DESKTOP_SWITCHDESKTOP | GENERIC_WRITE;
constexpr DWORD DesktopNameSize = 256;

std::atomic<uint64_t> pollRounds{0};

// wakes this process's session thread for requestServerStop; made when the module is loaded, so that a
// run of the server leaves no handle behind, and manual-reset, so that a stop asked before the session
// thread waits is not lost
const HANDLE localStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);

} // namespace

void requestServerStop()
{
	serverStopRequested = 1;
	if (localStopEvent) {
		SetEvent(localStopEvent);
	}
}

uint64_t sessionPollRounds()
{
	return pollRounds;
}

DWORD WINAPI imp_desktop_thread(LPVOID parameter)
{
	auto* server = static_cast<vncServer*>(parameter);
	auto& settings = serverSettings();

	const auto desktop = OpenInputDesktop(0, FALSE, InputDesktopAccess);
	if (desktop == nullptr) {
		vnclog.Print(5, VNCLOG_IN("DWORD imp_desktop_thread(LPVOID)", "OpenInputdesktop Error \n"));
	}
	const auto previous = GetThreadDesktop(GetCurrentThreadId());

	char name[DesktopNameSize] = {};
	DWORD needed = 0;
	if (GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof(name), &needed) == FALSE) {
		vnclog.Print(5, VNCLOG_IN("DWORD imp_desktop_thread(LPVOID)", "!GetUserObjectInformation \n"));
	}
	vnclog.Print(5, VNCLOG_IN("DWORD imp_desktop_thread(LPVOID)", "SelectHDESK to %s (%x) from %x\n"), name,
				 unsigned(reinterpret_cast<uintptr_t>(desktop)), unsigned(reinterpret_cast<uintptr_t>(previous)));
	if (SetThreadDesktop(desktop) == FALSE) {
		vnclog.Print(5, VNCLOG_IN("DWORD imp_desktop_thread(LPVOID)", "SelectHDESK:!SetThreadDesktop \n"));
	}

	server->SetLoopbackOnly(settings.LoopbackOnly);
	server->SetPorts(settings.PortNumber, settings.HTTPPortNumber);
	server->EnableConnections(settings.SocketConnect != 0);

	while (serverStopRequested == 0) {
		++pollRounds;
		if (sessionEvent == nullptr) {
			// only this process's own stop to wait on; without that either, a pause instead of a spin
			if (localStopEvent) {
				WaitForSingleObject(localStopEvent, SessionPollPeriod);
			} else {
				Sleep(SessionPollPeriod);
			}
			continue;
		}
		const HANDLE events[] = {sessionEvent, localStopEvent};
		const DWORD count = localStopEvent ? 2 : 1;
		const auto woken = WaitForMultipleObjects(count, events, FALSE, SessionPollPeriod);
		if (woken == WAIT_OBJECT_0) {
			ResetEvent(sessionEvent);
			serverStopRequested = 1;
			break;
		}
		if (woken == WAIT_OBJECT_0 + 1) {
			serverStopRequested = 1;
			break;
		}
	}

	SetThreadDesktop(previous);
	if (desktop) {
		CloseDesktop(desktop);
	}
	return 0;
}

int WinVNCAppMain()
{
	auto& settings = serverSettings();
	vnclog.SetPath(settings.path.c_str());
	vnclog.SetLevel(settings.DebugLevel);
	vnclog.SetMode(settings.DebugMode);
	vnclog.SetVideo(settings.Avilog != 0);

	vnclog.Print(9, VNCLOG_IN("int WinVNCAppMain()", "WinVNCAPPMain-----Application started\n"));

	char modulePath[ProgramDirectorySize];
	const auto length = GetModuleFileNameA(nullptr, modulePath, sizeof(modulePath));
	if (length > 0 && length < sizeof(modulePath)) {
		setProgramDirectory(modulePath);
	}

	{
		vncServer server;
		vnclog.Print(1, VNCLOG_IN("int WinVNCAppMain()", "server created ok\n"));

		sessionEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, SessionEventName);
		if (sessionEvent) {
			// a signal left over from before this start must not stop the new server
			ResetEvent(sessionEvent);
		}

		while (serverStopRequested == 0) {
			const auto thread = CreateThread(nullptr, 0, imp_desktop_thread, &server, 0, nullptr);
			if (thread) {
				WaitForSingleObject(thread, INFINITE);
				CloseHandle(thread);
			} else {
				// a thread that cannot be made now is tried again a poll period later, not at once
				Sleep(SessionPollPeriod);
			}
			vnclog.Print(1, VNCLOG_IN("int WinVNCAppMain()", "################## Closing Imp Thread\n"));
		}

		serverStopRequested = 1;
		if (sessionEvent) {
			CloseHandle(sessionEvent);
			sessionEvent = nullptr;
		}
		vnclog.Print(1, VNCLOG_IN("int WinVNCAppMain()", "################## SHUTING DOWN SERVER ####################\n"));
	}
	return 1;
}
