// The ring hook library: while its hooks are set, every hooked process writes the areas it painted into
// the shared record the server maps, as the next entry of its ring. Writers of several processes take a
// named mutex; an entry is written whole before the counter names it.
#include "HookReports.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char RecordName[] = "{34F673E0-878F-11D5-B98A-00B0D07B8C7C}";
constexpr char WriterLockName[] = "IvncSchookRingWriter";
constexpr uint64_t RecordSize = 68008;
constexpr uint64_t RectOffset = 4;
constexpr uint64_t RectStride = 16;
constexpr uint64_t FlagOffset = 64004;
// the server's process, in bytes the reader leaves alone
constexpr uint64_t ServerProcessOffset = 68004;
constexpr uint16_t RingLast = 1999;
constexpr DWORD WriterWaitMs = 100;

HANDLE s_mapping = nullptr;
uint8_t* s_record = nullptr;
HANDLE s_writerLock = nullptr;
LONG s_installs = 0;

// the mapping as it is really mapped: a shorter one is not written to
uint64_t mappedSize(const void* view)
{
	MEMORY_BASIC_INFORMATION info {};
	uint64_t size = 0;
	const auto* at = static_cast<const uint8_t*>(view);
	while (VirtualQuery(at, &info, sizeof(info)) == sizeof(info) && info.AllocationBase == view && info.State == MEM_COMMIT) {
		const uint64_t region = uint64_t(static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize - at);
		size += region;
		at += region;
	}
	return size;
}

uint8_t* record(bool create)
{
	if (s_record == nullptr) {
		if (s_mapping == nullptr) {
			s_mapping = create ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(RecordSize), RecordName)
							   : OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, RecordName);
		}
		if (s_mapping == nullptr) {
			return nullptr;
		}
		void* view = MapViewOfFile(s_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
		if (view != nullptr && mappedSize(view) < RecordSize) {
			UnmapViewOfFile(view);
			view = nullptr;
		}
		s_record = static_cast<uint8_t*>(view);
	}
	return s_record;
}

volatile DWORD* serverProcess(uint8_t* shared)
{
	return reinterpret_cast<volatile DWORD*>(shared + ServerProcessOffset);
}

bool silent()
{
	uint8_t* shared = record(false);
	return shared == nullptr || *serverProcess(shared) == 0 || *serverProcess(shared) == GetCurrentProcessId();
}

void writeRect(const RECT& area)
{
	uint8_t* shared = record(false);
	if (shared == nullptr) {
		return;
	}
	if (s_writerLock == nullptr) {
		s_writerLock = CreateMutexA(nullptr, FALSE, WriterLockName);
	}
	if (s_writerLock == nullptr || WaitForSingleObject(s_writerLock, WriterWaitMs) == WAIT_TIMEOUT) {
		return;
	}
	auto* counter = reinterpret_cast<volatile int16_t*>(shared);
	int16_t current = *counter;
	const uint16_t next = current >= 1 && current < int16_t(RingLast) ? uint16_t(current + 1) : 1;
	auto* flag = reinterpret_cast<volatile uint16_t*>(shared + FlagOffset + 2 * uint64_t(next));
	*flag = 1;
	MemoryBarrier();
	const int32_t edges[4] = { area.left, area.top, area.right, area.bottom };
	std::memcpy(shared + RectOffset + RectStride * next, edges, sizeof(edges));
	MemoryBarrier();
	*flag = 0;
	MemoryBarrier();
	*counter = int16_t(next);
	ReleaseMutex(s_writerLock);
}

} // namespace

extern "C" {

__declspec(dllexport) BOOL SetHook(HWND)
{
	uint8_t* shared = record(true);
	if (shared == nullptr) {
		return FALSE;
	}
	*serverProcess(shared) = GetCurrentProcessId();
	InterlockedIncrement(&s_installs);
	return HookReports::installWindowHooks() ? TRUE : FALSE;
}

__declspec(dllexport) BOOL UnSetHook(HWND)
{
	HookReports::removeWindowHooks();
	HookReports::setKeyboardFilter(FALSE);
	HookReports::setMouseFilter(FALSE);
	if (uint8_t* shared = record(false)) {
		*serverProcess(shared) = 0;
	}
	return TRUE;
}

__declspec(dllexport) BOOL SetKeyboardFilterHook(BOOL block)
{
	HookReports::setKeyboardFilter(block);
	return TRUE;
}

__declspec(dllexport) BOOL SetMouseFilterHook(BOOL block)
{
	HookReports::setMouseFilter(block);
	return TRUE;
}

// how often SetHook ran in this process, for the tests
__declspec(dllexport) LONG IvncInstallCount()
{
	return s_installs;
}

// which low-level filters are set in this process, for the tests
__declspec(dllexport) int IvncFilterState()
{
	return HookReports::filters();
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
	if (reason == DLL_PROCESS_ATTACH) {
		DisableThreadLibraryCalls(instance);
		HookReports::attach(instance, HookReports::Sinks { writeRect, nullptr, silent });
	} else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
		HookReports::detach();
		if (s_record != nullptr) {
			UnmapViewOfFile(s_record);
		}
		for (HANDLE handle : { s_mapping, s_writerLock }) {
			if (handle != nullptr) {
				CloseHandle(handle);
			}
		}
	}
	return TRUE;
}

} // extern "C"
