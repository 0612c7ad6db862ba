// The session of the calling process on Windows. Not written yet: every query logs that and fails.
#pragma once

#include "PlatformSessionFunctions.h"

class WindowsSessionFunctions : public PlatformSessionFunctions
{
	Q_GADGET
public:
	// what talvo-server does about windows that cover its own (a setting of the "Windows" group)
	enum class InterferingWindowHandling {
		None,
		FixWindowAttributes,
		TerminateProcess,
		CloseSession
	};
	Q_ENUM(InterferingWindowHandling)

	int ownSessionId() override;
	int ownSessionUptime() override;
	QString ownSessionClientAddress() override;
	QString ownSessionClientName() override;
	QString ownSessionHostName() override;
	QString ownSessionType() override;
	bool ownSessionHasUser() override;
	EnvironmentVariables ownSessionEnvironment() override;
	QVariant querySettingsValueInCurrentSession(const QString& key) const override;

};
