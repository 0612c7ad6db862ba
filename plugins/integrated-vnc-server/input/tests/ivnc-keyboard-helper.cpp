// A keyboard helper for the tests: it opens the server's helper channels, answers the handshake, takes
// and injects key messages and ends when asked to stop, writing what it does to the file named by
// IVNC_HELPER_LOG ("launched", "handshake XX", "key VK SCAN FLAGS", "stop"). IVNC_HELPER_MODE changes
// its answers: "refuse" replies 99 to the handshake, "mute-keys" never takes a key message.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD OpenBoundMs = 10000;
constexpr DWORD OpenPollMs = 50;
constexpr unsigned char Handshake = 12;
constexpr unsigned char Refused = 99;

void logLine(const char* format, ...)
{
	const char* path = std::getenv("IVNC_HELPER_LOG");
	if (!path) {
		return;
	}
	char line[256];
	va_list arguments;
	va_start(arguments, format);
	const int length = std::vsnprintf(line, sizeof(line) - 1, format, arguments);
	va_end(arguments);
	line[length] = '\n';
	HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
		FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file != INVALID_HANDLE_VALUE) {
		DWORD written = 0;
		WriteFile(file, line, DWORD(length + 1), &written, nullptr);
		CloseHandle(file);
	}
}

struct Channel
{
	HANDLE in{nullptr};
	HANDLE inDone{nullptr};
	HANDLE out{nullptr};
	HANDLE outDone{nullptr};
	unsigned char* request{nullptr};
	unsigned char* reply{nullptr};
};

HANDLE openEvent(const char* channel, const char* suffix)
{
	char name[64];
	std::snprintf(name, sizeof(name), "Global\\%s%s", channel, suffix);
	return OpenEventA(EVENT_ALL_ACCESS, FALSE, name);
}

unsigned char* openView(const char* channel, const char* suffix, int length)
{
	char name[64];
	std::snprintf(name, sizeof(name), "Global\\%s%s", channel, suffix);
	HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
	return mapping ? static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SIZE_T(length)))
				   : nullptr;
}

bool openChannel(const char* name, int requestLength, int replyLength, Channel& channel)
{
	channel.in = openEvent(name, "event_IN");
	channel.inDone = openEvent(name, "event_IN_DONE");
	channel.out = openEvent(name, "event_OUT");
	channel.outDone = openEvent(name, "event_OUT_DONE");
	if (requestLength > 0) {
		channel.request = openView(name, "fm_IN", requestLength);
	}
	if (replyLength > 0) {
		channel.reply = openView(name, "fm_OUT", replyLength);
	}
	return channel.in && channel.inDone && channel.out && channel.outDone && (requestLength == 0 || channel.request)
		&& (replyLength == 0 || channel.reply);
}

} // namespace

int main()
{
	const char* mode = std::getenv("IVNC_HELPER_MODE");
	const bool refuse = mode && std::strcmp(mode, "refuse") == 0;
	const bool muteKeys = mode && std::strcmp(mode, "mute-keys") == 0;
	logLine("launched");

	Channel keys;
	Channel stop;
	Channel start;
	bool opened = false;
	for (DWORD waited = 0; waited < OpenBoundMs && !opened; waited += OpenPollMs) {
		opened = openChannel("keyEvent", 8, 0, keys) && openChannel("stop_event", 0, 0, stop)
			&& openChannel("start_event", 1, 1, start);
		if (!opened) {
			Sleep(OpenPollMs);
		}
	}
	if (!opened) {
		logLine("channels missing");
		return 1;
	}
	HANDLE waits[] = {stop.in, start.in, keys.in};
	while (true) {
		const DWORD woken = WaitForMultipleObjects(muteKeys ? 2 : 3, waits, FALSE, INFINITE);
		if (woken == WAIT_OBJECT_0) {
			logLine("stop");
			return 0;
		}
		if (woken == WAIT_OBJECT_0 + 1) {
			const unsigned char request = start.request[0];
			SetEvent(start.inDone);
			logLine("handshake %02X", request);
			start.reply[0] = refuse ? Refused : request == Handshake ? Handshake : 0;
			SetEvent(start.out);
		} else if (woken == WAIT_OBJECT_0 + 2) {
			unsigned char message[8];
			std::memcpy(message, keys.request, sizeof(message));
			SetEvent(keys.inDone);
			DWORD flags = 0;
			std::memcpy(&flags, message + 4, sizeof(flags));
			logLine("key %02X %02X %lX", message[0], message[1], flags);
			keybd_event(message[0], message[1], flags, 0);
			SetEvent(keys.out);
		} else {
			logLine("wait failed %lu", GetLastError());
			return 1;
		}
	}
}
