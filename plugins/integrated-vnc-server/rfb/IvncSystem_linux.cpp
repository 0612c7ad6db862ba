#include "IvncSystem.h"

#include <atomic>
#include <chrono>

namespace {

// seconds from 1 January 1601 to 1 January 1970
constexpr int64_t UnixEpochInWindowsSeconds = 11644473600;

// Linux keeps no per-thread last error the bridge could read: natively only a test sets one
class LinuxSystem : public IvncSystem
{
public:
	int64_t currentSeconds() const override
	{
		const auto now = std::chrono::system_clock::now().time_since_epoch();
		return std::chrono::duration_cast<std::chrono::seconds>(now).count() + UnixEpochInWindowsSeconds;
	}

	uint32_t lastError() const override
	{
		return 0;
	}

	void clearLastError() override {}

	std::string errorText(uint32_t) const override
	{
		return {};
	}
};

LinuxSystem platformSystem;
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
