#include "OsVersionInfo.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

constexpr uint32_t Build19040 = 19040;

std::mutex s_recordLock;
OsVersionInfo* s_record = nullptr;
std::atomic<IntegerSettingProvider> s_provider { nullptr };

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

} // namespace

OsVersionInfo::OsVersionInfo()
{
	classify(readSystem());
}

OsVersionInfo::OsVersionInfo(const Reported& reported)
{
	classify(reported);
}

OsVersionInfo::Reported OsVersionInfo::readSystem()
{
	Reported reported;
	OSVERSIONINFOA version {};
	version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	if (GetVersionExA(&version)) {
#pragma GCC diagnostic pop
		reported.platform = version.dwPlatformId;
		reported.major = version.dwMajorVersion;
		reported.minor = version.dwMinorVersion;
	}
	// the true version, which GetVersionExA hides from programs without a compatibility manifest
	HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	auto rtlGetVersion = ntdll != nullptr
							 ? reinterpret_cast<RtlGetVersionFunction>(
								   reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
							 : nullptr;
	if (rtlGetVersion != nullptr) {
		RTL_OSVERSIONINFOW trueVersion {};
		trueVersion.dwOSVersionInfoSize = sizeof(trueVersion);
		if (rtlGetVersion(reinterpret_cast<OSVERSIONINFOW*>(&trueVersion)) == 0) {
			reported.trueMajor = trueVersion.dwMajorVersion;
			reported.trueBuild = trueVersion.dwBuildNumber;
		}
	}
	return reported;
}

void OsVersionInfo::classify(const Reported& reported)
{
	isWin10OrLater = isBuildAbove19040 = isWin8 = isWin7 = isVista = isXPor2003 = isWin2000 = 0;
	isOtherWindows = isNT5 = isNotNT5 = 0;
	if (reported.platform == VER_PLATFORM_WIN32_WINDOWS) {
		isOtherWindows = 1;
	} else if (reported.platform == VER_PLATFORM_WIN32_NT) {
		const uint32_t major = reported.major;
		const uint32_t minor = reported.minor;
		if ((major == 6 && minor > 1) || major > 6) {
			isWin8 = 1;
		} else if (major == 6 && minor == 1) {
			isWin7 = 1;
		} else if (major == 6 && minor == 0) {
			isVista = 1;
		} else if (major == 5 && minor == 0) {
			isWin2000 = 1;
			isNT5 = 1;
		} else if (major == 5 && (minor == 1 || minor == 2)) {
			isXPor2003 = 1;
			isNT5 = 1;
		} else {
			isOtherWindows = 1;
		}
	}
	isNotNT5 = isNT5 ? 0 : 1;
	// a 6.2 report may be any later Windows that hides its version
	if (isWin8 && reported.trueMajor == 10) {
		isWin8 = 0;
		isWin10OrLater = 1;
		isBuildAbove19040 = reported.trueBuild > Build19040 ? 1 : 0;
	}
}

bool OsVersionInfo::CaptureAlphaBlending()
{
	const IntegerSettingProvider provider = s_provider.load();
	int value = 0;
	return provider != nullptr && provider("CaptureAlphaBlending", &value) && value != 0;
}

OsVersionInfo* osVersionInfo()
{
	std::lock_guard<std::mutex> locker(s_recordLock);
	if (s_record == nullptr) {
		s_record = new OsVersionInfo();
	}
	return s_record;
}

void deleteOsVersionInfo()
{
	std::lock_guard<std::mutex> locker(s_recordLock);
	delete s_record;
	s_record = nullptr;
}

void setIntegerSettingProvider(IntegerSettingProvider provider)
{
	s_provider = provider;
}
