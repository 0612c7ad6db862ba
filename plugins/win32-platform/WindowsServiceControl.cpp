#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

#include "TestTimeout.h"
#include "WindowsCoreFunctions.h"
#include "WindowsServiceControl.h"


WindowsServiceControl::WindowsServiceControl(const QString& name) :
	m_name(name)
{
	m_serviceManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
	if (m_serviceManager == nullptr)
	{
		const auto error = GetLastError();
		qCritical().noquote() << QStringLiteral("failed to contact the Service Control Manager (error %1)").arg(error);
		return;
	}

	m_serviceHandle = OpenServiceW(m_serviceManager, WindowsCoreFunctions::toWCharArray(m_name).get(), SERVICE_ALL_ACCESS);
	if (m_serviceHandle == nullptr)
	{
		const auto error = GetLastError();
		qCritical().noquote() << QStringLiteral("failed to open service \"%1\" (error %2)").arg(m_name).arg(error);
	}
}



WindowsServiceControl::~WindowsServiceControl()
{
	if (m_serviceHandle != nullptr)
	{
		CloseServiceHandle(m_serviceHandle);
	}
	if (m_serviceManager != nullptr)
	{
		CloseServiceHandle(m_serviceManager);
	}
}



bool WindowsServiceControl::isRegistered() const
{
	return m_serviceHandle != nullptr;
}



bool WindowsServiceControl::checkService() const
{
	if (m_serviceHandle == nullptr)
	{
		qCritical().noquote() << tr("Service \"%1\" could not be found.").arg(m_name);
		return false;
	}

	return true;
}



bool WindowsServiceControl::isRunning() const
{
	return checkService() && queryState() == SERVICE_RUNNING;
}



bool WindowsServiceControl::install(const QString& filePath, const QString& displayName)
{
	// one pair of quotes around the whole path, so that the manager never splits it at a blank
	auto binaryPath = filePath;
	binaryPath.remove(QLatin1Char('"'));
	binaryPath = QStringLiteral("\"%1\"").arg(binaryPath);

	if (m_serviceHandle != nullptr)
	{
		CloseServiceHandle(m_serviceHandle);
		m_serviceHandle = nullptr;
	}

	if (m_serviceManager == nullptr)
	{
		qCritical().noquote() << tr("The service \"%1\" could not be installed (error %2).").arg(m_name).arg(ERROR_INVALID_HANDLE);
		return false;
	}

	static constexpr wchar_t Dependencies[] = L"Tcpip\0RpcSs\0LSM\0";

	m_serviceHandle = CreateServiceW(m_serviceManager,
									 WindowsCoreFunctions::toWCharArray(m_name).get(),
									 WindowsCoreFunctions::toWCharArray(displayName).get(),
									 SERVICE_ALL_ACCESS,
									 SERVICE_WIN32_OWN_PROCESS,
									 SERVICE_AUTO_START,
									 SERVICE_ERROR_NORMAL,
									 WindowsCoreFunctions::toWCharArray(binaryPath).get(),
									 nullptr, nullptr, Dependencies,
									 nullptr, nullptr);
	if (m_serviceHandle == nullptr)
	{
		const auto error = GetLastError();
		if (error == ERROR_SERVICE_EXISTS)
		{
			qCritical().noquote() << tr("The service \"%1\" is already installed.").arg(m_name);
		}
		else
		{
			qCritical().noquote() << tr("The service \"%1\" could not be installed (error %2).").arg(m_name).arg(error);
		}
		return false;
	}

	SC_ACTION restart{SC_ACTION_RESTART, RestartDelay};
	SERVICE_FAILURE_ACTIONSW failureActions{};
	failureActions.dwResetPeriod = 0;
	failureActions.lpRebootMsg = nullptr;
	failureActions.lpCommand = nullptr;
	failureActions.cActions = 1;
	failureActions.lpsaActions = &restart;
	if (ChangeServiceConfig2W(m_serviceHandle, SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions) == FALSE)
	{
		const auto error = GetLastError();
		qCritical().noquote() << tr("Could not change the failure actions config for service \"%1\" (error %2).")
									 .arg(m_name).arg(error);
		return false;
	}

	qInfo().noquote() << tr("The service \"%1\" has been installed successfully.").arg(m_name);
	return true;
}



bool WindowsServiceControl::uninstall()
{
	if (checkService() == false || stop() == false)
	{
		return false;
	}

	if (DeleteService(m_serviceHandle) == FALSE)
	{
		const auto error = GetLastError();
		qCritical().noquote() << tr("The service \"%1\" could not be uninstalled (error %2).").arg(m_name).arg(error);
		return false;
	}

	qInfo().noquote() << tr("The service \"%1\" has been uninstalled successfully.").arg(m_name);
	return true;
}



bool WindowsServiceControl::start()
{
	if (checkService() == false)
	{
		return false;
	}

	DWORD state = SERVICE_START_PENDING;
	if (StartServiceW(m_serviceHandle, 0, nullptr) != FALSE)
	{
		state = waitWhilePending(SERVICE_START_PENDING);
		if (state == SERVICE_START_PENDING)
		{
			qWarning() << "service" << m_name << "still starting after" << TestTimeout::milliseconds(PendingTimeoutName, PendingTimeout) << "ms";
		}
	}
	else
	{
		const auto error = GetLastError();
		qWarning() << "service" << m_name << "StartService()" << error;
	}

	if (state != SERVICE_RUNNING)
	{
		qWarning() << "service" << m_name << "could not be started.";
		return false;
	}

	return true;
}



bool WindowsServiceControl::stop()
{
	if (checkService() == false)
	{
		return false;
	}

	const auto timeout = TestTimeout::milliseconds(PendingTimeoutName, PendingTimeout);

	auto state = queryState();
	if (state == SERVICE_STOPPED)
	{
		return true;
	}

	if (state == SERVICE_STOP_PENDING)
	{
		state = waitWhilePending(SERVICE_STOP_PENDING);
		if (state == 0)
		{
			qWarning().noquote() << QStringLiteral("failed to wait for stopping service %1 (error %2)").arg(m_name).arg(m_lastQueryError);
			return false;
		}
		if (state == SERVICE_STOP_PENDING)
		{
			qWarning() << "service" << m_name << "still stopping after" << timeout << "ms";
			return false;
		}
		// stopped, or started again by someone else meanwhile: then it gets its stop below
		if (state == SERVICE_STOPPED)
		{
			return true;
		}
	}

	SERVICE_STATUS status{};
	if (ControlService(m_serviceHandle, SERVICE_CONTROL_STOP, &status) == FALSE)
	{
		const auto error = GetLastError();
		qWarning().noquote() << QStringLiteral("failed to stop service %1 (error %2)").arg(m_name).arg(error);
		return false;
	}

	state = waitWhilePending(SERVICE_STOP_PENDING);
	if (state == SERVICE_STOP_PENDING)
	{
		qWarning() << "service" << m_name << "still stopping after" << timeout << "ms";
	}
	if (state != SERVICE_STOPPED)
	{
		qWarning() << "failed to stop service" << m_name;
		return false;
	}

	return true;
}



bool WindowsServiceControl::setStartType(int startType)
{
	if (checkService() == false)
	{
		return false;
	}

	if (ChangeServiceConfigW(m_serviceHandle, SERVICE_NO_CHANGE, DWORD(startType), SERVICE_NO_CHANGE,
							 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == FALSE)
	{
		const auto error = GetLastError();
		qCritical().noquote() << tr("The start type of service \"%1\" could not be changed (error %2).")
									 .arg(m_name).arg(error);
		return false;
	}

	return true;
}



DWORD WindowsServiceControl::queryState() const
{
	SERVICE_STATUS status{};
	if (QueryServiceStatus(m_serviceHandle, &status) == FALSE)
	{
		m_lastQueryError = GetLastError();
		return 0;
	}

	return status.dwCurrentState;
}



DWORD WindowsServiceControl::waitWhilePending(DWORD pendingState) const
{
	// a service that never leaves its pending state must not hang its caller (talvo-cli, the configurator)
	const QDeadlineTimer deadline(TestTimeout::milliseconds(PendingTimeoutName, PendingTimeout));

	auto state = queryState();
	while (state == pendingState && deadline.hasExpired() == false)
	{
		QThread::msleep(ulong(qMin<qint64>(PollInterval, qMax<qint64>(1, deadline.remainingTime()))));
		state = queryState();
	}

	return state;
}
