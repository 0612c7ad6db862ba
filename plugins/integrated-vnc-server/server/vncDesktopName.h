// The desktop name a client's ServerInit carries: the computer's name in lower case, its addresses in
// parentheses unless the name is dotted or the address text is one of the "unavailable" answers, and the
// mode the server runs in.
#pragma once

#include <string>

// the name's buffer in the handshake, terminator included
static constexpr size_t vncDesktopNameSize = 306;

// computerName null: the name could not be read; addresses as GetIPAddrString gives them
std::string vncDesktopName(const char* computerName, const char* addresses);
