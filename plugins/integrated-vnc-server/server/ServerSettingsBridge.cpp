#include <cstring>

#include "ServerSettings.h"
#include "ServerSettingsBridge.h"
#include "UltraVncConfiguration.h"
#include "VNCLog.h"

namespace {

std::atomic<ServerSettingsBridge*> currentBridge{nullptr};

int asInt(const Configuration::Property& property)
{
	return property.variantValue().toInt();
}

int asBool(const Configuration::Property& property)
{
	return property.variantValue().toBool() ? 1 : 0;
}

} // namespace

ServerSettingsBridge::ServerSettingsBridge(const UltraVncConfiguration& configuration) :
	m_configuration(configuration)
{
	currentBridge = this;
}

ServerSettingsBridge::~ServerSettingsBridge()
{
	auto* self = this;
	currentBridge.compare_exchange_strong(self, nullptr);
}

void ServerSettingsBridge::setServer(int port, const Crypto::SecureArray& password)
{
	m_port = port;
	m_password = password;
}

ServerSettingsBridge* ServerSettingsBridge::current()
{
	return currentBridge;
}

bool provideIntegerSetting(const char* key, int* value)
{
	const auto* bridge = currentBridge.load();
	if (bridge == nullptr || key == nullptr || value == nullptr) {
		return false;
	}
	const auto& configuration = bridge->configuration();

	struct Answer
	{
		const char* key;
		int value;
	};
	// fixed answers first; the keys are compared exactly
	static constexpr Answer Fixed[] = {
		{"LoopbackOnly", 1}, {"DisableTrayIcon", 1}, {"AuthRequired", 1}, {"NewMSLogon", 0},
		{"MSLogonRequired", 0}, {"RemoveWallpaper", 0}, {"FileCourierEnabled", 0}, {"AllowLoopback", 1},
		{"AutoPortSelect", 0}, {"HTTPConnect", 0}, {"autocapt", 0}};
	for (const auto& answer : Fixed) {
		if (std::strcmp(key, answer.key) == 0) {
			*value = answer.value;
			return true;
		}
	}

	if (std::strcmp(key, "CaptureAlphaBlending") == 0) {
		*value = asBool(configuration.captureLayeredWindowsProperty());
	} else if (std::strcmp(key, "PollFullScreen") == 0) {
		*value = asBool(configuration.pollFullScreenProperty());
	} else if (std::strcmp(key, "TurboMode") == 0) {
		*value = asBool(configuration.lowAccuracyProperty());
	} else if (std::strcmp(key, "DeskDupEngine") == 0) {
		*value = asBool(configuration.deskDupEngineProperty());
	} else if (std::strcmp(key, "MaxCpu2") == 0) {
		*value = asInt(configuration.maxCPUProperty());
	} else if (std::strcmp(key, "PortNumber") == 0) {
		*value = bridge->port();
	} else if (std::strcmp(key, "secondary") == 0) {
		*value = asBool(configuration.multiMonitorSupportProperty());
	} else {
		return false;
	}
	return true;
}

bool providePassword(char* buffer, int length)
{
	const auto* bridge = currentBridge.load();
	if (bridge == nullptr) {
		vnclog.Print(4, VNCLOG_IN("bool providePassword(char*, int)", "no password to provide: the plugin is not loaded\n"));
		return false;
	}
	const auto& password = bridge->password();
	if (length <= 0 || password.size() != length) {
		// talvo-server's own password always fits; anything else must not end the host
		vnclog.Print(4, VNCLOG_IN("bool providePassword(char*, int)", "Requested password too short! (%d bytes, %d needed)\n"),
					 int(password.size()), length);
		return false;
	}
	std::memcpy(buffer, password.data(), size_t(length));
	return true;
}

ServerSettings* GetServerSettings()
{
	// made once and never deleted: server threads of an earlier run may still read it
	static ServerSettings* const settings = [] {
		auto* created = new ServerSettings;
		created->IsWindows8OrNewer = windows8OrNewer();
		created->EnableDriver = mirrorDriverInstalled() ? 1 : 0;
		return created;
	}();
	setServerSettings(settings);
	return settings->load() ? settings : nullptr;
}
