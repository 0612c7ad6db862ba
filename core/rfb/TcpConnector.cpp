#include <QDeadlineTimer>
#include <QDebug>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TcpConnector.h"


// One name look-up, shared by the thread that runs it and the connector, which may give up on it: the
// C library has no look-up that can be cut short, so an abandoned one ends on its own and cleans up.
struct TcpConnector::Lookup
{
	~Lookup()
	{
		if (addresses != nullptr)
		{
			::freeaddrinfo(addresses);
		}
		if (doneDescriptor >= 0)
		{
			::close(doneDescriptor);
		}
	}

	std::mutex mutex;
	int doneDescriptor{-1};
	bool done{false};
	int error{0};
	addrinfo* addresses{nullptr};
};



TcpConnector::TcpConnector(int wakeDescriptor, std::function<bool()> stopRequested) :
	m_wakeDescriptor(wakeDescriptor),
	m_stopRequested(std::move(stopRequested))
{
}



TcpConnector::~TcpConnector()
{
	if (m_socket >= 0)
	{
		::close(m_socket);
	}
}



TcpConnector::Result TcpConnector::connect(const QString& host, int port, int timeout)
{
	m_address.clear();

	addrinfo* addresses = nullptr;
	const auto resolved = resolve(host, port, &addresses);
	if (resolved != Result::Connected)
	{
		return resolved;
	}
	const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(addresses, ::freeaddrinfo);

	auto result = Result::NotConnected;
	for (const auto* address = addresses; address != nullptr && result == Result::NotConnected; address = address->ai_next)
	{
		result = connectTo(*address, timeout);
	}

	return result;
}



int TcpConnector::takeSocket()
{
	const auto socket = m_socket;
	m_socket = -1;
	return socket;
}



TcpConnector::Wait TcpConnector::waitFor(int descriptor, short events, int timeout)
{
	const auto deadline = timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout);

	while (m_stopRequested() == false)
	{
		auto wait = deadline.isForever() ? -1 : int(deadline.remainingTime());
		if (m_wakeDescriptor < 0)
		{
			wait = wait < 0 ? StopCheckInterval : qMin(wait, StopCheckInterval);
		}

		pollfd descriptors[2]{{descriptor, events, 0}, {m_wakeDescriptor, POLLIN, 0}};
		const auto ready = ::poll(descriptors, m_wakeDescriptor >= 0 ? 2 : 1, wait);
		if (ready < 0 && errno != EINTR)
		{
			qWarning() << "could not wait for descriptor" << descriptor << strerror(errno);
			return Wait::TimedOut;
		}

		if (ready > 0 && descriptors[0].revents != 0)
		{
			return Wait::Ready;
		}

		if (ready > 0 && (descriptors[1].revents & POLLIN))
		{
			uint64_t count = 0;
			static_cast<void>(::read(m_wakeDescriptor, &count, sizeof(count)));
		}

		if (deadline.hasExpired())
		{
			return Wait::TimedOut;
		}
	}

	return Wait::Stopped;
}



// Connected here means that the name was resolved.
TcpConnector::Result TcpConnector::resolve(const QString& host, int port, addrinfo** addresses)
{
	// the C library would take an empty name for the local computer
	if (host.isEmpty())
	{
		return Result::NameNotResolved;
	}

	const auto name = host.toUtf8();
	const auto service = QByteArray::number(port);

	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;

	// an address needs no look-up and no thread
	if (::getaddrinfo(name.constData(), service.constData(), &hints, addresses) == 0)
	{
		return Result::Connected;
	}

	hints.ai_flags = AI_NUMERICSERV;

	auto lookup = std::make_shared<Lookup>();
	lookup->doneDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

	const auto run = [lookup, name, service, hints]() {
		addrinfo* result = nullptr;
		const auto error = ::getaddrinfo(name.constData(), service.constData(), &hints, &result);

		const std::lock_guard<std::mutex> locker(lookup->mutex);
		lookup->addresses = result;
		lookup->error = error;
		lookup->done = true;
		if (lookup->doneDescriptor >= 0)
		{
			const uint64_t one = 1;
			static_cast<void>(::write(lookup->doneDescriptor, &one, sizeof(one)));
		}
	};

	bool detached = false;
	if (lookup->doneDescriptor >= 0)
	{
		try
		{
			std::thread(run).detach();
			detached = true;
		}
		catch (const std::system_error& error)
		{
			qWarning() << "no thread for the look-up of" << host << error.what();
		}
	}
	if (detached == false)
	{
		// nothing else left: a look-up that no stop request cuts short
		run();
	}

	while (true)
	{
		{
			const std::lock_guard<std::mutex> locker(lookup->mutex);
			if (lookup->done)
			{
				if (lookup->error != 0)
				{
					qDebug() << "could not resolve" << host << gai_strerror(lookup->error);
					return Result::NameNotResolved;
				}
				*addresses = lookup->addresses;
				lookup->addresses = nullptr;
				return Result::Connected;
			}
		}

		switch (waitFor(lookup->doneDescriptor, POLLIN, -1))
		{
		case Wait::Ready:
			break;
		case Wait::TimedOut:
			return Result::NameNotResolved;
		case Wait::Stopped:
			return Result::Stopped;
		}
	}
}



TcpConnector::Result TcpConnector::connectTo(const addrinfo& address, int timeout)
{
	char text[NI_MAXHOST] = {};
	if (::getnameinfo(address.ai_addr, address.ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0)
	{
		m_address = QString::fromLatin1(text);
	}

	const auto socket = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
	if (socket < 0)
	{
		qDebug() << "no socket for" << m_address << strerror(errno);
		return Result::NotConnected;
	}

	auto result = Result::NotConnected;
	if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0 || errno == EINPROGRESS || errno == EINTR)
	{
		switch (waitFor(socket, POLLOUT, timeout))
		{
		case Wait::Ready:
		{
			int error = 0;
			socklen_t length = sizeof(error);
			if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
			{
				result = Result::Connected;
			}
			else
			{
				qDebug() << "could not connect to" << m_address << strerror(error);
			}
			break;
		}
		case Wait::TimedOut:
			qDebug() << "no connection to" << m_address << "within" << timeout << "ms";
			break;
		case Wait::Stopped:
			result = Result::Stopped;
			break;
		}
	}
	else
	{
		qDebug() << "could not connect to" << m_address << strerror(errno);
	}

	if (result != Result::Connected)
	{
		::close(socket);
		return result;
	}

	// RFB is a conversation of small messages
	const int noDelay = 1;
	::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));

	m_socket = socket;
	return result;
}
