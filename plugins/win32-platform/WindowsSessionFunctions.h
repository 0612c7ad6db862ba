// The session of the calling process on Windows: its number, uptime, remote client, type and user, the
// environment of its user and that user's settings.
#pragma once

#include <QTimer>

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

	WindowsSessionFunctions() = default;
	~WindowsSessionFunctions() override = default;

	WindowsSessionFunctions(const WindowsSessionFunctions&) = delete;
	WindowsSessionFunctions& operator=(const WindowsSessionFunctions&) = delete;

	int ownSessionId() override;
	int ownSessionUptime() override;
	QString ownSessionClientAddress() override;
	QString ownSessionClientName() override;
	QString ownSessionHostName() override;
	QString ownSessionType() override;
	bool ownSessionHasUser() override;
	EnvironmentVariables ownSessionEnvironment() override;
	QVariant querySettingsValueInCurrentSession(const QString& key) const override;

	// NAME=value texts into a map: the value is everything after the first equals sign, texts without
	// one are skipped, and a later name replaces an earlier one
	static EnvironmentVariables environmentFromEntries(const QStringList& entries);

private:
	static QVariant queryRegistryValueAsSessionUser(const QString& key);

	InterferingWindowHandling m_interferingWindowHandling{InterferingWindowHandling::None};
	// drives the check of interfering windows
	QTimer m_interferingWindowTimer;

};
