#include <QDebug>

#include "LinuxKeyboardShortcutTrapper.h"
#include "TalvoCore.h"

void LinuxKeyboardShortcutTrapper::setEnabled(bool enabled)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "shortcuts are not trapped on this platform, ignoring" << enabled;
	}
}
