// One talvo-server that the Windows service keeps in one session: started with the token of the
// session's winlogon.exe and the service data token in its environment, restarted and stopped by the
// service's supervision loops.
#pragma once

#include <QElapsedTimer>

#include <windows.h>

#include "ServiceDataManager.h"
#include "SmartHandle.h"

class WindowsServiceCoreSystem;

class TalvoServerProcess
{
public:
	// how long stop waits for the process to end by itself, and then for its termination; a test may
	// shorten it (TestTimeout)
	static constexpr DWORD StopTimeout = 5000;
	static constexpr auto StopTimeoutName = "SERVER_STOP";

	// starts the server at once
	TalvoServerProcess(DWORD sessionId, const ServiceDataManager::Token& serviceDataToken,
					   WindowsServiceCoreSystem& system);
	~TalvoServerProcess();

	TalvoServerProcess(const TalvoServerProcess&) = delete;
	TalvoServerProcess& operator=(const TalvoServerProcess&) = delete;

	void start();
	// waits for the process to end, terminates it after the wait, and lets the handle go
	void stop();

	bool isRunning() const;
	// true when it had to start the server
	bool startIfNotRunning();

	DWORD sessionId() const
	{
		return m_sessionId;
	}

	// the process handle, null before the first start, after a failed start and after stop
	HANDLE processHandle() const
	{
		return m_processHandle.get();
	}

	// ms since the last start, successful or not; -1 before the first
	qint64 msecsSinceStart() const
	{
		return m_startTimer.isValid() ? m_startTimer.elapsed() : -1;
	}

private:
	const DWORD m_sessionId;
	ServiceDataManager::Token m_serviceDataToken;
	WindowsServiceCoreSystem& m_system;
	SmartHandle m_processHandle;
	QElapsedTimer m_startTimer;

};
