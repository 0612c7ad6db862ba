#include <QDebug>

#include <array>

#include "SasEventListener.h"
#include "WindowsCoreFunctions.h"


SasEventListener::SasEventListener()
{
	using SendSas = void(WINAPI*)(BOOL);

	// Wine's SendSAS aborts the calling process: there the sequence counts as unsupported
	if (runsUnderWine() == false)
	{
		m_sasLibrary = LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
		if (m_sasLibrary != nullptr)
		{
			const auto sendSas = reinterpret_cast<SendSas>(
				reinterpret_cast<void*>(GetProcAddress(m_sasLibrary, "SendSAS")));
			if (sendSas != nullptr)
			{
				m_sendSas = [sendSas](BOOL asUser) { sendSas(asUser); };
			}
		}
	}

	if (!m_sendSas)
	{
		qWarning() << "SendSAS is not supported by operating system!";
	}

	createEvents(QString::fromWCharArray(SasEventName));
}



SasEventListener::SasEventListener(const QString& sasEventName, const SendSasFunction& sendSas) :
	m_sendSas(sendSas)
{
	createEvents(sasEventName);
}



SasEventListener::~SasEventListener()
{
	if (m_sasLibrary != nullptr)
	{
		FreeLibrary(m_sasLibrary);
	}
	m_stopEvent.reset();
	m_sasEvent.reset();
}



void SasEventListener::stop()
{
	if (m_stopEvent)
	{
		SetEvent(m_stopEvent.get());
	}
}



void SasEventListener::run()
{
	if (!m_sasEvent || !m_stopEvent)
	{
		return;
	}

	const std::array<HANDLE, 2> events{m_sasEvent.get(), m_stopEvent.get()};

	while (isInterruptionRequested() == false)
	{
		switch (WaitForMultipleObjects(DWORD(events.size()), events.data(), FALSE, WaitTimeout))
		{
		case WAIT_OBJECT_0:
			ResetEvent(m_sasEvent.get());
			if (m_sendSas)
			{
				// FALSE: the request comes from a service
				m_sendSas(FALSE);
			}
			break;
		case WAIT_OBJECT_0 + 1:
			requestInterruption();
			break;
		case WAIT_TIMEOUT:
			break;
		default:
			// a wait that fails at once would fail again at once: no loop around it
			const auto error = GetLastError();
			qCritical() << "WaitForMultipleObjects()" << error;
			return;
		}
	}
}



void SasEventListener::createEvents(const QString& sasEventName)
{
	// an existing event of that name is opened
	m_sasEvent.reset(CreateEventW(nullptr, FALSE, FALSE, WindowsCoreFunctions::toWCharArray(sasEventName).get()));
	if (!m_sasEvent)
	{
		const auto error = GetLastError();
		qWarning() << "failed to create SAS event" << error;
	}

	m_stopEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
	if (!m_stopEvent)
	{
		const auto error = GetLastError();
		qWarning() << "failed to create stop event" << error;
	}
}



bool SasEventListener::runsUnderWine()
{
	const auto ntdll = GetModuleHandleW(L"ntdll.dll");
	return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
