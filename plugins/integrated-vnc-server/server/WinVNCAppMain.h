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

// builds the server, runs it until the session event fires (or requestServerStop) and shuts it down;
// always 1
int WinVNCAppMain();
// Stops this process's server, and no other: the named session event is shared by every session's
// server, one signal of it ends whichever server sees it first. Safe from any thread, at any time.
void requestServerStop();

// the host program's module and the thread that prepared the server (its main thread), for the desktop side
extern HINSTANCE serverAppInstance;
extern DWORD serverMainThreadId;
DWORD WINAPI imp_desktop_thread(LPVOID parameter);

// rounds of the session thread's poll loop so far, to tell a paced loop from a spinning one
uint64_t sessionPollRounds();
