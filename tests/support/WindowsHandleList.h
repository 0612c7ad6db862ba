// The handles of this process, from the system's handle list (Windows tests): Wine answers
// GetProcessHandleCount with 0, so a test that looks for leaked handles reads the list itself.
#pragma once

#include <vector>

#include <windows.h>

// the values of this process's handles; none when the list cannot be read
inline std::vector<USHORT> ownHandleValues()
{
	struct HandleEntry
	{
		ULONG ownerProcessId;
		BYTE objectType;
		BYTE flags;
		USHORT handle;
		PVOID object;
		ACCESS_MASK access;
	};
	struct HandleList
	{
		ULONG count;
		HandleEntry entries[1];
	};
	using QuerySystemInformation = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
	constexpr int SystemHandleInformation = 16;
	constexpr LONG LengthMismatch = LONG(0xC0000004);
	constexpr size_t MaximumBuffer = size_t(64) << 20;
	std::vector<USHORT> values;
	const auto query = reinterpret_cast<QuerySystemInformation>(
		reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
	if (!query) {
		return values;
	}
	std::vector<char> buffer(size_t(1) << 16);
	LONG status = 0;
	while ((status = query(SystemHandleInformation, buffer.data(), ULONG(buffer.size()), nullptr)) == LengthMismatch &&
		   buffer.size() < MaximumBuffer) {
		buffer.resize(buffer.size() * 2);
	}
	if (status != 0) {
		return values;
	}
	const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
	for (ULONG index = 0; index < list->count; ++index) {
		if (list->entries[index].ownerProcessId == GetCurrentProcessId()) {
			values.push_back(list->entries[index].handle);
		}
	}
	return values;
}
