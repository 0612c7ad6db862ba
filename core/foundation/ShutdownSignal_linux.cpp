#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "ShutdownSignal.h"

namespace {

// the handler's only way out of signal context
int s_writeSocket = -1;
std::atomic<int> s_receivedSignal{0};
std::atomic<bool> s_immediateStop{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
			  "the signal handler may only touch lock-free atomics");

// Only async-signal-safe calls: it runs in the handler too, where the signal stays blocked until the
// handler returns and then ends the process.
void stopAtOnce(int signalNumber)
{
	struct sigaction action{};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	::sigaction(signalNumber, &action, nullptr);
	::raise(signalNumber);
}

void handleSignal(int signalNumber)
{
	const auto savedErrno = errno;
	s_receivedSignal = signalNumber;
	if (s_immediateStop)
	{
		stopAtOnce(signalNumber);
	}
	if (s_writeSocket >= 0)
	{
		// a full pipe already holds a pending request
		const auto byte = static_cast<unsigned char>(signalNumber);
		const auto written = ::write(s_writeSocket, &byte, sizeof(byte));
		Q_UNUSED(written)
	}
	errno = savedErrno;
}

}


// The signal pipe: the handler writes the signal's number into one end, the event loop reads the other.
struct ShutdownSignal::Handlers
{
	int sockets[2]{-1, -1};
	QSocketNotifier* notifier{nullptr};
	struct sigaction previousTerminate{};
	struct sigaction previousInterrupt{};

	~Handlers()
	{
		::sigaction(SIGTERM, &previousTerminate, nullptr);
		::sigaction(SIGINT, &previousInterrupt, nullptr);
		s_writeSocket = -1;
		s_receivedSignal = 0;

		delete notifier;
		::close(sockets[0]);
		::close(sockets[1]);
	}
};



ShutdownSignal::ShutdownSignal(QObject* parent) :
	QObject(parent)
{
	if (s_writeSocket >= 0)
	{
		qCritical() << "the shutdown signals are handled already";
		return;
	}

	int sockets[2]{-1, -1};
	if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets) != 0)
	{
		qCritical() << "could not create the signal pipe, error" << errno;
		return;
	}

	auto handlers = std::make_unique<Handlers>();
	handlers->sockets[0] = sockets[0];
	handlers->sockets[1] = sockets[1];
	s_writeSocket = sockets[0];
	s_receivedSignal = 0;

	struct sigaction action{};
	action.sa_handler = handleSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	if (::sigaction(SIGTERM, &action, &handlers->previousTerminate) != 0 ||
		::sigaction(SIGINT, &action, &handlers->previousInterrupt) != 0)
	{
		qCritical() << "could not install the shutdown signal handlers, error" << errno;
		return;
	}

	handlers->notifier = new QSocketNotifier(sockets[1], QSocketNotifier::Read, this);
	const auto readSocket = sockets[1];
	connect(handlers->notifier, &QSocketNotifier::activated, this, [this, readSocket]() {
		unsigned char signalNumber = 0;
		while (::read(readSocket, &signalNumber, sizeof(signalNumber)) > 0)
		{
			Q_EMIT received(signalNumber);
		}
	});

	m_handlers = std::move(handlers);
}



ShutdownSignal::~ShutdownSignal() = default;



ShutdownSignal::ImmediateStop::ImmediateStop()
{
	s_immediateStop = true;
	// handled before: it waits in the pipe for an event loop that would run only after this step
	if (const auto signalNumber = s_receivedSignal.load(); signalNumber != 0 && s_writeSocket >= 0)
	{
		stopAtOnce(signalNumber);
	}
}



ShutdownSignal::ImmediateStop::~ImmediateStop()
{
	s_immediateStop = false;
}
