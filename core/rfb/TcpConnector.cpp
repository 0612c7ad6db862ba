#include <QDeadlineTimer>
#include <QDebug>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "TcpConnector.h"


// One name look-up, shared by the thread that runs it and the connector, which may give up on it: the
// C library has no look-up that can be cut short, so an abandoned one ends on its own and cleans up.
struct TcpConnector::Lookup
{
	~Lookup()
	{
		if (doneDescriptor != NativeSocket::Invalid)
		{
			NativeSocket::close(doneDescriptor);
		}
	}

	std::mutex mutex;
	NativeSocket::Descriptor doneDescriptor{NativeSocket::Invalid};
	bool done{false};
	int error{0};
	QStringList addresses;
};



TcpConnector::TcpConnector(NativeSocket::Descriptor wakeDescriptor, std::function<bool()> stopRequested) :
	m_wakeDescriptor(wakeDescriptor),
	m_stopRequested(std::move(stopRequested))
{
}



TcpConnector::~TcpConnector()
{
	if (m_socket != NativeSocket::Invalid)
	{
		NativeSocket::close(m_socket);
	}
}



TcpConnector::Result TcpConnector::connect(const QString& host, int port, int timeout)
{
	m_address.clear();

	QList<QHostAddress> addresses;
	const auto resolved = resolve(host, &addresses);
	if (resolved != Result::Connected)
	{
		return resolved;
	}

	auto result = Result::NotConnected;
	for (auto address = addresses.cbegin(); address != addresses.cend() && result == Result::NotConnected; ++address)
	{
		result = connectTo(*address, port, timeout);
	}

	return result;
}



NativeSocket::Descriptor TcpConnector::takeSocket()
{
	const auto socket = m_socket;
	m_socket = NativeSocket::Invalid;
	return socket;
}



TcpConnector::Wait TcpConnector::waitFor(NativeSocket::Descriptor descriptor, NativeSocket::Readiness readiness, int timeout)
{
	const auto deadline = timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout);

	while (m_stopRequested() == false)
	{
		auto wait = deadline.isForever() ? -1 : int(deadline.remainingTime());
		if (m_wakeDescriptor == NativeSocket::Invalid)
		{
			wait = wait < 0 ? StopCheckInterval : qMin(wait, StopCheckInterval);
		}

		const auto ready = NativeSocket::wait(descriptor, readiness, m_wakeDescriptor, wait);
		if (ready < 0)
		{
			qWarning() << "could not wait for descriptor" << descriptor << NativeSocket::errorString(NativeSocket::lastError());
			return Wait::TimedOut;
		}
		if (ready > 0)
		{
			return Wait::Ready;
		}

		if (deadline.hasExpired())
		{
			return Wait::TimedOut;
		}
	}

	return Wait::Stopped;
}



// Connected here means that the name was resolved.
TcpConnector::Result TcpConnector::resolve(const QString& host, QList<QHostAddress>* addresses)
{
	// the C library would take an empty name for the local computer
	if (host.isEmpty())
	{
		return Result::NameNotResolved;
	}

	// an address needs no look-up and no thread
	if (const QHostAddress numeric(host); numeric.isNull() == false)
	{
		addresses->append(numeric);
		return Result::Connected;
	}

	const auto name = host.toUtf8();

	auto lookup = std::make_shared<Lookup>();
	lookup->doneDescriptor = NativeSocket::createWakeUpDescriptor();

	const auto run = [lookup, name]() {
		QStringList result;
		const auto error = NativeSocket::resolve(name, &result);

		const std::lock_guard<std::mutex> locker(lookup->mutex);
		lookup->addresses = result;
		lookup->error = error;
		lookup->done = true;
		if (lookup->doneDescriptor != NativeSocket::Invalid)
		{
			NativeSocket::wakeUp(lookup->doneDescriptor);
		}
	};

	bool detached = false;
	if (lookup->doneDescriptor != NativeSocket::Invalid)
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
				if (lookup->error != 0 || lookup->addresses.isEmpty())
				{
					qDebug() << "could not resolve" << host << NativeSocket::resolverErrorString(lookup->error);
					return Result::NameNotResolved;
				}
				for (const auto& address : std::as_const(lookup->addresses))
				{
					addresses->append(QHostAddress(address));
				}
				return Result::Connected;
			}
		}

		switch (waitFor(lookup->doneDescriptor, NativeSocket::Readiness::Readable, -1))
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



TcpConnector::Result TcpConnector::connectTo(const QHostAddress& address, int port, int timeout)
{
	m_address = address.toString();

	const auto socket = NativeSocket::startConnecting(address, quint16(port));
	if (socket == NativeSocket::Invalid)
	{
		qDebug() << "could not connect to" << m_address << NativeSocket::errorString(NativeSocket::lastError());
		return Result::NotConnected;
	}

	auto result = Result::NotConnected;
	switch (waitFor(socket, NativeSocket::Readiness::ConnectEnded, timeout))
	{
	case Wait::Ready:
		if (const auto error = NativeSocket::connectError(socket); error == 0)
		{
			result = Result::Connected;
		}
		else
		{
			qDebug() << "could not connect to" << m_address << NativeSocket::errorString(error);
		}
		break;
	case Wait::TimedOut:
		qDebug() << "no connection to" << m_address << "within" << timeout << "ms";
		break;
	case Wait::Stopped:
		result = Result::Stopped;
		break;
	}

	if (result != Result::Connected)
	{
		NativeSocket::close(socket);
		return result;
	}

	// RFB is a conversation of small messages
	NativeSocket::setNoDelay(socket);

	m_socket = socket;
	return result;
}
