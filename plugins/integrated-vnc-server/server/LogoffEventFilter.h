// Turns the end of the Windows session (WM_ENDSESSION) into the stop of this process's server.
#pragma once

#include <QAbstractNativeEventFilter>

#include <windows.h>

class LogoffEventFilter : public QAbstractNativeEventFilter
{
public:
	// opens "Global\SessionEventTalvo", or creates it when nobody has, and installs itself on the application
	LogoffEventFilter();
	~LogoffEventFilter() override;

	LogoffEventFilter(const LogoffEventFilter&) = delete;
	LogoffEventFilter& operator=(const LogoffEventFilter&) = delete;

	bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

	// null when the event could be neither opened nor created
	HANDLE sessionEvent() const
	{
		return m_sessionEvent;
	}

private:
	HANDLE m_sessionEvent{nullptr};

};
