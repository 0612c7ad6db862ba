// The session of the calling process on Windows: its number, uptime, remote client, type and user, the
// environment of its user and that user's settings.
#pragma once

#include <QTimer>

#include <functional>

#include <windows.h>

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

	// what the interfering-window check does beyond window calls: the platform's log-off and
	// OpenProcess; a test records or refuses instead
	using LogOffFunction = std::function<void()>;
	using OpenProcessFunction = std::function<HANDLE(DWORD access, DWORD processId)>;

	static constexpr int InterferingWindowCheckInterval = 1000;

	// arms the interfering-window check in talvo-server once the core is initialised
	WindowsSessionFunctions();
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

	// reads the handling once and, unless it is None, checks the desktop's windows every second
	void startInterferingWindowCheck();
	// applies the handling to one top-level window; true, so that the enumeration goes on
	WINBOOL inspectDesktopWindow(HWND window);

	bool isCheckingInterferingWindows() const
	{
		return m_interferingWindowTimer.isActive();
	}

	void setInterferingWindowActions(const LogOffFunction& logOff, const OpenProcessFunction& openProcess)
	{
		m_logOff = logOff;
		m_openProcess = openProcess;
	}

private:
	void checkInterferingWindows();

	static QVariant queryRegistryValueAsSessionUser(const QString& key);

	InterferingWindowHandling m_interferingWindowHandling{InterferingWindowHandling::None};
	// drives the check of interfering windows
	QTimer m_interferingWindowTimer;
	LogOffFunction m_logOff;
	OpenProcessFunction m_openProcess;

};
