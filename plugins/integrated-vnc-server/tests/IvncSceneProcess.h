// The scene program for a capture test: started beside the test with a named event it sets once it has
// painted, ended with the test.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <windows.h>

class IvncSceneProcess
{
public:
	static constexpr DWORD ReadyBound = 60000;

	IvncSceneProcess() = default;
	~IvncSceneProcess()
	{
		if (m_process.hProcess != nullptr) {
			TerminateProcess(m_process.hProcess, 0);
			WaitForSingleObject(m_process.hProcess, ReadyBound);
			CloseHandle(m_process.hProcess);
			CloseHandle(m_process.hThread);
		}
		if (m_ready != nullptr) {
			CloseHandle(m_ready);
		}
	}
	IvncSceneProcess(const IvncSceneProcess&) = delete;
	IvncSceneProcess& operator=(const IvncSceneProcess&) = delete;

	// an empty text once the scene has painted, else what went wrong
	QString start(const char* readyEventName)
	{
		m_ready = CreateEventA(nullptr, TRUE, FALSE, readyEventName);
		if (m_ready == nullptr) {
			return QStringLiteral("cannot create the event %1: error %2").arg(QLatin1String(readyEventName)).arg(GetLastError());
		}
		const QString program =
			QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/ivnc-scene.exe"));
		QByteArray commandLine = "\"" + program.toLocal8Bit() + "\" " + readyEventName;
		STARTUPINFOA startup {};
		startup.cb = sizeof(startup);
		if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
				&m_process)) {
			return QStringLiteral("cannot start %1: error %2").arg(program).arg(GetLastError());
		}
		HANDLE waits[2] = { m_ready, m_process.hProcess };
		if (WaitForMultipleObjects(2, waits, FALSE, ReadyBound) != WAIT_OBJECT_0) {
			return QStringLiteral("the scene did not paint");
		}
		return {};
	}

	// set again by the scene after each repaint a test asks for
	HANDLE ready() const { return m_ready; }

private:
	HANDLE m_ready = nullptr;
	PROCESS_INFORMATION m_process {};
};
