// Local input devices on Linux: blocking is not available yet; shortcut trappers that never fire.
#pragma once

#include "PlatformInputDeviceFunctions.h"

class LinuxInputDeviceFunctions : public PlatformInputDeviceFunctions
{
public:
	void unblockInput() override;
	void blockInput() override;
	KeyboardShortcutTrapper* newKeyboardShortcutTrapper(QObject* parent) override;

};
