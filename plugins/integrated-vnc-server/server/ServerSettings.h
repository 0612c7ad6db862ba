// The server's settings as the server reads them, each at the moment it is used: the plugin's settings
// bridge answers them (load), a test program sets its own. One object per process, reached through
// serverSettings().
#pragma once

#include <atomic>
#include <cstring>
#include <string>

class ServerSettings
{
public:
	virtual ~ServerSettings() = default;

	// Reads every setting through the providers below, each integer with its current value as the
	// default. False, with a critical line, when the password slots cannot be filled.
	bool load();

	// the providers: the plugin's settings bridge answers integers and the password; no text has a value
	static int ReadInt(const char* section, const char* key, int defaultValue);
	static void ReadString(const char* section, const char* key, char* buffer, size_t size);
	static bool ReadPassword(char* buffer, size_t size);
	static bool ReadPassword2(char* buffer, size_t size);

	// the sizes of the text settings
	static constexpr size_t AuthHostsHalfSize = 1280;
	static constexpr size_t CommandLineSize = 1024;
	static constexpr size_t AcceptRejectMessageSize = 512;
	static constexpr size_t PathSize = 512;
	static constexpr size_t GroupSize = 150;
	static constexpr size_t LanguageSize = 16;

	// set by the creator of the process's settings object (the bridge): read by the desktop side
	bool IsWindows8OrNewer{false};

	// appearance, tray and admission choices that the load reads; this system keeps them fixed
	std::atomic<int> RemoveWallpaper{1};
	std::atomic<int> RemoveEffects{0};
	std::atomic<int> RemoveFontSmoothing{0};
	std::atomic<int> DisableTrayIcon{0};
	bool AllowUserSettingsWithPassword{false};
	std::atomic<int> rdpmode{0};
	std::atomic<int> Secure{0};
	std::atomic<int> MSLogonRequired{0};
	std::atomic<int> NewMSLogon{0};
	std::atomic<int> ReverseAuthRequired{1};
	// the key is read a second time into this one
	std::atomic<int> UseIpv6Admin{0};
	std::atomic<int> AuthRequired{1};
	std::atomic<int> ConnectPriority{0};
	char AuthHosts[2 * AuthHostsHalfSize]{'?'};
	std::atomic<int> AllowShutdown{1};
	std::atomic<int> AllowProperties{1};
	std::atomic<int> UseBridge{1};
	std::atomic<int> AllowInjection{0};
	std::atomic<int> AllowEditClients{1};
	char service_commandline[CommandLineSize]{};
	char accept_reject_mesg[AcceptRejectMessageSize]{};
	std::atomic<int> BlankMonitorEnabled{1};
	std::atomic<int> BlankInputsOnly{0};
	std::atomic<int> DefaultScale{1};
	std::atomic<int> primary{1};
	std::atomic<int> HTTPConnect{1};
	std::atomic<int> AutoPortSelect{1};
	std::atomic<int> IdleTimeout{0};
	std::atomic<int> QuerySetting{2};
	std::atomic<int> QueryTimeout{10};
	std::atomic<int> QueryDisableTime{0};
	std::atomic<int> QueryAccept{0};
	std::atomic<int> MaxViewerSetting{0};
	std::atomic<int> MaxViewers{128};
	std::atomic<int> Frame{0};
	std::atomic<int> Notification{0};
	std::atomic<int> OSD{0};
	std::atomic<int> NotificationSelection{0};
	std::atomic<int> QueryIfNoLogon{1};
	std::atomic<int> LockSetting{-1};
	std::atomic<int> clearconsole{0};
	char group1[GroupSize]{};
	char group2[GroupSize]{};
	char group3[GroupSize]{};
	char alternate_shell[CommandLineSize]{};
	std::atomic<int> locdom1{0};
	std::atomic<int> locdom2{0};
	std::atomic<int> locdom3{0};
	std::atomic<int> EnableVirtual{0};
	char Language[LanguageSize]{'e', 'n'};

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
	char passwd2[PasswordSize + 1]{};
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
// whether the mirror display driver is installed (false where there is none to ask)
bool mirrorDriverInstalled();
// whether the system is Windows 8 (6.2) or newer
bool windows8OrNewer();
// puts a settings object in place (not owned); the host's or a test program's
void setServerSettings(ServerSettings* settings);
