// The service core's system as a test gives it: session lists and the console id that the test sets,
// status reports it records, and "servers" that are real processes of its own (win32-platform-waiting-
// process.exe beside the test), each waiting for a named event of its own, so that a test can end one.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QUuid>

#include <memory>

#include <windows.h>

#include "WindowsCoreFunctions.h"
#include "WindowsServiceCoreSystem.h"

class TestServiceCoreSystem : public WindowsServiceCoreSystem
{
public:
	struct Start
	{
		QStringList extraEnvironment;
		DWORD baseProcessId{0};
		// the event that ends this server (held open by the test, so that a signal set before the server
		// opens it is kept), and a handle of the test's own to its process
		QString endEvent;
		std::shared_ptr<SmartHandle> endEventHandle;
		std::shared_ptr<SmartHandle> process;
	};

	// what the loops see
	void setSessions(const QList<DWORD>& sessions, DWORD consoleSessionId)
	{
		const QMutexLocker locker(&m_mutex);
		m_sessions = sessions;
		m_consoleSessionId = consoleSessionId;
	}

	// the servers started from now on end when this named event is set, as a VNC server ends on the
	// service's shutdown event; empty: each on an event of its own
	void setServersEndOn(const QString& eventName)
	{
		const QMutexLocker locker(&m_mutex);
		m_serverEndEvent = eventName;
	}

	// the next starts fail while this is set
	void setStartsFail(bool fail)
	{
		const QMutexLocker locker(&m_mutex);
		m_startsFail = fail;
	}

	QList<Start> starts() const
	{
		const QMutexLocker locker(&m_mutex);
		return m_starts;
	}

	QList<SERVICE_STATUS> statusReports() const
	{
		const QMutexLocker locker(&m_mutex);
		return m_statusReports;
	}

	QList<DWORD> activeSessions() override
	{
		const QMutexLocker locker(&m_mutex);
		return m_sessions;
	}

	DWORD activeConsoleSessionId() override
	{
		const QMutexLocker locker(&m_mutex);
		++m_consoleQueries;
		return m_consoleSessionId;
	}

	// each iteration of a supervision loop asks once
	int consoleQueries() const
	{
		const QMutexLocker locker(&m_mutex);
		return m_consoleQueries;
	}

	bool setServiceStatus(SERVICE_STATUS_HANDLE handle, SERVICE_STATUS& status) override
	{
		Q_UNUSED(handle)
		const QMutexLocker locker(&m_mutex);
		m_statusReports.append(status);
		return true;
	}

	// session ids stand for their base processes
	DWORD baseProcessId(DWORD sessionId) override
	{
		return 1000 + sessionId;
	}

	QString sessionUserName(DWORD sessionId) override
	{
		return QStringLiteral("user%1").arg(sessionId);
	}

	SmartHandle startServer(const QStringList& extraEnvironment, DWORD baseProcessId) override
	{
		const QMutexLocker locker(&m_mutex);
		Start start{extraEnvironment, baseProcessId,
					m_serverEndEvent.isEmpty()
						? QStringLiteral("tst-server-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))
						: m_serverEndEvent,
					{}, {}};
		if (m_serverEndEvent.isEmpty())
		{
			start.endEventHandle = std::make_shared<SmartHandle>(
				CreateEventW(nullptr, TRUE, FALSE, WindowsCoreFunctions::toWCharArray(start.endEvent).get()));
		}
		if (m_startsFail)
		{
			m_starts.append(start);
			return {};
		}

		const auto program = QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-waiting-process.exe");
		const auto commandLine = WindowsCoreFunctions::toWCharArray(
			QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(program), start.endEvent));
		STARTUPINFOW startupInfo{};
		startupInfo.cb = sizeof(startupInfo);
		PROCESS_INFORMATION processInfo{};
		if (CreateProcessW(nullptr, commandLine.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
						   &processInfo) == false)
		{
			qCritical() << "CreateProcess()" << GetLastError();
			m_starts.append(start);
			return {};
		}
		CloseHandle(processInfo.hThread);

		HANDLE ownHandle = nullptr;
		DuplicateHandle(GetCurrentProcess(), processInfo.hProcess, GetCurrentProcess(), &ownHandle, 0, FALSE,
						DUPLICATE_SAME_ACCESS);
		start.process = std::make_shared<SmartHandle>(ownHandle);
		m_starts.append(start);
		return SmartHandle(processInfo.hProcess);
	}

	// ends the server of that start by itself, as a server that exits
	static bool endServer(const Start& start)
	{
		if (start.endEventHandle)
		{
			return SetEvent(start.endEventHandle->get());
		}
		const SmartHandle event(CreateEventW(nullptr, TRUE, FALSE, WindowsCoreFunctions::toWCharArray(start.endEvent).get()));
		return event && SetEvent(event.get());
	}

	static DWORD exitCode(const Start& start)
	{
		DWORD code = 0;
		if (start.process == nullptr || GetExitCodeProcess(start.process->get(), &code) == false)
		{
			return 0xFFFFFFFF;
		}
		return code;
	}

private:
	mutable QMutex m_mutex;
	QList<DWORD> m_sessions;
	DWORD m_consoleSessionId{InvalidSessionId};
	int m_consoleQueries{0};
	bool m_startsFail{false};
	QString m_serverEndEvent;
	QList<Start> m_starts;
	QList<SERVICE_STATUS> m_statusReports;

};
