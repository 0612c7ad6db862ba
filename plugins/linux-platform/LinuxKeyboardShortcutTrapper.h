// Keyboard shortcut trapper for Linux desktops, where nothing is trapped yet: it never reports a shortcut.
#pragma once

#include "KeyboardShortcutTrapper.h"

class LinuxKeyboardShortcutTrapper : public KeyboardShortcutTrapper
{
	Q_OBJECT
public:
	using KeyboardShortcutTrapper::KeyboardShortcutTrapper;

	void setEnabled(bool enabled) override;

};
