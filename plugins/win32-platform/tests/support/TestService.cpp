// A Windows service for the service control tests. Its name chooses how it behaves, since the service's
// command line is only its quoted path: a name containing "HangStart" never leaves the start-pending state,
// one containing "HangStop" stays stop-pending after a stop; any other runs until it is stopped. A hanging
// one gives up by itself after a while, so that nothing outlives a test run for long.
#include <windows.h>

#include <cwchar>

namespace {

constexpr DWORD HangBound = 180000;

SERVICE_STATUS_HANDLE s_statusHandle = nullptr;
SERVICE_STATUS s_status{};
HANDLE s_stopEvent = nullptr;
bool s_hangOnStop = false;

void report(DWORD state, DWORD acceptedControls)
{
	s_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
	s_status.dwCurrentState = state;
	s_status.dwControlsAccepted = acceptedControls;
	s_status.dwWin32ExitCode = NO_ERROR;
	s_status.dwWaitHint = 1000;
	++s_status.dwCheckPoint;
	SetServiceStatus(s_statusHandle, &s_status);
}

DWORD WINAPI handleControl(DWORD control, DWORD eventType, void* eventData, void* context)
{
	(void)eventType;
	(void)eventData;
	(void)context;

	switch (control)
	{
	case SERVICE_CONTROL_STOP:
	case SERVICE_CONTROL_SHUTDOWN:
		report(SERVICE_STOP_PENDING, 0);
		SetEvent(s_stopEvent);
		return NO_ERROR;
	case SERVICE_CONTROL_INTERROGATE:
		return NO_ERROR;
	default:
		return ERROR_CALL_NOT_IMPLEMENTED;
	}
}

void WINAPI serviceMain(DWORD argumentCount, LPWSTR* arguments)
{
	const wchar_t* name = argumentCount > 0 ? arguments[0] : L"";
	const bool hangOnStart = std::wcsstr(name, L"HangStart") != nullptr;
	s_hangOnStop = std::wcsstr(name, L"HangStop") != nullptr;

	s_statusHandle = RegisterServiceCtrlHandlerExW(name, handleControl, nullptr);
	if (s_statusHandle == nullptr)
	{
		return;
	}
	s_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

	report(SERVICE_START_PENDING, 0);
	if (hangOnStart)
	{
		Sleep(HangBound);
		report(SERVICE_STOPPED, 0);
		return;
	}

	report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
	WaitForSingleObject(s_stopEvent, INFINITE);
	if (s_hangOnStop)
	{
		Sleep(HangBound);
	}
	report(SERVICE_STOPPED, 0);
}

}


int wmain()
{
	// a service of its own process: the manager starts the one entry whatever its name
	wchar_t name[] = L"";
	const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
	return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
