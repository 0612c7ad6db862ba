// The Windows side of talvo-service: the process under the service control manager, its status and
// controls, and the supervision of talvo-server, either one following the console session or one in
// every active session. Owns the service data store and the session numbering.
#pragma once

#include <QAtomicInt>
#include <QMutex>
#include <QString>

#include <memory>

#include <windows.h>

#include "PlatformServiceFunctions.h"
#include "PlatformSessionManager.h"
#include "ServiceDataManager.h"
#include "SmartHandle.h"
#include "WindowsServiceCoreNativeSystem.h"

class TalvoConfiguration;

class WindowsServiceCore
{
public:
	using ServiceMainEntry = PlatformServiceFunctions::ServiceMainEntry;

	// set before a console server is stopped and at shutdown: the VNC server inside the server ends
	static constexpr auto ServerShutdownEventName = L"Global\\SessionEventTalvo";
	// only the system and administrators may set or reset the event, anybody else may not even open it
	static constexpr auto ServerShutdownEventSecurity = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

	static constexpr DWORD StartPendingWaitHint = 15000;
	static constexpr DWORD AcceptedControls =
		SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
	// the supervision loops look at the sessions at least this often
	static constexpr DWORD SupervisionInterval = 5000;
	// a console server younger than this gets the shutdown signal again and again until it ends
	static constexpr qint64 YoungServerAge = 9999;
	static constexpr DWORD YoungServerCheckInterval = 100;
	static constexpr unsigned long ListenerStopTimeout = 1000;

	// the service's: Windows and the core's configuration
	WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry);
	// a test's system and configuration
	WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry,
					   std::unique_ptr<WindowsServiceCoreSystem> system, const TalvoConfiguration& configuration);
	~WindowsServiceCore();

	WindowsServiceCore(const WindowsServiceCore&) = delete;
	WindowsServiceCore& operator=(const WindowsServiceCore&) = delete;

	static WindowsServiceCore* instance();

	// runs the service control dispatcher; true once the service has stopped
	bool runAsService();
	// the supervision loop, until a stop or shutdown request
	void superviseServers();

	// the body of the control handler
	DWORD serviceCtrl(DWORD ctrlCode, DWORD eventType, LPVOID eventData, LPVOID context);
	bool reportStatus(DWORD state, DWORD exitCode, DWORD waitHint);
	// the service procedure, on the thread the system creates for it
	void serviceMain();

	const ServiceDataManager& dataManager() const
	{
		return m_dataManager;
	}

	PlatformSessionManager& sessionManager()
	{
		return *m_sessionManager;
	}

private:
	WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry,
					   std::unique_ptr<WindowsServiceCoreSystem> system,
					   std::unique_ptr<PlatformSessionManager> sessionManager);

	static void WINAPI serviceMainStatic(DWORD argc, LPWSTR* argv);
	static DWORD WINAPI serviceCtrlStatic(DWORD ctrlCode, DWORD eventType, LPVOID eventData, LPVOID context);

	void manageServerForConsoleSession();
	void manageServersForAllSessions();
	void waitForSessionChangeOrStop();
	bool stopRequested() const
	{
		return m_serviceStopRequested.loadAcquire() != 0;
	}
	void signalServerShutdown();

	static SmartHandle createServerShutdownEvent();

	const std::unique_ptr<wchar_t[]> m_name;
	const ServiceMainEntry m_serviceMainEntry;
	const std::unique_ptr<WindowsServiceCoreSystem> m_system;

	// the control handler and the service's own thread both report
	QMutex m_statusMutex;
	SERVICE_STATUS m_status{};
	SERVICE_STATUS_HANDLE m_statusHandle{nullptr};

	// They live as long as the object, so a control request that comes while the service stops
	// never signals a closed handle.
	SmartHandle m_sessionChangeEvent;
	SmartHandle m_stopServiceEvent;
	SmartHandle m_serverShutdownEvent;

	QAtomicInt m_serviceStopRequested{0};
	QAtomicInt m_sessionChanged{0};

	// destroyed in reverse: the session numbering before the data store
	ServiceDataManager m_dataManager;
	const std::unique_ptr<PlatformSessionManager> m_sessionManager;

};
