// Calls the server's input operations in the order its arguments give, one operation per argument
// (numbers in hexadecimal), and prints what it is asked to report:
//   options:JAP:UNICODE     the two input flags of the following keys (0 or 1; both 0 at the start)
//   key:KEYSYM:DOWN         InjectKeysym
//   vk:VK:FLAGS             InjectVirtualKey with the key's scan code
//   release-modifiers       ReleaseModifierKeys
//   sas-create              creates the secure attention event, as the Windows service does
//   sas-check               prints "sas set" or "sas clear" (taking the signal)
//   caps:ON                 toggles Caps Lock when it is not as asked (a test's set-up)
//   state:VK                prints "state VK down|up toggled|untoggled"
//   helper-start:FOLDER     starts the keyboard helper of that folder with EnableWin8Helper on
//   helper-state            prints "helper connected 0|1"
//   end                     presses and releases F24, which ends the key sink's log
// Usage: ivnc-input-driver OPERATION...
#include "InjectKeysym.h"
#include "KeyboardHelper.h"
#include "KeysymTranslator.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text)
{
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		const size_t colon = text.find(':', start);
		parts.push_back(text.substr(start, colon - start));
		if (colon == std::string::npos) {
			return parts;
		}
		start = colon + 1;
	}
}

unsigned long hexValue(const std::vector<std::string>& parts, size_t index)
{
	return index < parts.size() ? std::strtoul(parts[index].c_str(), nullptr, 16) : 0;
}

} // namespace

int main(int argc, char** argv)
{
	bool japanese = false;
	bool unicode = false;
	HANDLE sasEvent = nullptr;
	for (int index = 1; index < argc; ++index) {
		const auto parts = split(argv[index]);
		const std::string& operation = parts[0];
		if (operation == "options") {
			japanese = hexValue(parts, 1) != 0;
			unicode = hexValue(parts, 2) != 0;
		} else if (operation == "key") {
			InjectKeysym(uint32_t(hexValue(parts, 1)), hexValue(parts, 2) != 0, japanese, unicode);
		} else if (operation == "vk") {
			const auto virtualKey = uint8_t(hexValue(parts, 1));
			InjectVirtualKey(virtualKey, uint8_t(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)),
				uint32_t(hexValue(parts, 2)), 0);
		} else if (operation == "release-modifiers") {
			ReleaseModifierKeys();
		} else if (operation == "sas-create") {
			sasEvent = CreateEventA(nullptr, FALSE, FALSE, KeysymTranslator::SasEventName);
			if (!sasEvent) {
				std::printf("sas-create failed %lu\n", GetLastError());
				return 1;
			}
		} else if (operation == "sas-check") {
			std::printf("sas %s\n", sasEvent && WaitForSingleObject(sasEvent, 0) == WAIT_OBJECT_0 ? "set" : "clear");
		} else if (operation == "state") {
			const int virtualKey = int(hexValue(parts, 1));
			std::printf("state %02X %s %s\n", virtualKey, (GetAsyncKeyState(virtualKey) & 0x8000) ? "down" : "up",
				(GetKeyState(virtualKey) & 1) ? "toggled" : "untoggled");
		} else if (operation == "caps") {
			// a test's set-up: Caps Lock toggled as asked
			if (((GetKeyState(VK_CAPITAL) & 1) != 0) != (hexValue(parts, 1) != 0)) {
				keybd_event(VK_CAPITAL, uint8_t(MapVirtualKeyA(VK_CAPITAL, MAPVK_VK_TO_VSC)), 0, 0);
				keybd_event(VK_CAPITAL, uint8_t(MapVirtualKeyA(VK_CAPITAL, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP, 0);
			}
		} else if (operation == "helper-start") {
			// the folder is the rest of the argument: it may hold a drive's colon
			const std::string folder = std::string(argv[index]).substr(std::strlen("helper-start:"));
			setProgramDirectory((folder + "\\host.exe").c_str());
			serverSettings().EnableWin8Helper = 1;
			StartKeyboardHelper();
		} else if (operation == "helper-state") {
			std::printf("helper connected %d\n", keyboardHelperConnected() ? 1 : 0);
		} else if (operation == "end") {
			keybd_event(VK_F24, 0, 0, 0);
			keybd_event(VK_F24, 0, KEYEVENTF_KEYUP, 0);
		} else {
			std::fprintf(stderr, "ivnc-input-driver: unknown operation %s\n", argv[index]);
			return 2;
		}
		std::fflush(stdout);
	}
	if (sasEvent) {
		CloseHandle(sasEvent);
	}
	StopKeyboardHelper();
	return 0;
}
