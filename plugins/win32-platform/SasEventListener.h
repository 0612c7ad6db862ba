// Sends the secure attention sequence whenever a process of the system sets the service's SAS event; runs
// in a thread of its own inside the service.
#pragma once

#include <QString>
#include <QThread>

#include <functional>

#include <windows.h>

#include "SmartHandle.h"

class SasEventListener : public QThread
{
public:
	static constexpr auto SasEventName = L"Global\\TalvoServiceSasEvent";
	// how often the thread looks at its interruption flag when nothing else wakes it
	static constexpr DWORD WaitTimeout = 1000;

	// what sends the sequence: SendSAS of the system's sas.dll, or a test's stand-in
	using SendSasFunction = std::function<void(BOOL asUser)>;

	SasEventListener();
	// a test's own event name and stand-in
	SasEventListener(const QString& sasEventName, const SendSasFunction& sendSas);
	~SasEventListener() override;

	SasEventListener(const SasEventListener&) = delete;
	SasEventListener& operator=(const SasEventListener&) = delete;

	// wakes the thread and ends it; from any thread
	void stop();

protected:
	void run() override;

private:
	void createEvents(const QString& sasEventName);
	static bool runsUnderWine();

	HMODULE m_sasLibrary{nullptr};
	SendSasFunction m_sendSas;
	SmartHandle m_sasEvent;
	// unnamed: no other process can stop the listener
	SmartHandle m_stopEvent;

};
