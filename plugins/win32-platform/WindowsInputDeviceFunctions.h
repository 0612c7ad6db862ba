// Local input devices on Windows. Not written yet: every operation logs that and does nothing.
#pragma once

#include <QUuid>

#include "PlatformInputDeviceFunctions.h"

class WindowsInputDeviceFunctions : public PlatformInputDeviceFunctions
{
public:
	// the power scheme used while input is locked, and the service of human interface devices, which is
	// stopped and restarted around a lock
	static inline const QUuid LockPowerSchemeUuid{QStringLiteral("2699bf3e-30c6-4c74-914a-47d4504203f6")};
	static inline const QString HidServiceName{QStringLiteral("hidserv")};

	void unblockInput() override;
	void blockInput() override;
	KeyboardShortcutTrapper* newKeyboardShortcutTrapper(QObject* parent) override;

};
