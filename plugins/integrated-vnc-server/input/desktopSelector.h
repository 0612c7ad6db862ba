// How every server thread checks and changes its own desktop: input reaches only the input desktop,
// which changes with the logon screen, the secure desktop and the screen saver. And the server's stand-in
// for message boxes, which writes the text to the log.
#pragma once

#include <windows.h>

// 1 when the calling thread is on the input desktop (or must act as if it were), 0 when not in service
// mode, 2 when not in application mode (InputDesktopState)
unsigned InputDesktopSelected();

namespace desktopSelector {

// switches the calling thread to a desktop it already holds; the old desktop handle stays open
bool SelectHDESK(HDESK desktop);

// Opens the named desktop (the input desktop without a name) and switches the calling thread to it. The
// slot's previous handle is closed after a successful switch and the new one is stored there; without a
// slot the calling thread's own slot is used, so that a thread never holds more than one such handle.
// A failed switch closes what it opened and leaves the slot as it was.
bool SelectDesktop(const char* name, HDESK* slot);

} // namespace desktopSelector

// the text goes to the log at level 8; no window is shown and 0 comes back
DWORD MessageBoxSecure(HWND owner, const char* text, const char* caption, UINT style);
