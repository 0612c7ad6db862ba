// Sends WM_ENDSESSION, as the system does at log-off, to the Qt dispatcher windows of the earliest started
// process of a name (among several servers: the first one), and prints how many took it and how many
// processes have the name.
// Usage: ivnc-end-session PROGRAM.exe
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

// how long one window may take to handle the message: a thread that serves no messages lets it pass
constexpr UINT SendBound = 5000;
constexpr char DispatcherClass[] = "QEventDispatcherWin32_Internal_Widget";

DWORD earliestProcess(const char* name, int* count)
{
	*count = 0;
	const auto snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	if (snapshot == INVALID_HANDLE_VALUE) {
		return 0;
	}
	PROCESSENTRY32 entry{};
	entry.dwSize = sizeof(entry);
	DWORD found = 0;
	ULONGLONG earliest = ~0ULL;
	for (auto more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
		if (_stricmp(entry.szExeFile, name) != 0) {
			continue;
		}
		++*count;
		const auto process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
		FILETIME created{}, exited{}, kernel{}, user{};
		if (process && GetProcessTimes(process, &created, &exited, &kernel, &user)) {
			const auto time = (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
			if (time < earliest) {
				earliest = time;
				found = entry.th32ProcessID;
			}
		}
		if (process) {
			CloseHandle(process);
		}
	}
	CloseHandle(snapshot);
	return found;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2) {
		std::printf("usage: ivnc-end-session PROGRAM.exe\n");
		return 2;
	}
	int count = 0;
	const auto target = earliestProcess(argv[1], &count);
	if (target == 0) {
		std::printf("no process %s\n", argv[1]);
		return 1;
	}
	int sent = 0;
	HWND window = nullptr;
	while ((window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr) {
		DWORD process = 0;
		GetWindowThreadProcessId(window, &process);
		char name[256] = {};
		GetClassNameA(window, name, sizeof(name));
		if (process != target || std::strncmp(name, DispatcherClass, sizeof(DispatcherClass) - 1) != 0) {
			continue;
		}
		DWORD_PTR answer = 0;
		if (SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, SendBound, &answer)) {
			++sent;
		}
	}
	std::printf("sent to %d windows of process %lu, the first of %d\n", sent, target, count);
	std::fflush(stdout);
	return sent > 0 ? 0 : 1;
}
