// What the service tests read and undo behind the control class's back, straight from the service control
// manager: a service's stored configuration, its state, and its removal with its process.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStringList>
#include <QThread>

#include <windows.h>

namespace ServiceTestSupport {

struct StoredConfiguration
{
	bool found{false};
	QString binaryPath;
	QString displayName;
	QString account;
	QStringList dependencies;
	DWORD serviceType{0};
	DWORD startType{0};
	DWORD errorControl{0};
};

inline QString testServicePath()
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-test-service.exe"));
}

// a name no other test of the run uses; the test service reads its behaviour from it
inline QString uniqueName(const QString& purpose)
{
	return QStringLiteral("TalvoTest%1%2").arg(purpose).arg(GetCurrentProcessId());
}

class ServiceHandles
{
public:
	explicit ServiceHandles(const QString& name, DWORD access = SERVICE_ALL_ACCESS) :
		m_manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS))
	{
		if (m_manager != nullptr)
		{
			m_service = OpenServiceW(m_manager, reinterpret_cast<const wchar_t*>(name.utf16()), access);
		}
	}

	~ServiceHandles()
	{
		if (m_service != nullptr)
		{
			CloseServiceHandle(m_service);
		}
		if (m_manager != nullptr)
		{
			CloseServiceHandle(m_manager);
		}
	}

	ServiceHandles(const ServiceHandles&) = delete;
	ServiceHandles& operator=(const ServiceHandles&) = delete;

	SC_HANDLE service() const
	{
		return m_service;
	}

private:
	SC_HANDLE m_manager{nullptr};
	SC_HANDLE m_service{nullptr};
};

inline QStringList multiString(const wchar_t* text)
{
	QStringList entries;
	while (text != nullptr && *text != 0)
	{
		const auto entry = QString::fromWCharArray(text);
		entries.append(entry);
		text += entry.size() + 1;
	}
	return entries;
}

inline StoredConfiguration storedConfiguration(const QString& name)
{
	const ServiceHandles handles(name, SERVICE_QUERY_CONFIG);
	if (handles.service() == nullptr)
	{
		return {};
	}

	DWORD size = 0;
	QueryServiceConfigW(handles.service(), nullptr, 0, &size);
	QByteArray buffer(int(size), 0);
	auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
	if (size == 0 || QueryServiceConfigW(handles.service(), config, size, &size) == FALSE)
	{
		return {};
	}

	StoredConfiguration result;
	result.found = true;
	result.binaryPath = QString::fromWCharArray(config->lpBinaryPathName);
	result.displayName = QString::fromWCharArray(config->lpDisplayName);
	result.account = QString::fromWCharArray(config->lpServiceStartName);
	result.dependencies = multiString(config->lpDependencies);
	result.serviceType = config->dwServiceType;
	result.startType = config->dwStartType;
	result.errorControl = config->dwErrorControl;
	return result;
}

inline SERVICE_STATUS_PROCESS status(const QString& name)
{
	SERVICE_STATUS_PROCESS result{};
	const ServiceHandles handles(name, SERVICE_QUERY_STATUS);
	DWORD size = 0;
	if (handles.service() != nullptr)
	{
		QueryServiceStatusEx(handles.service(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&result),
							 sizeof(result), &size);
	}
	return result;
}

// ends the service's process, whatever state it hangs in, and deletes the service; true once the name is
// free again: the manager deletes a service marked for deletion only after its last handle is closed and
// it has seen the service's process end, which it learns of in its own time
inline bool forceRemove(const QString& name, int timeout = 30000)
{
	const auto process = status(name).dwProcessId;
	if (process != 0)
	{
		const auto handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process);
		if (handle != nullptr)
		{
			TerminateProcess(handle, 1);
			WaitForSingleObject(handle, 30000);
			CloseHandle(handle);
		}
	}
	{
		const ServiceHandles handles(name, DELETE);
		if (handles.service() != nullptr)
		{
			DeleteService(handles.service());
		}
	}

	const QDeadlineTimer deadline(timeout);
	while (storedConfiguration(name).found)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QThread::msleep(50);
	}
	return true;
}

}
