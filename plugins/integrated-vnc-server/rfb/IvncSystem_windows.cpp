#include "IvncSystem.h"

#include <windows.h>

#include <atomic>

namespace {

class WindowsSystem : public IvncSystem
{
public:
	int64_t currentSeconds() const override
	{
		FILETIME now;
		GetSystemTimeAsFileTime(&now);
		const auto ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
		return int64_t(ticks / 10000000);
	}

	uint32_t lastError() const override
	{
		return GetLastError();
	}

	void clearLastError() override
	{
		SetLastError(0);
	}

	std::string errorText(uint32_t code) const override
	{
		char text[1024];
		const auto length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
										   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof(text), nullptr);
		return length > 0 ? std::string(text, length) : std::string();
	}
};

WindowsSystem platformSystem;
std::atomic<IvncSystem*> installedSystem{nullptr};

} // namespace

IvncSystem& IvncSystem::current()
{
	auto* system = installedSystem.load();
	return system ? *system : platformSystem;
}

void IvncSystem::install(IvncSystem* system)
{
	installedSystem = system;
}
