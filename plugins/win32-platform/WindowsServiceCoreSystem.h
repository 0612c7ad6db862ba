// What the Windows service core asks of the system: the sessions in use, the console session, the status
// reports to the service control manager and the start of a server in a session. The service's answers
// come from Windows (WindowsServiceCoreNativeSystem); a test gives its own, so that the several-session
// cases and server starts run where the system offers neither.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <windows.h>

#include "SmartHandle.h"

class WindowsServiceCoreSystem
{
public:
	static constexpr DWORD InvalidSessionId = 0xFFFFFFFF;
	static constexpr DWORD InvalidProcessId = 0xFFFFFFFF;
	static constexpr auto BaseProcessName = "winlogon.exe";

	virtual ~WindowsServiceCoreSystem() = default;

	// the sessions that get a server, in the system's order
	virtual QList<DWORD> activeSessions() = 0;
	// InvalidSessionId when no session is attached to the console
	virtual DWORD activeConsoleSessionId() = 0;
	virtual bool setServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS& status) = 0;
	// the process a session's server takes its token from: the session's winlogon.exe, or
	// InvalidProcessId
	virtual DWORD baseProcessId(DWORD sessionId) = 0;
	// the session's logged-on user, empty when nobody is
	virtual QString sessionUserName(DWORD sessionId) = 0;
	// talvo-server with the base process's token in its session, with the extra environment entries;
	// a null handle when any step fails (the step logs itself)
	virtual SmartHandle startServer(const QStringList& extraEnvironment, DWORD baseProcessId) = 0;

};
