#include <QDebug>

#include "LinuxInputDeviceFunctions.h"
#include "LinuxKeyboardShortcutTrapper.h"
#include "TalvoCore.h"

void LinuxInputDeviceFunctions::unblockInput()
{
	// input is never blocked here, so there is nothing to undo
	if (TalvoCore::isDebugging())
	{
		qDebug() << "input is not blocked";
	}
}



void LinuxInputDeviceFunctions::blockInput()
{
	qWarning() << "blockInput is not supported on this platform yet";
}



KeyboardShortcutTrapper* LinuxInputDeviceFunctions::newKeyboardShortcutTrapper(QObject* parent)
{
	return new LinuxKeyboardShortcutTrapper(parent);
}
