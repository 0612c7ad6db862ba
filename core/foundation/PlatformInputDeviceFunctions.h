// Operating-system operations on local input devices.
#pragma once

class KeyboardShortcutTrapper;
class QObject;

class PlatformInputDeviceFunctions
{
public:
	virtual void unblockInput() = 0;
	virtual void blockInput() = 0;
	virtual KeyboardShortcutTrapper* newKeyboardShortcutTrapper(QObject* parent) = 0;

	virtual ~PlatformInputDeviceFunctions() = default;

};
