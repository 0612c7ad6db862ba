#include "InputDesktopDecision.h"

#include <cstring>

InputDesktopState inputDesktopState(bool opened, uint32_t openError, const char* threadDesktopName,
	const char* inputDesktopName, bool serviceMode)
{
	if (!opened) {
		if (!serviceMode) {
			return InputDesktopNotSelectedApplication;
		}
		return openError == InputDesktopErrorBusy || openError == InputDesktopErrorInitFailedLogoff
			? InputDesktopIsSelected : InputDesktopNotSelected;
	}
	if (threadDesktopName && inputDesktopName && std::strcmp(threadDesktopName, inputDesktopName) == 0) {
		return InputDesktopIsSelected;
	}
	return serviceMode ? InputDesktopNotSelected : InputDesktopNotSelectedApplication;
}
