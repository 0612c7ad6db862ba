#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "ShutdownSignal.h"

int ShutdownSignal::s_writeSocket = -1;
std::atomic<int> ShutdownSignal::s_receivedSignal{0};
std::atomic<bool> ShutdownSignal::s_immediateStop{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
			  "the signal handler may only touch lock-free atomics");


ShutdownSignal::ShutdownSignal(QObject* parent) :
	QObject(parent)
{
	if (s_writeSocket >= 0)
	{
		qCritical() << "the shutdown signals are handled already";
		return;
	}

	if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_sockets) != 0)
	{
		qCritical() << "could not create the signal pipe, error" << errno;
		return;
	}
	s_writeSocket = m_sockets[0];
	s_receivedSignal = 0;

	struct sigaction action{};
	action.sa_handler = handleSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	if (::sigaction(SIGTERM, &action, &m_previousTerminate) != 0 ||
		::sigaction(SIGINT, &action, &m_previousInterrupt) != 0)
	{
		qCritical() << "could not install the shutdown signal handlers, error" << errno;
		return;
	}

	m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
	connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownSignal::readPipe);
}



ShutdownSignal::~ShutdownSignal()
{
	if (m_sockets[0] < 0)
	{
		return;
	}

	::sigaction(SIGTERM, &m_previousTerminate, nullptr);
	::sigaction(SIGINT, &m_previousInterrupt, nullptr);
	s_writeSocket = -1;
	s_receivedSignal = 0;

	delete m_notifier;
	::close(m_sockets[0]);
	::close(m_sockets[1]);
}



void ShutdownSignal::readPipe()
{
	unsigned char signalNumber = 0;
	while (::read(m_sockets[1], &signalNumber, sizeof(signalNumber)) > 0)
	{
		Q_EMIT received(signalNumber);
	}
}



void ShutdownSignal::handleSignal(int signalNumber)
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



// Only async-signal-safe calls: it runs in the handler too, where the signal stays blocked until the
// handler returns and then ends the process.
void ShutdownSignal::stopAtOnce(int signalNumber)
{
	struct sigaction action{};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	::sigaction(signalNumber, &action, nullptr);
	::raise(signalNumber);
}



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
