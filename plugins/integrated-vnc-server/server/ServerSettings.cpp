#include "ServerSettings.h"

namespace {

ServerSettings defaultSettings;
std::atomic<ServerSettings*> installedSettings{nullptr};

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
