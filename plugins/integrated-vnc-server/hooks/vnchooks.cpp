// The message hook library: while its hooks are set, every hooked process posts the server's hook-window
// thread a DrawRect message for each area it painted and a Mouse message when its cursor changed. The
// thread and the message numbers reach the other processes through a small named mapping.
#include "HookReports.h"

#include <cstdint>

namespace {

constexpr char StateName[] = "IvncVncHooksState";

// what SetHooks told, for every process of the session
struct State
{
	volatile DWORD threadId;
	volatile DWORD serverProcess;
	volatile UINT drawRect;
	volatile UINT copyRect;
	volatile UINT mouse;
};

HANDLE s_mapping = nullptr;
State* s_state = nullptr;
LONG s_installs = 0;

State* state()
{
	if (s_state == nullptr) {
		if (s_mapping == nullptr) {
			s_mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, StateName);
		}
		if (s_mapping != nullptr) {
			s_state = static_cast<State*>(MapViewOfFile(s_mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(State)));
		}
	}
	return s_state;
}

bool silent()
{
	State* shared = state();
	return shared == nullptr || shared->threadId == 0 || shared->serverProcess == GetCurrentProcessId();
}

// coordinates as signed 16-bit halves, as the receiver reads them
WPARAM halves(LONG low, LONG high)
{
	return WPARAM(uint16_t(int16_t(low))) | (WPARAM(uint16_t(int16_t(high))) << 16);
}

void postRect(const RECT& area)
{
	State* shared = state();
	if (shared != nullptr && shared->threadId != 0) {
		PostThreadMessageA(shared->threadId, shared->drawRect, halves(area.left, area.top),
			LPARAM(halves(area.right, area.bottom)));
	}
}

void postCursor(HCURSOR cursor)
{
	State* shared = state();
	if (shared != nullptr && shared->threadId != 0) {
		PostThreadMessageA(shared->threadId, shared->mouse, WPARAM(cursor), 0);
	}
}

} // namespace

extern "C" {

__declspec(dllexport) BOOL SetHooks(DWORD threadId, UINT drawRect, UINT copyRect, UINT mouse, BOOL)
{
	if (s_mapping == nullptr) {
		s_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(State), StateName);
	}
	State* shared = state();
	if (shared == nullptr || threadId == 0) {
		return FALSE;
	}
	shared->drawRect = drawRect;
	shared->copyRect = copyRect;
	shared->mouse = mouse;
	shared->serverProcess = GetCurrentProcessId();
	shared->threadId = threadId;
	InterlockedIncrement(&s_installs);
	if (!HookReports::installWindowHooks()) {
		shared->threadId = 0;
		return FALSE;
	}
	return TRUE;
}

__declspec(dllexport) BOOL UnSetHooks(DWORD threadId)
{
	State* shared = state();
	if (shared == nullptr || shared->threadId != threadId || !HookReports::windowHooksInstalled()) {
		return FALSE;
	}
	HookReports::removeWindowHooks();
	HookReports::setKeyboardFilter(FALSE);
	HookReports::setMouseFilter(FALSE);
	shared->threadId = 0;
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

// how often SetHooks ran in this process, for the tests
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
		HookReports::attach(instance, HookReports::Sinks { postRect, postCursor, silent });
	} else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
		HookReports::detach();
		if (s_state != nullptr) {
			UnmapViewOfFile(s_state);
		}
		if (s_mapping != nullptr) {
			CloseHandle(s_mapping);
		}
	}
	return TRUE;
}

} // extern "C"
