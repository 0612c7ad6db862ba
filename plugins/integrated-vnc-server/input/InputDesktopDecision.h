// What a thread learns about its desktop from an attempt to open the input desktop and from the two
// desktops' names: the portable decision behind InputDesktopSelected.
#pragma once

#include <cstdint>

enum InputDesktopState : unsigned
{
	// not on the input desktop, in service mode: the caller switches
	InputDesktopNotSelected = 0,
	// on the input desktop, or treated as such
	InputDesktopIsSelected = 1,
	// not on the input desktop, in application mode
	InputDesktopNotSelectedApplication = 2,
};

// Windows' answers while the input desktop cannot be opened for a moment (the secure desktop, a logoff)
constexpr uint32_t InputDesktopErrorBusy = 170;
constexpr uint32_t InputDesktopErrorInitFailedLogoff = 624;

// opened: the input desktop opened (openError is then not read); the names are null when they could
// not be read; names are compared byte for byte, case included
InputDesktopState inputDesktopState(bool opened, uint32_t openError, const char* threadDesktopName,
	const char* inputDesktopName, bool serviceMode);
