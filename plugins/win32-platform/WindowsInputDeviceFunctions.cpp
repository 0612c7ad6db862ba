#include "NotYetAvailable.h"
#include "WindowsInputDeviceFunctions.h"


void WindowsInputDeviceFunctions::unblockInput()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



void WindowsInputDeviceFunctions::blockInput()
{
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
}



KeyboardShortcutTrapper* WindowsInputDeviceFunctions::newKeyboardShortcutTrapper(QObject* parent)
{
	Q_UNUSED(parent)
	TALVO_WINDOWS_NOT_YET_AVAILABLE();
	return nullptr;
}
