#include <QDebug>
#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <mutex>

#include <windows.h>

#include "ShutdownSignal.h"

namespace {

// Windows ends the process once the handler of these events returns: the handler waits this long for
// the orderly teardown, which ends with the instance, just short of the system's own 5 seconds.
constexpr DWORD TeardownBound = 4500;

// the handlers run in a thread the system starts for each event
std::mutex s_mutex;
ShutdownSignal* s_instance = nullptr;
HANDLE s_tornDown = nullptr;
std::atomic<bool> s_received{false};
std::atomic<bool> s_immediateStop{false};

// as the system's own handler ends a process on a control event
[[noreturn]] void stopAtOnce()
{
	ExitProcess(STATUS_CONTROL_C_EXIT);
}

BOOL WINAPI handleControlEvent(DWORD event)
{
	int signalNumber = 0;
	bool endsProcess = false;
	switch (event)
	{
	case CTRL_C_EVENT:
		signalNumber = SIGINT;
		break;
	case CTRL_BREAK_EVENT:
		signalNumber = SIGTERM;
		break;
	case CTRL_CLOSE_EVENT:
	case CTRL_SHUTDOWN_EVENT:
		signalNumber = SIGTERM;
		endsProcess = true;
		break;
	default:
		// a user logging off is no reason for a process of another session or the service to end
		return FALSE;
	}

	s_received = true;
	if (s_immediateStop)
	{
		stopAtOnce();
	}

	HANDLE tornDown = nullptr;
	{
		const std::lock_guard<std::mutex> lock(s_mutex);
		if (s_instance == nullptr)
		{
			return FALSE;
		}
		auto* instance = s_instance;
		QMetaObject::invokeMethod(instance, [instance, signalNumber]() { Q_EMIT instance->received(signalNumber); },
								  Qt::QueuedConnection);
		tornDown = s_tornDown;
	}

	if (endsProcess)
	{
		WaitForSingleObject(tornDown, TeardownBound);
	}
	return TRUE;
}

}


// The registered console control handler and the event that tells it the teardown is complete.
struct ShutdownSignal::Handlers
{
	HANDLE tornDown{nullptr};

	~Handlers()
	{
		SetConsoleCtrlHandler(handleControlEvent, FALSE);
		{
			const std::lock_guard<std::mutex> lock(s_mutex);
			s_instance = nullptr;
			s_tornDown = nullptr;
		}
		// a handler still waiting lets the system end the process now; the event stays for it
		SetEvent(tornDown);
	}
};



ShutdownSignal::ShutdownSignal(QObject* parent) :
	QObject(parent)
{
	const std::lock_guard<std::mutex> lock(s_mutex);
	if (s_instance != nullptr)
	{
		qCritical() << "the shutdown signals are handled already";
		return;
	}

	auto* tornDown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	if (tornDown == nullptr)
	{
		const auto error = GetLastError();
		qCritical() << "could not create the teardown event, error" << error;
		return;
	}

	if (SetConsoleCtrlHandler(handleControlEvent, TRUE) == FALSE)
	{
		const auto error = GetLastError();
		qCritical() << "could not install the console control handler, error" << error;
		CloseHandle(tornDown);
		return;
	}

	m_handlers = std::make_unique<Handlers>();
	m_handlers->tornDown = tornDown;
	s_instance = this;
	s_tornDown = tornDown;
	s_received = false;
}



ShutdownSignal::~ShutdownSignal() = default;



ShutdownSignal::ImmediateStop::ImmediateStop()
{
	s_immediateStop = true;
	// handled before: it waits in the event queue for an event loop that would run only after this step
	const std::lock_guard<std::mutex> lock(s_mutex);
	if (s_received && s_instance != nullptr)
	{
		stopAtOnce();
	}
}



ShutdownSignal::ImmediateStop::~ImmediateStop()
{
	s_immediateStop = false;
}
