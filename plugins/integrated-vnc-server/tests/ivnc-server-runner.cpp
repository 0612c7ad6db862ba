// Runs the integrated VNC server under Wine with settings of a test's choosing, printing the server's
// log lines for a Linux peer that connects to it and signals its session event.
// Usage: ivnc-server-runner main PORT [--loopback 0|1] [--socket-connect 0|1] [--stop-after MS] [--again 1]
//            WinVNCAppMain until the session event fires (or the stop flag is set after MS); with
//            --again a second WinVNCAppMain in the same process after it
//        ivnc-server-runner listen PORT [--ipv6 0|1]
//            a server object that enables connections, deleted after a line on standard input
//        ivnc-server-runner screen
//            GetScreenInfo of a server without a desktop
//        ivnc-server-runner serve PORT [--password TEXT] [--inputs 0|1] [--mouse-hook 1] [--key-hook 1]
//            a server object serving viewers with a desktop in memory of the screen's size, until "quit" on
//            standard input; "state ID" prints a client's state (with the bounds of what it has asked for and
//            of the changes queued for it), "gate ID disable|enable" works its gate,
//            "counts" the lists' sizes; --program-directory DIR: where the companion files are looked up, "swap 0|1" swaps the mouse buttons; with --mouse-hook and --key-hook low-level hooks print every mouse and key event
//            "strand NAME": the next protocol thread to set the scale or pass its loop's start is moved
//            to a desktop of that name; "desktop" prints what the desktops were told of the input lock;
//            "handle HEX" whether a desktop handle is open; "kill ID keep" kills a client with Kill(true),
//            waits for its removal and deletes it itself
//            --local-inputs-disabled, --allow-loopback, --collabo, --unicode, --japanese 0|1: the settings
//            --desktop real: the captured screen (the product's desktop) instead of the one in memory
//            --enable-hook, --enable-driver, --poll-full-screen, --poll-foreground, --poll-under-cursor
//            0|1: how the real desktop finds changes
//            --phantom-viewers N: the server counts N authorised viewers more than it has
//            "announce": the real desktop's hook window is told the screen mode again, unchanged, as a
//            display reconnect tells every top-level window
#include "IvncProbeOutput.h"
#include "IvncTestDesktop.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "WinVNCAppMain.h"
#include "vncClient.h"
#include "vncClientThread.h"
#include "vncEncoder.h"
#include "vncHookWindow.h"
#include "vncServer.h"

#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

int runMain(ServerSettings& settings, int stopAfter, bool again)
{
	std::thread stopper;
	if (stopAfter > 0) {
		stopper = std::thread([stopAfter] {
			Sleep(DWORD(stopAfter));
			probeSay("stopping rounds=%llu", static_cast<unsigned long long>(sessionPollRounds()));
			serverStopRequested = 1;
		});
	}
	probeSay("starting port=%d", settings.PortNumber.load());
	const int result = WinVNCAppMain();
	const auto ended = GetTickCount64();
	if (stopper.joinable()) {
		stopper.join();
	}
	probeSay("programDirectory %s", programDirectory);
	probeSay("result %d tick=%llu rounds=%llu", result, static_cast<unsigned long long>(ended),
			 static_cast<unsigned long long>(sessionPollRounds()));
	if (again) {
		// the stop flag is never cleared: no session thread, no listener, a shut-down at once
		probeSay("again %d rounds=%llu", WinVNCAppMain(), static_cast<unsigned long long>(sessionPollRounds()));
	}
	return result;
}

int runListen(int port)
{
	auto* server = new vncServer;
	server->SetPorts(port, port - 100);
	const bool enabled = server->EnableConnections(true);
	const bool again = server->EnableConnections(true);
	probeSay("enable %d again %d listening %d", enabled ? 1 : 0, again ? 1 : 0, server->IsListening() ? 1 : 0);
	char line[64];
	if (std::fgets(line, sizeof(line), stdin) == nullptr) {
		return 1;
	}
	const auto started = GetTickCount64();
	delete server;
	probeSay("deleted in %llu ms", static_cast<unsigned long long>(GetTickCount64() - started));
	return 0;
}

int runScreen()
{
	vncServer server;
	int width = 0;
	int height = 0;
	int bitsPerPixel = 0;
	server.GetScreenInfo(width, height, bitsPerPixel);
	probeSay("screen %d %d %d", width, height, bitsPerPixel);
	// the GDI objects it took are all given back
	const auto before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
	for (int round = 0; round < 20; ++round) {
		server.GetScreenInfo(width, height, bitsPerPixel);
	}
	probeSay("gdi objects %lu %lu", before, GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
	return 0;
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data)
{
	if (code == HC_ACTION) {
		const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
		probeSay("mouse 0x%04x x=%ld y=%ld data=%d flags=0x%lx extra=0x%llx", unsigned(message), event->pt.x,
				 event->pt.y, int(short(HIWORD(event->mouseData))), event->flags,
				 static_cast<unsigned long long>(event->dwExtraInfo));
	}
	return CallNextHookEx(nullptr, code, message, data);
}

LRESULT CALLBACK keyHook(int code, WPARAM message, LPARAM data)
{
	if (code == HC_ACTION) {
		const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
		probeSay("key 0x%04x vk=0x%02lx scan=0x%lx flags=0x%lx extra=0x%llx", unsigned(message), event->vkCode,
				 event->scanCode, event->flags, static_cast<unsigned long long>(event->dwExtraInfo));
	}
	return CallNextHookEx(nullptr, code, message, data);
}

// returns once the hooks are set, so that no event of the test comes before them
void runInputHooks(bool mouse, bool keys)
{
	std::promise<void> set;
	auto hooksSet = set.get_future();
	std::thread([mouse, keys, &set] {
		if (keys) {
			const auto hook = SetWindowsHookExA(WH_KEYBOARD_LL, keyHook, GetModuleHandleA(nullptr), 0);
			probeSay("key hook %d", hook ? 1 : 0);
		}
		if (mouse) {
			const auto hook = SetWindowsHookExA(WH_MOUSE_LL, mouseHook, GetModuleHandleA(nullptr), 0);
			probeSay("mouse hook %d", hook ? 1 : 0);
		}
		set.set_value();
		MSG message;
		while (GetMessageA(&message, nullptr, 0, 0) > 0) {
			DispatchMessageA(&message);
		}
	}).detach();
	hooksSet.wait();
}

void printState(vncServer& server, int id)
{
	auto* client = server.ClientById(vncClientId(id));
	if (client == nullptr) {
		probeSay("state %d none", id);
		return;
	}
	auto& manager = client->EncodeManager();
	rfb::Rect bounds;
	rfb::Rect queued;
	if (omni_mutex* lock = client->GetUpdateLock()) {
		// the capture and update threads change both regions under this lock
		omni_mutex_lock locker(*lock);
		bounds = client->RequestedRegion().get_bounding_rect();
		queued = client->UpdateTracker().get_changed_region().get_bounding_rect();
	}
	probeSay("state %d encoding=%d encoder=%d compression=%d quality=%d fine=%d subsampling=%d xcursor=%d "
			 "richcursor=%d pointerpos=%d copyrect=%d lastrect=%d cache=%d tight=%d scale=%u scalechanged=%d "
			 "palm=%d format=%d ready=%d gate=%d newsize=%d requested=%d,%d,%d,%d queued=%d,%d,%d,%d keyboard=%d name=%s",
			 id, int(manager.GetCurrentEncoding()), manager.GetEncoder() ? 1 : 0, manager.GetCompressionLevel(),
			 manager.GetImageQuality(), manager.GetFineImageQuality(), manager.GetSubsampling(),
			 manager.IsXStyleCursorEnabled() ? 1 : 0, manager.IsFullColourCursorEnabled() ? 1 : 0,
			 client->IsPointerPositionOn() ? 1 : 0, client->IsCopyRectOn() ? 1 : 0, client->IsLastRectOn() ? 1 : 0,
			 client->IsCacheOn() ? 1 : 0, manager.IsTightListed() ? 1 : 0, client->Scale(),
			 client->IsScaleChanged() ? 1 : 0, client->IsPalmScale() ? 1 : 0, client->IsFormatChanged() ? 1 : 0,
			 client->IsProtocolReady() ? 1 : 0, client->ProtocolDisabledCount(), client->IsNewSizePending() ? 1 : 0,
			 bounds.left, bounds.top, bounds.right, bounds.bottom, queued.left, queued.top, queued.right, queued.bottom,
			 client->IsKeyboardEnabled() ? 1 : 0,
			 client->ClientNameText());
	int x = 0;
	int y = 0;
	const int slot = client->SimulatedCursor(x, y);
	probeSay("pointer %d control=%d simulator=%d simulated=%d,%d", id, client->HasPointerControl() ? 1 : 0, slot, x, y);
}

BOOL CALLBACK announceMode(HWND window, LPARAM told)
{
	DWORD process = 0;
	GetWindowThreadProcessId(window, &process);
	char name[64] = {};
	if (process != GetCurrentProcessId() || GetClassNameA(window, name, sizeof(name)) == 0 ||
		std::strcmp(name, vncHookWindow::WindowClass) != 0) {
		return TRUE;
	}
	HDC screen = GetDC(nullptr);
	const int bits = GetDeviceCaps(screen, BITSPIXEL);
	ReleaseDC(nullptr, screen);
	constexpr UINT AnswerBoundMs = 10000;
	DWORD_PTR answer = 0;
	if (SendMessageTimeoutA(window, WM_DISPLAYCHANGE, WPARAM(bits),
			MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)), SMTO_NORMAL, AnswerBoundMs,
			&answer) != 0) {
		++*reinterpret_cast<int*>(told);
	}
	return TRUE;
}

// Kill(true): the protocol thread ends and the server removes the client, but the object stays the
// caller's until it deletes it
void killKeeping(vncServer& server, int id)
{
	auto* client = server.ClientById(vncClientId(id));
	if (client == nullptr) {
		probeSay("kill %d none", id);
		return;
	}
	client->Kill(true);
	constexpr int RemovalBoundMs = 30000;
	constexpr int RemovalPollMs = 20;
	for (int waited = 0; server.ClientById(vncClientId(id)) == client && waited < RemovalBoundMs;
		 waited += RemovalPollMs) {
		Sleep(RemovalPollMs);
	}
	if (server.ClientById(vncClientId(id)) == client) {
		probeSay("kill %d still there", id);
		return;
	}
	probeSay("kill %d removed, kept %s", id, client->GetClientName());
	delete client;
	probeSay("kill %d deleted", id);
}

// The viewer limit lies above the table's 127 ids: only viewers counted without being there reach it.
class PhantomViewersServer : public vncServer
{
public:
	explicit PhantomViewersServer(unsigned phantoms) :
		m_phantoms(phantoms)
	{
	}
	unsigned CountAuthorisedClients() override
	{
		return vncServer::CountAuthorisedClients() + m_phantoms;
	}

private:
	const unsigned m_phantoms;
};

int runServe(int port, bool realDesktop, unsigned phantoms, IvncTestDesktopRecord& record)
{
	char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
	DWORD size = sizeof(computer);
	GetComputerNameA(computer, &size);
	char addresses[vncClientThread::AddressTextSize];
	GetIPAddrString(addresses, sizeof(addresses));
	probeSay("computer %s", computer);
	probeSay("addresses %s", addresses);

	vncServer* server = phantoms > 0 ? new PhantomViewersServer(phantoms) : new vncServer;
	int width = 0;
	int height = 0;
	int bitsPerPixel = 0;
	server->GetScreenInfo(width, height, bitsPerPixel);
	if (realDesktop == false) {
		server->SetDesktopFactory(
			[width, height, &record] { return std::make_unique<IvncTestDesktop>(width, height, &record); });
	}
	server->SetPorts(port, port - 100);
	const bool enabled = server->EnableConnections(true);
	probeSay("serving %d screen %d %d", enabled ? 1 : 0, width, height);

	char line[128];
	while (std::fgets(line, sizeof(line), stdin) != nullptr) {
		int id = 0;
		char word[32] = {};
		if (std::sscanf(line, "state %d", &id) == 1) {
			printState(*server, id);
		} else if (std::sscanf(line, "gate %d %31s", &id, word) == 2) {
			if (auto* client = server->ClientById(vncClientId(id))) {
				std::strcmp(word, "disable") == 0 ? client->DisableProtocol() : client->EnableProtocol();
				probeSay("gate %d %s count=%d", id, word, client->ProtocolDisabledCount());
			} else {
				probeSay("gate %d none", id);
			}
		} else if (std::sscanf(line, "swap %d", &id) == 1) {
			SwapMouseButton(id != 0);
			probeSay("swap %d", GetSystemMetrics(SM_SWAPBUTTON) != 0 ? 1 : 0);
		} else if (std::sscanf(line, "strand %31s", word) == 1) {
			if (record.strandDesktop == nullptr) {
				record.strandDesktop = CreateDesktopA(word, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
			}
			record.strandNext = record.strandDesktop != nullptr;
			probeSay("strand %s %d handle=%x", word, record.strandNext ? 1 : 0,
					 unsigned(uintptr_t(HDESK(record.strandDesktop))));
		} else if (std::strncmp(line, "desktop", 7) == 0) {
			probeSay("desktop updates=%d records=%d applies=%d stranded=%d wakes=%d", record.inputLockUpdates.load(),
					 record.inputLockRecords.load(), record.inputLockApplies.load(), record.stranded.load(),
					 record.captureWakes.load());
		} else if (std::sscanf(line, "handle %31s", word) == 1) {
			const auto handle = HDESK(uintptr_t(std::strtoul(word, nullptr, 16)));
			char name[256] = {};
			DWORD needed = 0;
			const bool open = GetUserObjectInformationA(handle, UOI_NAME, name, sizeof(name) - 1, &needed) != FALSE;
			probeSay("handle %s %s", word, open ? "open" : "closed");
		} else if (std::strncmp(line, "announce", 8) == 0) {
			int told = 0;
			EnumWindows(announceMode, reinterpret_cast<LPARAM>(&told));
			probeSay("announced %d", told);
		} else if (std::sscanf(line, "kill %d %31s", &id, word) == 2 && std::strcmp(word, "keep") == 0) {
			killKeeping(*server, id);
		} else if (std::strncmp(line, "counts", 6) == 0) {
			probeSay("counts unauthorised=%u authorised=%u", server->CountUnauthorisedClients(),
					 server->CountAuthorisedClients());
		} else if (std::strncmp(line, "quit", 4) == 0) {
			break;
		}
	}
	const auto started = GetTickCount64();
	delete server;
	probeSay("deleted in %llu ms", static_cast<unsigned long long>(GetTickCount64() - started));
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	qInstallMessageHandler(probeLogHandler);
	WSADATA data;
	if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
		probeSay("WSAStartup failed");
		return 1;
	}
	if (argc < 2) {
		probeSay("usage: ivnc-server-runner main|listen|screen [PORT] [OPTION VALUE]...");
		return 2;
	}
	ServerSettings settings;
	setServerSettings(&settings);
	const std::string mode = argv[1];
	const int port = argc > 2 ? std::atoi(argv[2]) : 0;
	settings.PortNumber = port;
	settings.HTTPPortNumber = port - 100;
	int stopAfter = 0;
	bool again = false;
	bool hookMouse = false;
	bool hookKeys = false;
	bool realDesktop = false;
	unsigned phantoms = 0;
	for (int index = 3; index + 1 < argc; index += 2) {
		const std::string option = argv[index];
		const int value = std::atoi(argv[index + 1]);
		if (option == "--loopback") {
			settings.LoopbackOnly = value;
		} else if (option == "--socket-connect") {
			settings.SocketConnect = value;
		} else if (option == "--ipv6") {
			settings.UseIpv6 = value;
		} else if (option == "--again") {
			again = value != 0;
		} else if (option == "--password") {
			settings.setPassword(argv[index + 1]);
		} else if (option == "--inputs") {
			settings.InputsEnabled = value;
		} else if (option == "--program-directory") {
			// as the module path of a program in that folder
			setProgramDirectory((std::string(argv[index + 1]) + "\\runner.exe").c_str());
		} else if (option == "--mouse-hook") {
			hookMouse = value != 0;
		} else if (option == "--key-hook") {
			hookKeys = value != 0;
		} else if (option == "--desktop") {
			realDesktop = std::string(argv[index + 1]) == "real";
		} else if (option == "--local-inputs-disabled") {
			settings.LocalInputsDisabled = value;
		} else if (option == "--allow-loopback") {
			settings.AllowLoopback = value;
		} else if (option == "--collabo") {
			settings.Collabo = value;
		} else if (option == "--unicode") {
			settings.EnableUnicodeInput = value;
		} else if (option == "--japanese") {
			settings.EnableJapInput = value;
		} else if (option == "--enable-hook") {
			settings.EnableHook = value;
		} else if (option == "--enable-driver") {
			settings.EnableDriver = value;
		} else if (option == "--poll-full-screen") {
			settings.PollFullScreen = value;
		} else if (option == "--poll-foreground") {
			settings.PollForeground = value;
		} else if (option == "--poll-under-cursor") {
			settings.PollUnderCursor = value;
		} else if (option == "--phantom-viewers") {
			phantoms = unsigned(value);
		} else if (option == "--stop-after") {
			stopAfter = value;
		} else {
			probeSay("unknown option %s", option.c_str());
			return 2;
		}
	}

	int result = 2;
	if (mode == "main") {
		result = runMain(settings, stopAfter, again);
	} else if (mode == "listen") {
		result = runListen(port);
	} else if (mode == "screen") {
		result = runScreen();
	} else if (mode == "serve") {
		if (hookMouse || hookKeys) {
			runInputHooks(hookMouse, hookKeys);
		}
		IvncTestDesktopRecord record;
		result = runServe(port, realDesktop, phantoms, record);
		if (HDESK strand = record.strandDesktop) {
			CloseDesktop(strand);
		}
	}
	WSACleanup();
	return result;
}
