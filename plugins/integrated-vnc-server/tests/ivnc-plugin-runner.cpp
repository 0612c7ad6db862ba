// Loads the plugin file integrated-vnc-server.dll as talvo-server does (no core: the configuration's
// defaults) and runs its server: prepare in the main thread, whose event loop keeps running, runServer in
// a thread of its own. Commands on standard input:
//   "signal"      sets "Global\SessionEventTalvo" as the Windows service would, and prints the tick
//   "endsession"  sends WM_ENDSESSION to this process's own windows, as the system does at log-off
//   "other"       sends another message (WM_QUERYENDSESSION) the same way
//   "interrupt"   asks the server's thread to stop, as talvo-server does (QThread::requestInterruption)
// It prints "returned RESULT ms=MS" when runServer returns (MS since the last signal or end of session),
// then "after threads=N handles=H" to compare with "before threads=N handles=H".
// Usage: ivnc-plugin-runner PLUGIN PORT PASSWORD
#include "IvncProbeOutput.h"
#include "WindowsHandleList.h"

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <QCoreApplication>
#include <QPluginLoader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VncServerPluginInterface.h"

namespace {

std::atomic<unsigned long long> stopTick{0};
// how long a window may take to handle a message sent to it
constexpr UINT SendBound = 10000;
DWORD mainThreadId = 0;
std::atomic<QThread*> serverThread{nullptr};

std::vector<DWORD> threadIds();
std::string threadOrigin(DWORD id);

void printThreads(const char* what)
{
	std::string list;
	for (const auto id : threadIds()) {
		list += " " + threadOrigin(id);
	}
	probeSay("threads %s%s", what, list.c_str());
}

std::vector<DWORD> threadIds()
{
	std::vector<DWORD> ids;
	const auto snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
	if (snapshot == INVALID_HANDLE_VALUE) {
		return ids;
	}
	THREADENTRY32 entry{};
	entry.dwSize = sizeof(entry);
	for (auto found = Thread32First(snapshot, &entry); found; found = Thread32Next(snapshot, &entry)) {
		if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
			ids.push_back(entry.th32ThreadID);
		}
	}
	CloseHandle(snapshot);
	return ids;
}

int threadCount()
{
	return int(threadIds().size());
}

// the module a thread started in, for a thread that is left over
std::string threadOrigin(DWORD id)
{
	using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
	const auto query = reinterpret_cast<Query>(
		reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
	const auto thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
	PVOID start = nullptr;
	constexpr int ThreadQuerySetWin32StartAddress = 9;
	if (query && thread) {
		query(thread, ThreadQuerySetWin32StartAddress, &start, sizeof(start), nullptr);
	}
	if (thread) {
		CloseHandle(thread);
	}
	HMODULE module = nullptr;
	char name[MAX_PATH] = "?";
	if (start && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
									static_cast<LPCSTR>(start), &module)) {
		GetModuleFileNameA(module, name, sizeof(name));
	}
	const auto running = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
	DWORD exitCode = 0;
	const bool active = running && GetExitCodeThread(running, &exitCode) && exitCode == STILL_ACTIVE;
	if (running) {
		CloseHandle(running);
	}
	char text[MAX_PATH + 64];
	std::snprintf(text, sizeof(text), "%lu@%p:%s:%s", id, start, name, active ? "running" : "ended");
	return text;
}

int handleCount()
{
	return int(ownHandleValues().size());
}

// a handle's object type, for the handles left over
std::string handleType(USHORT value)
{
	using QueryObject = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
	const auto query = reinterpret_cast<QueryObject>(
		reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
	constexpr int ObjectTypeInformation = 2;
	alignas(8) char buffer[1024] = {};
	if (query == nullptr || query(reinterpret_cast<HANDLE>(uintptr_t(value)), ObjectTypeInformation, buffer,
								  sizeof(buffer), nullptr) != 0) {
		return "?";
	}
	// a UNICODE_STRING comes first
	const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
	std::string text;
	for (USHORT i = 0; name->Buffer && i < name->Length / 2; ++i) {
		text += char(name->Buffer[i]);
	}
	return text;
}

// Qt's dispatcher window of the main thread, the window of a program without windows of its own that
// the system's messages reach (the server thread's has nobody to handle it while runServer blocks); the
// other windows of the process are listed, none is sent to
void sendToOwnWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
	constexpr char DispatcherClass[] = "QEventDispatcherWin32_Internal_Widget";
	int sent = 0;
	std::string others;
	HWND window = nullptr;
	while ((window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr) {
		DWORD process = 0;
		const auto thread = GetWindowThreadProcessId(window, &process);
		if (process != GetCurrentProcessId()) {
			continue;
		}
		char name[256] = {};
		GetClassNameA(window, name, sizeof(name));
		if (thread != mainThreadId || std::strncmp(name, DispatcherClass, sizeof(DispatcherClass) - 1) != 0) {
			others += std::string(" ") + name;
			continue;
		}
		// from this thread, as the system sends it from outside: the window's thread handles it
		DWORD_PTR answer = 0;
		if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, SendBound, &answer)) {
			++sent;
		}
	}
	probeSay("sent %u to %d windows; others%s", message, sent, others.c_str());
}

} // namespace

int main(int argc, char** argv)
{
	qInstallMessageHandler(probeLogHandler);
	mainThreadId = GetCurrentThreadId();
	QCoreApplication application(argc, argv);
	if (argc < 4) {
		probeSay("usage: ivnc-plugin-runner PLUGIN PORT PASSWORD");
		return 2;
	}

	QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
	auto* plugin = qobject_cast<VncServerPluginInterface*>(loader.instance());
	if (plugin == nullptr) {
		probeSay("load failed %s", qPrintable(loader.errorString()));
		return 1;
	}
	const int port = std::atoi(argv[2]);
	const VncServerPluginInterface::Password password{QByteArray(argv[3])};

	// started before the counts, as it outlives them; its message queue too, which its sends to the windows
	// wait on: Wine holds a handle to a thread's queue from its first wait for messages on
	const auto queueReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	std::thread input([queueReady] {
		MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
		SetEvent(queueReady);
		char line[64];
		while (std::fgets(line, sizeof(line), stdin)) {
			if (std::strncmp(line, "signal", 6) == 0) {
				const auto event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Global\\SessionEventTalvo");
				stopTick = GetTickCount64();
				const bool set = event && SetEvent(event);
				if (event) {
					CloseHandle(event);
				}
				probeSay("signalled %d", set ? 1 : 0);
			} else if (std::strncmp(line, "endsession", 10) == 0) {
				stopTick = GetTickCount64();
				sendToOwnWindows(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
			} else if (std::strncmp(line, "interrupt", 9) == 0) {
				stopTick = GetTickCount64();
				if (auto* thread = serverThread.load()) {
					thread->requestInterruption();
				}
				probeSay("interrupted");
			} else if (std::strncmp(line, "threads", 7) == 0) {
				printThreads("now");
			} else if (std::strncmp(line, "other", 5) == 0) {
				sendToOwnWindows(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
			}
		}
	});
	input.detach();
	WaitForSingleObject(queueReady, SendBound);
	CloseHandle(queueReady);

	plugin->prepare();
	// the system's default timer queue, which a viewer's handshake limit starts once for the whole
	// process, is made before the counts: its thread and objects are the system's, not the plugin's
	const auto timerRan = CreateEventA(nullptr, TRUE, FALSE, nullptr);
	HANDLE timer = nullptr;
	if (CreateTimerQueueTimer(&timer, nullptr, [](PVOID event, BOOLEAN) { SetEvent(static_cast<HANDLE>(event)); },
							  timerRan, 0, 0, WT_EXECUTEONLYONCE)) {
		WaitForSingleObject(timerRan, SendBound);
		DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
	}
	CloseHandle(timerRan);
	const auto before = threadIds();
	const auto handlesBefore = ownHandleValues();
	probeSay("before threads=%d handles=%d", int(before.size()), handleCount());

	auto* server = QThread::create([plugin, port, password] {
		const bool result = plugin->runServer(port, password);
		const auto now = GetTickCount64();
		const auto since = stopTick.load();
		probeSay("returned %d ms=%lld", result ? 1 : 0, since ? static_cast<long long>(now - since) : -1LL);
	});
	QObject::connect(server, &QThread::finished, &application, &QCoreApplication::quit);
	serverThread = server;
	server->start();
	probeSay("running port=%d", port);


	const int code = application.exec();
	server->wait();
	serverThread = nullptr;
	// the thread's own handle goes with the QThread object: counted once it is gone
	delete server;
	std::string left;
	for (const auto id : threadIds()) {
		if (std::find(before.begin(), before.end(), id) == before.end()) {
			left += " " + threadOrigin(id);
		}
	}
	for (const auto value : ownHandleValues()) {
		if (std::find(handlesBefore.begin(), handlesBefore.end(), value) == handlesBefore.end()) {
			left += " handle:" + handleType(value);
		}
	}
	probeSay("after threads=%d handles=%d left%s", threadCount(), handleCount(), left.c_str());
	return code;
}
