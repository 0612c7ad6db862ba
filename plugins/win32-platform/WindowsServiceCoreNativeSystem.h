// The service core's view of the system as Windows gives it: the session functions, the console session,
// the service control manager and the start of talvo-server in a session.
#pragma once

#include "WindowsServiceCoreSystem.h"

class WindowsServiceCoreNativeSystem : public WindowsServiceCoreSystem
{
public:
	QList<DWORD> activeSessions() override;
	DWORD activeConsoleSessionId() override;
	bool setServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS& status) override;
	DWORD baseProcessId(DWORD sessionId) override;
	QString sessionUserName(DWORD sessionId) override;
	SmartHandle startServer(const QStringList& extraEnvironment, DWORD baseProcessId) override;

};
