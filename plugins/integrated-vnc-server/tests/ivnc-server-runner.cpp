// Runs the integrated VNC server under Wine with settings of a test's choosing, printing the server's
// log lines for a Linux peer that connects to it and signals its session event.
// Usage: ivnc-server-runner main PORT [--loopback 0|1] [--socket-connect 0|1] [--stop-after MS] [--again 1]
//            WinVNCAppMain until the session event fires (or the stop flag is set after MS); with
//            --again a second WinVNCAppMain in the same process after it
//        ivnc-server-runner listen PORT [--ipv6 0|1]
//            a server object that enables connections, deleted after a line on standard input
//        ivnc-server-runner screen
//            GetScreenInfo of a server without a desktop
#include "IvncProbeOutput.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "WinVNCAppMain.h"
#include "vncServer.h"

#include <winsock2.h>

#include <cstdlib>
#include <cstring>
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
	}
	WSACleanup();
	return result;
}
