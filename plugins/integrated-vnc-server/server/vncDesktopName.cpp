#include "vncDesktopName.h"

#include <cctype>
#include <cstring>

std::string vncDesktopName(const char* computerName, const char* addresses)
{
	std::string name = computerName ? computerName : "";
	for (auto& character : name) {
		character = char(std::tolower(static_cast<unsigned char>(character)));
	}
	if (computerName == nullptr) {
		name = "WinVNC";
	}
	// "Host name unavailable" and "IP address unavailable" are no addresses
	if (name.find('.') == std::string::npos && addresses != nullptr && std::strlen(addresses) >= 4 &&
		addresses[0] != 'H' && addresses[0] != 'I') {
		name += " ( ";
		name += addresses;
		name += " )";
	}
	name += " - service mode";
	if (name.size() >= vncDesktopNameSize) {
		name.resize(vncDesktopNameSize - 1);
	}
	return name;
}
