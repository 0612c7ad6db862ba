// Another Win32 process with the session event, as the Windows service has it: "hold" creates the
// auto-reset event and, for each line "set" on standard input, signals it; "set" signals an existing
// event once and ends.
#include "IvncProbeOutput.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr const char* EventName = "Global\\SessionEventTalvo";

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2) {
		probeSay("usage: ivnc-session-event hold|set");
		return 2;
	}
	if (std::strcmp(argv[1], "set") == 0) {
		const auto event = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName);
		if (event == nullptr) {
			probeSay("open failed %lu", GetLastError());
			return 1;
		}
		const bool set = SetEvent(event);
		probeSay("set %d tick=%llu", set ? 1 : 0, static_cast<unsigned long long>(GetTickCount64()));
		CloseHandle(event);
		return set ? 0 : 1;
	}

	const auto event = CreateEventA(nullptr, FALSE, FALSE, EventName);
	if (event == nullptr) {
		probeSay("create failed %lu", GetLastError());
		return 1;
	}
	probeSay("created");
	char line[64];
	while (std::fgets(line, sizeof(line), stdin)) {
		if (std::strncmp(line, "set", 3) == 0) {
			const bool set = SetEvent(event);
			probeSay("set %d tick=%llu", set ? 1 : 0, static_cast<unsigned long long>(GetTickCount64()));
		} else if (std::strncmp(line, "state", 5) == 0) {
			// an auto-reset event: a wait of 0 takes the signal, so it is given back
			const bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
			if (signalled) {
				SetEvent(event);
			}
			probeSay("state %d", signalled ? 1 : 0);
		} else {
			break;
		}
	}
	CloseHandle(event);
	return 0;
}
