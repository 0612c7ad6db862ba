// The integrated VNC server's main routine and the process-wide state every server loop reads: the
// stop flag (0 to 1 once, never cleared), the session event and the program directory.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> serverStopRequested;
// "Global\SessionEventTalvo" as the main routine opened it; null when it could not be opened
extern HANDLE sessionEvent;

constexpr const char* SessionEventName = "Global\\SessionEventTalvo";
// how often the session thread looks at the session event
constexpr DWORD SessionPollPeriod = 100;

// builds the server, runs it until the session event fires and shuts it down; always 1
int WinVNCAppMain();
DWORD WINAPI imp_desktop_thread(LPVOID parameter);

// rounds of the session thread's poll loop so far, to tell a paced loop from a spinning one
uint64_t sessionPollRounds();
