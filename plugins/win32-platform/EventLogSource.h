// Writes a program's errors and warnings into the Application event log under a source name of its own,
// registering the source (its message file and event types) first. Part of the logging path, so it
// never logs anything itself.
#pragma once

#include <memory>

#include <windows.h>

class EventLogSource
{
public:
	// a source name is kept in a buffer of this many characters, the last two always NUL
	static constexpr int NameBufferLength = 520;
	static constexpr int MaxNameLength = NameBufferLength - 2;
	// the registry key of a source; longer paths are cut
	static constexpr int MaxKeyPathLength = NameBufferLength - 1;
	static constexpr auto KeyPrefix = L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";
	// error, warning, information, audit success and audit failure
	static constexpr DWORD TypesSupported = 31;
	// customer bit set, code 1
	static constexpr DWORD EventId = 0x20000001;

	// opens nothing when sourceName is null or empty; without a messageFile the running executable is
	// registered as the source's message file
	EventLogSource(const wchar_t* sourceName, const wchar_t* messageFile);
	virtual ~EventLogSource();

	EventLogSource(const EventLogSource&) = delete;
	EventLogSource& operator=(const EventLogSource&) = delete;

	// closes the source that is open, then registers and opens the given one
	bool registerSource(const wchar_t* sourceName, const wchar_t* messageFile);
	void deregister();

	// eventType is EVENTLOG_ERROR_TYPE or EVENTLOG_WARNING_TYPE; the entry carries the security
	// identifier of the user the calling thread runs as. May be called from any thread.
	bool report(int eventType, const wchar_t* message);

	// null before the first registration
	const wchar_t* sourceName() const
	{
		return m_sourceName.get();
	}

protected:
	// what a test replaces to refuse the key or to watch the source being opened and closed
	virtual LSTATUS createSourceKey(const wchar_t* keyPath, HKEY* key);
	virtual HANDLE openEventSource(const wchar_t* sourceName);
	virtual void closeEventSource(HANDLE source);

private:
	void writeRegistryValues(HKEY key, const wchar_t* messageFile);

	HANDLE m_source{nullptr};
	std::unique_ptr<wchar_t[]> m_sourceName;

};
