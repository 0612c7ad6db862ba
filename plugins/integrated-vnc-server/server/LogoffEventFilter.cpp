#include <QCoreApplication>
#include <QDebug>

#include "LogoffEventFilter.h"
#include "WinVNCAppMain.h"

LogoffEventFilter::LogoffEventFilter()
{
	m_sessionEvent = OpenEventA(EVENT_ALL_ACCESS, FALSE, SessionEventName);
	if (m_sessionEvent == nullptr) {
		const auto error = GetLastError();
		if (error == ERROR_FILE_NOT_FOUND) {
			qWarning() << "Creating session event";
			// the main routine opens it by name, so that the service (or a test) can stop the server
			m_sessionEvent = CreateEventA(nullptr, FALSE, FALSE, SessionEventName);
		}
		if (m_sessionEvent == nullptr) {
			qWarning() << "Could not open or create session event" << SessionEventName << "- error" << GetLastError();
		}
	}

	if (auto* application = QCoreApplication::instance()) {
		application->installNativeEventFilter(this);
	}
}

LogoffEventFilter::~LogoffEventFilter()
{
	if (auto* application = QCoreApplication::instance()) {
		application->removeNativeEventFilter(this);
	}
	if (m_sessionEvent) {
		CloseHandle(m_sessionEvent);
	}
}

bool LogoffEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
	Q_UNUSED(eventType)
	Q_UNUSED(result)

	const auto* msg = static_cast<const MSG*>(message);
	if (msg && msg->message == WM_ENDSESSION) {
		qInfo() << "Got WM_ENDSESSION - initiating server shutdown";
		// The named event is shared by the servers of every session, and one signal of it ends only the
		// first that sees it: this session's end wakes its own server in the process instead.
		requestServerStop();
	}
	return false;
}
