// The Windows version as the desktop side needs it (a flag per family), one record per process, and
// whether screen copies include layered windows.
#pragma once

#include <cstdint>

class OsVersionInfo
{
public:
	// what the system's version calls report, as the record reads them
	struct Reported
	{
		uint32_t platform = 0;
		uint32_t major = 0;
		uint32_t minor = 0;
		// RtlGetVersion's true version: all 0 when it is missing or fails
		uint32_t trueMajor = 0;
		uint32_t trueBuild = 0;
	};

	OsVersionInfo();
	// the flags from given reports: the decision alone
	explicit OsVersionInfo(const Reported& reported);

	static Reported readSystem();
	static bool CaptureAlphaBlending();

	// the families from which the duplication library exists
	bool isWin8OrLater() const { return isWin8 || isWin10OrLater; }

	uint8_t isWin10OrLater = 0;
	uint8_t isBuildAbove19040 = 0;
	uint8_t isWin8 = 0;
	uint8_t isWin7 = 0;
	uint8_t isVista = 0;
	uint8_t isXPor2003 = 0;
	uint8_t isWin2000 = 0;
	uint8_t isOtherWindows = 0;
	uint8_t isNT5 = 0;
	uint8_t isNotNT5 = 0;

private:
	void classify(const Reported& reported);
};

// the process's record: built by the first user, deleted by the server's main routine when it ends
OsVersionInfo* osVersionInfo();
void deleteOsVersionInfo();

// the plugin's integer settings beyond the settings object ("CaptureAlphaBlending"): answers false when
// it does not know the key
using IntegerSettingProvider = bool (*)(const char* key, int* value);
void setIntegerSettingProvider(IntegerSettingProvider provider);
