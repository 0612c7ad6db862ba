// One Windows service, reached through the service control manager for as long as the object lives:
// install, remove, start, stop and its start type.
#pragma once

#include <QObject>

#include <windows.h>

class WindowsServiceControl : public QObject
{
	Q_OBJECT
public:
	explicit WindowsServiceControl(const QString& name);
	~WindowsServiceControl() override;

	WindowsServiceControl(const WindowsServiceControl&) = delete;
	WindowsServiceControl& operator=(const WindowsServiceControl&) = delete;

	bool isRegistered() const;
	// logs that the service is missing when it is
	bool checkService() const;
	bool isRunning() const;

	// the program runs as its own process under the local system account, restarted after a failure
	bool install(const QString& filePath, const QString& displayName);
	bool uninstall();
	bool start();
	bool stop();
	// a Windows start type (SERVICE_DEMAND_START, SERVICE_AUTO_START, SERVICE_DISABLED)
	bool setStartType(int startType);

	// start and stop give up on a service that stays pending longer than this (ms)
	static constexpr auto PendingTimeoutName = "SERVICE_PENDING_STATE";
	static constexpr int PendingTimeout = 60000;
	static constexpr int PollInterval = 1000;
	static constexpr DWORD RestartDelay = 10000;

private:
	// the service's current state, or 0 when the query fails
	DWORD queryState() const;
	// polls while the service stays in pendingState, at most for the pending time-out; the state it
	// left for, the pending state itself at the time-out, 0 when a query failed
	DWORD waitWhilePending(DWORD pendingState) const;

	QString m_name;
	SC_HANDLE m_serviceManager{nullptr};
	SC_HANDLE m_serviceHandle{nullptr};
	// the error of the last failed status query, for the message of whoever waited on it
	mutable DWORD m_lastQueryError{ERROR_SUCCESS};

};
