#include <QDebug>
#include <QMap>

#include <array>

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include "SasEventListener.h"
#include "TalvoCore.h"
#include "TalvoServerProcess.h"
#include "WindowsCoreFunctions.h"
#include "WindowsInputDeviceFunctions.h"
#include "WindowsServiceCore.h"

namespace {

WindowsServiceCore* s_instance = nullptr;
// the check point of the pending states, rising with every report of one
DWORD s_checkPoint = 1;

const QMap<DWORD, QString>& controlCodeNames()
{
	static const QMap<DWORD, QString> names{
		{SERVICE_CONTROL_STOP, QStringLiteral("STOP")},
		{SERVICE_CONTROL_PAUSE, QStringLiteral("PAUSE")},
		{SERVICE_CONTROL_CONTINUE, QStringLiteral("CONTINUE")},
		{SERVICE_CONTROL_INTERROGATE, QStringLiteral("INTERROGATE")},
		{SERVICE_CONTROL_SHUTDOWN, QStringLiteral("SHUTDOWN")},
		{SERVICE_CONTROL_PARAMCHANGE, QStringLiteral("PARAM CHANGE")},
		{SERVICE_CONTROL_DEVICEEVENT, QStringLiteral("DEVICE EVENT")},
		{SERVICE_CONTROL_HARDWAREPROFILECHANGE, QStringLiteral("HARDWARE PROFILE CHANGE")},
		{SERVICE_CONTROL_POWEREVENT, QStringLiteral("POWER EVENT")},
		{SERVICE_CONTROL_SESSIONCHANGE, QStringLiteral("SESSION CHANGE")},
	};
	return names;
}

const QMap<DWORD, QString>& sessionChangeEventNames()
{
	static const QMap<DWORD, QString> names{
		{WTS_CONSOLE_CONNECT, QStringLiteral("CONSOLE CONNECT")},
		{WTS_CONSOLE_DISCONNECT, QStringLiteral("CONSOLE DISCONNECT")},
		{WTS_REMOTE_CONNECT, QStringLiteral("REMOTE CONNECT")},
		{WTS_REMOTE_DISCONNECT, QStringLiteral("REMOTE DISCONNECT")},
		{WTS_SESSION_LOGON, QStringLiteral("LOGON")},
		{WTS_SESSION_LOGOFF, QStringLiteral("LOGOFF")},
		{WTS_SESSION_LOCK, QStringLiteral("LOCK")},
		{WTS_SESSION_UNLOCK, QStringLiteral("UNLOCK")},
		{WTS_SESSION_REMOTE_CONTROL, QStringLiteral("REMOTE CONTROL")},
		{0xa, QStringLiteral("CREATE")},
		{0xb, QStringLiteral("TERMINATE")},
	};
	return names;
}

}


WindowsServiceCore::WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry) :
	WindowsServiceCore(name, serviceMainEntry, std::make_unique<WindowsServiceCoreNativeSystem>(),
					   std::unique_ptr<PlatformSessionManager>())
{
}



WindowsServiceCore::WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry,
									   std::unique_ptr<WindowsServiceCoreSystem> system,
									   const TalvoConfiguration& configuration) :
	WindowsServiceCore(name, serviceMainEntry, std::move(system),
					   std::make_unique<PlatformSessionManager>(configuration, nullptr))
{
}



WindowsServiceCore::WindowsServiceCore(const QString& name, const ServiceMainEntry& serviceMainEntry,
									   std::unique_ptr<WindowsServiceCoreSystem> system,
									   std::unique_ptr<PlatformSessionManager> sessionManager) :
	m_name(WindowsCoreFunctions::toWCharArray(name)),
	m_serviceMainEntry(serviceMainEntry),
	m_system(std::move(system)),
	m_sessionChangeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
	m_stopServiceEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
	m_dataManager(nullptr),
	m_sessionManager(sessionManager ? std::move(sessionManager) : std::make_unique<PlatformSessionManager>(nullptr))
{
	s_instance = this;

	// number 0 stays the console's, unless the console has no session or is one of several in mode Active
	const auto consoleSession = m_system->activeConsoleSessionId();
	if ((m_sessionManager->mode() != PlatformSessionManager::Mode::Active ||
		 m_system->activeSessions().size() <= 1) &&
		consoleSession != WindowsServiceCoreSystem::InvalidSessionId)
	{
		m_sessionManager->openSession(PlatformSessionManager::consolePlatformSessionId());
	}

	WindowsCoreFunctions::enablePrivilege(SE_ASSIGNPRIMARYTOKEN_NAME, true);
	WindowsCoreFunctions::enablePrivilege(SE_INCREASE_QUOTA_NAME, true);
}



WindowsServiceCore::~WindowsServiceCore()
{
	// a later superviseServers finds no instance rather than a destroyed one
	if (s_instance == this)
	{
		s_instance = nullptr;
	}
}



WindowsServiceCore* WindowsServiceCore::instance()
{
	if (s_instance == nullptr)
	{
		qCritical() << "invalid instance!";
	}
	return s_instance;
}



bool WindowsServiceCore::runAsService()
{
	// an own-process service's table names it for the record only; each run builds its own
	const std::array<SERVICE_TABLE_ENTRYW, 2> dispatchTable{{{m_name.get(), serviceMainStatic}, {nullptr, nullptr}}};

	// before the dispatcher: the service manager waits on nothing yet while the installer runs
	WindowsInputDeviceFunctions::prepareFilterDriver();

	if (StartServiceCtrlDispatcherW(dispatchTable.data()) == false)
	{
		const auto error = GetLastError();
		qCritical() << "StartServiceCtrlDispatcher failed." << error;
		return false;
	}

	return true;
}



void WindowsServiceCore::serviceMain()
{
	static int context = 1;
	m_statusHandle = RegisterServiceCtrlHandlerExW(m_name.get(), serviceCtrlStatic, &context);
	if (m_statusHandle == nullptr)
	{
		const auto error = GetLastError();
		qCritical() << "Invalid service status handle" << error;
		return;
	}

	{
		const QMutexLocker locker(&m_statusMutex);
		m_status = {};
		m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
	}

	if (reportStatus(SERVICE_START_PENDING, NO_ERROR, StartPendingWaitHint) == false)
	{
		qCritical() << "Service start timed out";
		reportStatus(SERVICE_STOPPED, NO_ERROR, 0);
		return;
	}

	if (reportStatus(SERVICE_RUNNING, NO_ERROR, 0) == false)
	{
		qCritical() << "Could not report service as running";
		return;
	}

	const auto sasEventListener = std::make_unique<SasEventListener>();
	sasEventListener->start();

	m_serviceMainEntry();

	sasEventListener->stop();
	sasEventListener->wait(ListenerStopTimeout);

	reportStatus(SERVICE_STOPPED, NO_ERROR, 0);
}



DWORD WindowsServiceCore::serviceCtrl(DWORD ctrlCode, DWORD eventType, LPVOID eventData, LPVOID context)
{
	Q_UNUSED(context)

	if (ctrlCode == SERVICE_CONTROL_SESSIONCHANGE)
	{
		if (TalvoCore::isDebugging() && sessionChangeEventNames().contains(eventType))
		{
			const auto* notification = static_cast<const WTSSESSION_NOTIFICATION*>(eventData);
			qDebug() << "session change event:" << sessionChangeEventNames().value(eventType) << "for session"
					 << (notification != nullptr ? notification->dwSessionId : WindowsServiceCoreSystem::InvalidSessionId);
		}

		switch (eventType)
		{
		case WTS_CONSOLE_CONNECT:
		case WTS_CONSOLE_DISCONNECT:
		case WTS_REMOTE_CONNECT:
		case WTS_REMOTE_DISCONNECT:
		case WTS_SESSION_LOGON:
		case WTS_SESSION_LOGOFF:
			// the flag first: the loop reads it once the event has woken it
			m_sessionChanged.storeRelease(1);
			SetEvent(m_sessionChangeEvent.get());
			break;
		default:
			break;
		}
	}
	else
	{
		if (TalvoCore::isDebugging() && controlCodeNames().contains(ctrlCode))
		{
			qDebug() << "control code:" << controlCodeNames().value(ctrlCode) << "event type:" << eventType;
		}

		if (ctrlCode == SERVICE_CONTROL_STOP || ctrlCode == SERVICE_CONTROL_SHUTDOWN)
		{
			{
				const QMutexLocker locker(&m_statusMutex);
				m_status.dwCurrentState = SERVICE_STOP_PENDING;
			}
			m_serviceStopRequested.storeRelease(1);
			SetEvent(m_stopServiceEvent.get());
		}
	}

	DWORD currentState = 0;
	{
		const QMutexLocker locker(&m_statusMutex);
		currentState = m_status.dwCurrentState;
	}
	reportStatus(currentState, NO_ERROR, 0);

	return NO_ERROR;
}



bool WindowsServiceCore::reportStatus(DWORD state, DWORD exitCode, DWORD waitHint)
{
	const QMutexLocker locker(&m_statusMutex);

	m_status.dwCurrentState = state;
	m_status.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : AcceptedControls;
	m_status.dwWin32ExitCode = exitCode;
	m_status.dwWaitHint = waitHint;
	m_status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : s_checkPoint++;

	if (m_system->setServiceStatus(m_statusHandle, m_status) == false)
	{
		const auto error = GetLastError();
		qCritical() << "SetServiceStatus failed." << error;
		return false;
	}

	return true;
}



void WindowsServiceCore::superviseServers()
{
	m_serverShutdownEvent = createServerShutdownEvent();

	if (m_sessionManager->mode() == PlatformSessionManager::Mode::Local)
	{
		manageServerForConsoleSession();
	}
	else
	{
		manageServersForAllSessions();
	}

	m_serverShutdownEvent.reset();
}



void WINAPI WindowsServiceCore::serviceMainStatic(DWORD argc, LPWSTR* argv)
{
	Q_UNUSED(argc)
	Q_UNUSED(argv)

	if (auto* core = instance())
	{
		core->serviceMain();
	}
}



DWORD WINAPI WindowsServiceCore::serviceCtrlStatic(DWORD ctrlCode, DWORD eventType, LPVOID eventData, LPVOID context)
{
	if (auto* core = instance())
	{
		core->serviceCtrl(ctrlCode, eventType, eventData, context);
	}
	return NO_ERROR;
}



void WindowsServiceCore::manageServerForConsoleSession()
{
	std::unique_ptr<TalvoServerProcess> server;
	auto previousSessionId = WindowsServiceCoreSystem::InvalidSessionId;

	do
	{
		const auto sessionChanged = m_sessionChanged.testAndSetOrdered(1, 0);
		const auto sessionId = m_system->activeConsoleSessionId();

		if (sessionId == previousSessionId && sessionChanged == false)
		{
			if (server && server->isRunning() == false)
			{
				qDebug() << "server not running - (re)starting";
				if (sessionId != WindowsServiceCoreSystem::InvalidSessionId)
				{
					server->startIfNotRunning();
				}
			}
		}
		else
		{
			qInfo() << "Session ID changed from" << previousSessionId << "to" << sessionId;

			if (previousSessionId != WindowsServiceCoreSystem::InvalidSessionId || sessionChanged)
			{
				signalServerShutdown();
				if (server)
				{
					// a young server may not watch the event yet: tell it again until it ends or grows old
					while (server->isRunning() && server->msecsSinceStart() <= YoungServerAge)
					{
						signalServerShutdown();
						WaitForSingleObject(server->processHandle(), YoungServerCheckInterval);
					}
					server.reset();
				}
			}

			if (stopRequested() == false && sessionId != WindowsServiceCoreSystem::InvalidSessionId)
			{
				server = std::make_unique<TalvoServerProcess>(sessionId, m_dataManager.token(), *m_system);
			}
		}

		previousSessionId = sessionId;
		waitForSessionChangeOrStop();
	} while (stopRequested() == false);

	qInfo() << "Service shutdown";
	signalServerShutdown();
	server.reset();
}



void WindowsServiceCore::manageServersForAllSessions()
{
	std::map<DWORD, std::unique_ptr<TalvoServerProcess>> servers;
	const auto mode = m_sessionManager->mode();

	do
	{
		auto sessions = m_system->activeSessions();
		const auto consoleSessionId = m_system->activeConsoleSessionId();
		if (consoleSessionId != WindowsServiceCoreSystem::InvalidSessionId && sessions.contains(consoleSessionId) == false)
		{
			sessions.append(consoleSessionId);
		}

		bool openConsoleSession = false;
		bool closeConsoleSession = false;
		if (mode == PlatformSessionManager::Mode::Active)
		{
			if (sessions.size() == 1)
			{
				openConsoleSession = sessions.first() == consoleSessionId;
			}
			else if (sessions.size() > 1)
			{
				sessions.removeAll(consoleSessionId);
				closeConsoleSession = true;
			}
		}

		for (auto it = servers.begin(); it != servers.end();)
		{
			const auto sessionId = it->first;
			if (sessions.contains(sessionId))
			{
				it->second->startIfNotRunning();
				++it;
				continue;
			}

			it->second.reset();
			if (sessionId != consoleSessionId || closeConsoleSession)
			{
				m_sessionManager->closeSession(QString::number(sessionId));
			}
			it = servers.erase(it);
		}

		for (const auto sessionId : std::as_const(sessions))
		{
			if (servers.find(sessionId) != servers.end())
			{
				continue;
			}
			if (sessionId != consoleSessionId || openConsoleSession)
			{
				m_sessionManager->openSession(QString::number(sessionId));
			}
			servers[sessionId] = std::make_unique<TalvoServerProcess>(sessionId, m_dataManager.token(), *m_system);
		}

		waitForSessionChangeOrStop();
	} while (stopRequested() == false);

	qInfo() << "Service shutdown";
	signalServerShutdown();
	// in ascending session order
	servers.clear();
}



void WindowsServiceCore::waitForSessionChangeOrStop()
{
	const std::array<HANDLE, 2> events{m_sessionChangeEvent.get(), m_stopServiceEvent.get()};
	WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, SupervisionInterval);
}



void WindowsServiceCore::signalServerShutdown()
{
	if (m_serverShutdownEvent)
	{
		SetEvent(m_serverShutdownEvent.get());
	}
}



SmartHandle WindowsServiceCore::createServerShutdownEvent()
{
	PSECURITY_DESCRIPTOR descriptor = nullptr;
	if (ConvertStringSecurityDescriptorToSecurityDescriptorW(ServerShutdownEventSecurity, SDDL_REVISION_1,
															 &descriptor, nullptr) == false)
	{
		const auto error = GetLastError();
		qCritical() << "ConvertStringSecurityDescriptorToSecurityDescriptor()" << error;
		return {};
	}

	SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
	// an existing event of that name is opened
	SmartHandle event(CreateEventW(&attributes, FALSE, FALSE, ServerShutdownEventName));
	LocalFree(descriptor);

	if (!event)
	{
		const auto error = GetLastError();
		qCritical() << "CreateEvent()" << error;
		return {};
	}

	ResetEvent(event.get());
	return event;
}
