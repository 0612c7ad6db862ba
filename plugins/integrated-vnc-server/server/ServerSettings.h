// The server's settings as the server reads them, each at the moment it is used: the plugin's settings
// bridge answers them, a test program sets its own. One object per process, reached through
// serverSettings().
#pragma once

#include <atomic>
#include <string>

class ServerSettings
{
public:
	virtual ~ServerSettings() = default;

	// log settings handed to the log bridge
	std::string path;
	std::atomic<int> DebugMode{0};
	std::atomic<int> DebugLevel{0};
	std::atomic<int> Avilog{0};

	// admission
	std::atomic<int> LoopbackOnly{1};
	std::atomic<int> AllowLoopback{1};
	std::atomic<int> PortNumber{5900};
	std::atomic<int> HTTPPortNumber{5800};
	std::atomic<int> SocketConnect{1};

	// sockets
	std::atomic<int> UseIpv6{0};
	std::atomic<int> sendbuffer{8192};

	// clients' input options
	std::atomic<int> InputsEnabled{1};
	std::atomic<int> EnableJapInput{0};
	std::atomic<int> ForceCursorShape{0};
	std::atomic<int> EnableUnicodeInput{1};
	std::atomic<int> Collabo{0};
	std::atomic<int> secondary{0};

	// the desktop: local input lock, keeping the display awake, the screen copies' raster operation
	std::atomic<int> LocalInputsDisabled{0};
	std::atomic<int> noscreensaver{0};
	std::atomic<int> autocapt{1};
};

// the process's settings object; the host creates it before the server starts
ServerSettings& serverSettings();
// puts a settings object in place (not owned); the host's or a test program's
void setServerSettings(ServerSettings* settings);
