// A stand-in for the optional companion library "logging.dll": it says on standard output when it is
// loaded and which viewer names it is given, so that a test sees where it was loaded from and how often.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void say(const char* text)
{
	DWORD written = 0;
	WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

} // namespace

extern "C" __declspec(dllexport) void __cdecl LOGEXTRAINFOV2(const char* clientName, char* buffer)
{
	char line[400];
	std::snprintf(line, sizeof(line), "extra info %s\n", clientName);
	say(line);
	if (buffer) {
		buffer[0] = 0;
	}
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
	if (reason == DLL_PROCESS_ATTACH) {
		say("logging library loaded\n");
	}
	return TRUE;
}
