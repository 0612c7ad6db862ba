// Runs a script of VSocket operations against a Linux peer on 127.0.0.1, printing each result, so that
// the peer can check what arrived and when: the Windows side of the socket tests.
// Usage: ivnc-socket-probe [--sendbuffer N] [--ipv6 0|1] connect PORT STEP...
//        ivnc-socket-probe bind PORT
// Steps: send N, sendexact N, queued N, sendexactqueue N, clear, read N, timeout MS, stop, close,
// shutdown, names, wait (a line on standard input).
#include "IvncProbeOutput.h"
#include "ServerSettings.h"
#include "VSocket.h"
#include "WinVNCAppMain.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// the byte at each offset of the stream the probe sends
char streamByte(uint64_t offset)
{
	return char((offset * 7 + 13) & 0xff);
}

std::vector<char> nextBytes(uint64_t& offset, size_t count)
{
	std::vector<char> bytes(count);
	for (auto& byte : bytes) {
		byte = streamByte(offset++);
	}
	return bytes;
}

int run(int argc, char** argv)
{
	int index = 1;
	ServerSettings settings;
	for (; index + 1 < argc && std::strncmp(argv[index], "--", 2) == 0; index += 2) {
		if (std::strcmp(argv[index], "--sendbuffer") == 0) {
			settings.sendbuffer = std::atoi(argv[index + 1]);
		} else if (std::strcmp(argv[index], "--ipv6") == 0) {
			settings.UseIpv6 = std::atoi(argv[index + 1]);
		}
	}
	setServerSettings(&settings);
	if (index + 1 >= argc) {
		probeSay("usage: ivnc-socket-probe [--sendbuffer N] connect|bind PORT STEP...");
		return 2;
	}
	const std::string mode = argv[index];
	const int port = std::atoi(argv[index + 1]);
	index += 2;

	VSocket socket;
	if (mode == "bind") {
		const bool created = socket.CreateIPV4();
		// Wine binds as Linux does, so another process's bind fails either way: the option shows the
		// Windows semantics that keep another local process off the port
		const int exclusive = created ? socket.ExclusiveAddressUse() : -1;
		const bool bound = created && socket.BindIPV4(port, true) && socket.ListenIPV4();
		probeSay("bind %s exclusive=%d", bound ? "ok" : "failed", exclusive);
		return bound ? 0 : 1;
	}
	const bool connected = settings.UseIpv6 ? socket.CreateConnect("127.0.0.1", port)
											: socket.CreateIPV4() && socket.ConnectIPV4("127.0.0.1", port);
	if (connected == false) {
		probeSay("connect failed");
		return 1;
	}
	probeSay("connected");

	uint64_t offset = 0;
	for (; index < argc; ++index) {
		const std::string step = argv[index];
		const auto count = [&]() -> size_t { return index + 1 < argc ? size_t(std::atoll(argv[++index])) : 0; };
		std::string result;
		if (step == "send") {
			const auto bytes = nextBytes(offset, count());
			result = std::to_string(socket.Send(bytes.data(), VCard(bytes.size())));
		} else if (step == "sendexact") {
			const auto bytes = nextBytes(offset, count());
			result = socket.SendExact(bytes.data(), VCard(bytes.size())) ? "true" : "false";
		} else if (step == "queued") {
			const auto bytes = nextBytes(offset, count());
			result = std::to_string(socket.SendQueued(bytes.data(), VCard(bytes.size())));
		} else if (step == "sendexactqueue") {
			const auto bytes = nextBytes(offset, count());
			result = socket.SendExactQueue(bytes.data(), VCard(bytes.size())) ? "true" : "false";
		} else if (step == "clear") {
			result = socket.ClearQueue() ? "true" : "false";
		} else if (step == "read") {
			std::vector<char> bytes(count());
			const bool read = socket.ReadExact(bytes.data(), VCard(bytes.size()));
			result = read ? "true " + std::string(bytes.begin(), bytes.end()) : "false";
		} else if (step == "timeout") {
			result = socket.SetTimeout(VCard(count())) ? "true" : "false";
		} else if (step == "stop") {
			serverStopRequested = 1;
			result = "set";
		} else if (step == "close") {
			result = socket.Close() ? "true" : "false";
		} else if (step == "shutdown") {
			result = socket.Shutdown() ? "true" : "false";
		} else if (step == "names") {
			const std::string peer = socket.GetPeerName();
			result = peer + " " + socket.GetSockName();
		} else if (step == "wait") {
			probeSay("waiting");
			char line[64];
			if (std::fgets(line, sizeof(line), stdin) == nullptr) {
				return 1;
			}
			result = "resumed";
		} else {
			probeSay("unknown step %s", step.c_str());
			return 2;
		}
		probeSay("%s %s queued=%u transmissions=%u open=%d", step.c_str(), result.c_str(), socket.QueuedBytes(),
				 socket.Transmissions(), socket.IsOpen() ? 1 : 0);
	}
	probeSay("done");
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
	const int result = run(argc, argv);
	WSACleanup();
	return result;
}
