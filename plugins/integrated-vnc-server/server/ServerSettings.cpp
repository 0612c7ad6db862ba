#include "ServerSettings.h"
#include "ServerSettingsBridge.h"

namespace {

ServerSettings defaultSettings;
std::atomic<ServerSettings*> installedSettings{nullptr};

constexpr const char* AdminSection = "admin";
constexpr const char* AuthSection = "admin_auth";
constexpr const char* PollSection = "poll";

void readInt(std::atomic<int>& setting, const char* section, const char* key)
{
	setting = ServerSettings::ReadInt(section, key, setting);
}

} // namespace

ServerSettings& serverSettings()
{
	auto* settings = installedSettings.load();
	return settings ? *settings : defaultSettings;
}

void setServerSettings(ServerSettings* settings)
{
	installedSettings = settings;
}

int ServerSettings::ReadInt(const char* section, const char* key, int defaultValue)
{
	(void)section;
	int value = defaultValue;
	if (provideIntegerSetting(key, &value)) {
		return value;
	}
	return defaultValue;
}

void ServerSettings::ReadString(const char* section, const char* key, char* buffer, size_t size)
{
	(void)section;
	(void)key;
	std::memset(buffer, 0, size);
}

bool ServerSettings::ReadPassword(char* buffer, size_t size)
{
	return providePassword(buffer, int(size));
}

bool ServerSettings::ReadPassword2(char* buffer, size_t size)
{
	return providePassword(buffer, int(size));
}

bool ServerSettings::load()
{
	readInt(RemoveWallpaper, AdminSection, "RemoveWallpaper");
	readInt(RemoveEffects, AdminSection, "RemoveEffects");
	readInt(RemoveFontSmoothing, AdminSection, "RemoveFontSmoothing");
	readInt(DisableTrayIcon, AdminSection, "DisableTrayIcon");
	AllowUserSettingsWithPassword =
		ReadInt(AdminSection, "AllowUserSettingsWithPassword", AllowUserSettingsWithPassword ? 1 : 0) != 0;
	readInt(rdpmode, AdminSection, "rdpmode");
	readInt(noscreensaver, AdminSection, "noscreensaver");
	readInt(LoopbackOnly, AdminSection, "LoopbackOnly");
	readInt(Secure, AdminSection, "Secure");
	readInt(MSLogonRequired, AdminSection, "MSLogonRequired");
	readInt(NewMSLogon, AdminSection, "NewMSLogon");
	readInt(ReverseAuthRequired, AdminSection, "ReverseAuthRequired");
	readInt(UseIpv6, AdminSection, "UseIpv6");
	readInt(UseIpv6Admin, AdminSection, "UseIpv6");
	readInt(AllowLoopback, AdminSection, "AllowLoopback");
	readInt(AuthRequired, AdminSection, "AuthRequired");
	readInt(ConnectPriority, AdminSection, "ConnectPriority");
	ReadString(AdminSection, "AuthHosts", AuthHosts, AuthHostsHalfSize);
	ReadString(AdminSection, "AuthHosts", AuthHosts + AuthHostsHalfSize, AuthHostsHalfSize);
	readInt(AllowShutdown, AdminSection, "AllowShutdown");
	readInt(AllowProperties, AdminSection, "AllowProperties");
	readInt(UseBridge, AdminSection, "UseBridge");
	readInt(AllowInjection, AdminSection, "AllowInjection");
	readInt(AllowEditClients, AdminSection, "AllowEditClients");
	ReadString(AdminSection, "service_commandline", service_commandline, sizeof(service_commandline));
	ReadString(AdminSection, "accept_reject_mesg", accept_reject_mesg, sizeof(accept_reject_mesg));
	readInt(DebugMode, AdminSection, "DebugMode");
	char logPath[PathSize];
	ReadString(AdminSection, "path", logPath, sizeof(logPath));
	logPath[PathSize - 1] = 0;
	path = logPath;
	readInt(DebugLevel, AdminSection, "DebugLevel");
	readInt(Avilog, AdminSection, "Avilog");
	readInt(BlankMonitorEnabled, AdminSection, "BlankMonitorEnabled");
	readInt(BlankInputsOnly, AdminSection, "BlankInputsOnly");
	readInt(DefaultScale, AdminSection, "DefaultScale");
	readInt(primary, AdminSection, "primary");
	readInt(secondary, AdminSection, "secondary");
	readInt(SocketConnect, AdminSection, "SocketConnect");
	readInt(HTTPConnect, AdminSection, "HTTPConnect");
	readInt(AutoPortSelect, AdminSection, "AutoPortSelect");
	readInt(PortNumber, AdminSection, "PortNumber");
	HTTPPortNumber = ReadInt(AdminSection, "HTTPPortNumber", PortNumber - 100);
	readInt(IdleTimeout, AdminSection, "IdleTimeout");
	readInt(QuerySetting, AdminSection, "QuerySetting");
	readInt(QueryTimeout, AdminSection, "QueryTimeout");
	readInt(QueryDisableTime, AdminSection, "QueryDisableTime");
	readInt(QueryAccept, AdminSection, "QueryAccept");
	readInt(MaxViewerSetting, AdminSection, "MaxViewerSetting");
	readInt(MaxViewers, AdminSection, "MaxViewers");
	readInt(Collabo, AdminSection, "Collabo");
	readInt(Frame, AdminSection, "Frame");
	readInt(Notification, AdminSection, "Notification");
	readInt(OSD, AdminSection, "OSD");
	readInt(NotificationSelection, AdminSection, "NotificationSelection");
	readInt(QueryIfNoLogon, AdminSection, "QueryIfNoLogon");

	std::memset(passwd, 0, sizeof(passwd));
	std::memset(passwd2, 0, sizeof(passwd2));
	if (ReadPassword(passwd, PasswordSize) == false || ReadPassword2(passwd2, PasswordSize) == false) {
		// nothing half-loaded may serve: both slots stay empty (the provider has said why)
		std::memset(passwd, 0, sizeof(passwd));
		std::memset(passwd2, 0, sizeof(passwd2));
		return false;
	}

	readInt(InputsEnabled, AdminSection, "InputsEnabled");
	readInt(LockSetting, AdminSection, "LockSetting");
	readInt(LocalInputsDisabled, AdminSection, "LocalInputsDisabled");
	readInt(EnableJapInput, AdminSection, "EnableJapInput");
	readInt(ForceCursorShape, AdminSection, "ForceCursorShape");
	readInt(EnableUnicodeInput, AdminSection, "EnableUnicodeInput");
	if (EnableUnicodeInput != 0 && EnableJapInput != 0) {
		EnableUnicodeInput = 0;
	}
	readInt(EnableWin8Helper, AdminSection, "EnableWin8Helper");
	readInt(clearconsole, AdminSection, "clearconsole");
	readInt(sendbuffer, AdminSection, "sendbuffer");

	std::strncpy(group1, "VNCACCESS", sizeof(group1) - 1);
	std::strncpy(group2, "Administrators", sizeof(group2) - 1);
	std::strncpy(group3, "VNCVIEWONLY", sizeof(group3) - 1);
	ReadString(AuthSection, "group1", group1, sizeof(group1));
	ReadString(AuthSection, "group2", group2, sizeof(group2));
	ReadString(AuthSection, "group3", group3, sizeof(group3));
	ReadString(AdminSection, "alternate_shell", alternate_shell, sizeof(alternate_shell));
	readInt(locdom1, AuthSection, "locdom1");
	readInt(locdom2, AuthSection, "locdom2");
	readInt(locdom3, AuthSection, "locdom3");

	readInt(TurboMode, PollSection, "TurboMode");
	readInt(PollUnderCursor, PollSection, "PollUnderCursor");
	readInt(PollForeground, PollSection, "PollForeground");
	readInt(PollFullScreen, PollSection, "PollFullScreen");
	readInt(OnlyPollConsole, PollSection, "OnlyPollConsole");
	readInt(OnlyPollOnEvent, PollSection, "OnlyPollOnEvent");
	readInt(MaxCpu2, PollSection, "MaxCpu2");
	if (MaxCpu2 == 0) {
		MaxCpu2 = 100;
	}
	readInt(MaxFPS, PollSection, "MaxFPS");
	readInt(EnableDriver, PollSection, "EnableDriver");
	if (EnableDriver != 0) {
		EnableDriver = mirrorDriverInstalled() ? 1 : 0;
	}
	readInt(EnableHook, PollSection, "EnableHook");
	readInt(EnableVirtual, PollSection, "EnableVirtual");
	readInt(autocapt, PollSection, "autocapt");
	ReadString(AdminSection, "Language", Language, sizeof(Language));
	return true;
}
