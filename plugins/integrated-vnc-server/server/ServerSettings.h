// The server's settings as the server reads them, each at the moment it is used: the plugin's settings
// bridge answers them, a test program sets its own. One object per process, reached through
// serverSettings().
#pragma once

#include <atomic>
#include <cstring>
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

	// the viewers' password: a zero-terminated text of at most 8 bytes, written only while the settings
	// are loaded, before the listener runs
	static constexpr size_t PasswordSize = 8;
	char passwd[PasswordSize + 1]{};
	void setPassword(const char* password)
	{
		std::memset(passwd, 0, sizeof(passwd));
		if (password) {
			std::strncpy(passwd, password, PasswordSize);
		}
	}
	void copyPassword(char* out) const
	{
		std::memcpy(out, passwd, PasswordSize);
		out[PasswordSize] = 0;
	}
	// handed to the optional companion logging library with a viewer's name
	char extraInfo[256]{};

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

	// capture: engine or hooks and polling, and the capture loop's pacing
	// (EnableDriver's default is whether a mirror driver is installed: the host fills it in)
	std::atomic<int> EnableDriver{0};
	std::atomic<int> EnableHook{1};
	std::atomic<int> PollFullScreen{1};
	std::atomic<int> TurboMode{1};
	std::atomic<int> MaxCpu2{100};
	std::atomic<int> MaxFPS{25};
	std::atomic<int> PollUnderCursor{0};
	std::atomic<int> PollForeground{0};
	std::atomic<int> OnlyPollConsole{0};
	std::atomic<int> OnlyPollOnEvent{0};

	// input desktop selection (no key: on from construction) and the keyboard helper
	std::atomic<int> ServiceMode{1};
	std::atomic<int> EnableWin8Helper{0};
};

// the process's settings object; the host creates it before the server starts
ServerSettings& serverSettings();
// puts a settings object in place (not owned); the host's or a test program's
void setServerSettings(ServerSettings* settings);
