#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NativeSocket.h"
#include "NativeSocketResolver.h"


void NativeSocket::shutdown(Descriptor socket)
{
	::shutdown(int(socket), SHUT_RDWR);
}



void NativeSocket::shutdownSending(Descriptor socket)
{
	::shutdown(int(socket), SHUT_WR);
}



void NativeSocket::close(Descriptor socket)
{
	::close(int(socket));
}



NativeSocket::Descriptor NativeSocket::duplicate(Descriptor socket)
{
	return ::fcntl(int(socket), F_DUPFD_CLOEXEC, 0);
}



void NativeSocket::setResetOnClose(Descriptor socket)
{
	// without lingering the close is a reset: the kernel drops what is queued instead of sending it
	const linger resetOnClose{1, 0};
	::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof(resetOnClose));
}



NativeSocket::Descriptor NativeSocket::takeOver(Descriptor& librarySocket)
{
	// the library's descriptor number now leads to the null device
	const auto connection = duplicate(librarySocket);
	const auto sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (connection < 0 || sink < 0 || ::dup2(sink, int(librarySocket)) < 0)
	{
		const auto error = errno;
		for (const auto fd : {int(connection), sink})
		{
			if (fd >= 0)
			{
				::close(fd);
			}
		}
		errno = error;
		return Invalid;
	}

	::close(sink);
	return connection;
}



qint64 NativeSocket::sendWithoutWaiting(Descriptor socket, const char* data, qint64 size)
{
	return ::send(int(socket), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
}



qint64 NativeSocket::receiveWithoutWaiting(Descriptor socket, char* buffer, qint64 size)
{
	const auto received = ::recv(int(socket), buffer, size_t(size), MSG_DONTWAIT);
	if (received >= 0)
	{
		return received;
	}
	return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? NothingAvailable : ReceiveFailed;
}



int NativeSocket::waitForReadable(Descriptor socket, int timeoutMilliseconds)
{
	pollfd descriptor{int(socket), POLLIN, 0};
	const auto ready = ::poll(&descriptor, 1, timeoutMilliseconds);
	if (ready < 0)
	{
		return errno == EINTR ? 0 : -1;
	}
	return ready > 0 ? 1 : 0;
}



NativeSocket::Descriptor NativeSocket::startConnecting(const QHostAddress& address, quint16 port)
{
	sockaddr_storage storage{};
	socklen_t length = 0;
	if (toSocketAddress(address, port, &storage, &length) == false)
	{
		errno = EAFNOSUPPORT;
		return Invalid;
	}

	const auto socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (socket < 0)
	{
		return Invalid;
	}
	if (::connect(socket, reinterpret_cast<const sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS &&
		errno != EINTR)
	{
		const auto error = errno;
		::close(socket);
		errno = error;
		return Invalid;
	}
	return socket;
}



int NativeSocket::wait(Descriptor socket, Readiness readiness, Descriptor wakeUpDescriptor, int timeoutMilliseconds)
{
	const short events = readiness == Readiness::Readable ? POLLIN : POLLOUT;
	pollfd descriptors[2]{{int(socket), events, 0}, {int(wakeUpDescriptor), POLLIN, 0}};
	const auto ready = ::poll(descriptors, wakeUpDescriptor >= 0 ? 2 : 1, timeoutMilliseconds);
	if (ready < 0)
	{
		return errno == EINTR ? 0 : -1;
	}

	if (wakeUpDescriptor >= 0 && (descriptors[1].revents & POLLIN))
	{
		uint64_t count = 0;
		static_cast<void>(::read(int(wakeUpDescriptor), &count, sizeof(count)));
	}

	return descriptors[0].revents != 0 ? 1 : 0;
}



int NativeSocket::connectError(Descriptor socket)
{
	int error = 0;
	socklen_t length = sizeof(error);
	if (::getsockopt(int(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
	{
		return errno;
	}
	return error;
}



void NativeSocket::setNoDelay(Descriptor socket)
{
	const int noDelay = 1;
	::setsockopt(int(socket), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}



QHostAddress NativeSocket::peerAddress(Descriptor socket)
{
	sockaddr_storage address{};
	socklen_t length = sizeof(address);
	if (::getpeername(int(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
	{
		return {};
	}
	return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}



NativeSocket::Descriptor NativeSocket::createWakeUpDescriptor()
{
	return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}



void NativeSocket::wakeUp(Descriptor wakeUpDescriptor)
{
	const uint64_t one = 1;
	// a full counter already wakes the wait
	static_cast<void>(::write(int(wakeUpDescriptor), &one, sizeof(one)));
}



int NativeSocket::waitForReadableOrWakeUp(Descriptor socket, Descriptor wakeUpDescriptor, unsigned int timeoutMicroseconds)
{
	pollfd descriptors[2]{{int(socket), POLLIN, 0}, {int(wakeUpDescriptor), POLLIN, 0}};
	const timespec wait{time_t(timeoutMicroseconds / 1000000), long(timeoutMicroseconds % 1000000) * 1000};
	const auto ready = ::ppoll(descriptors, 2, &wait, nullptr);
	if (ready < 0)
	{
		return errno == EINTR ? 0 : -1;
	}

	if (descriptors[1].revents & POLLIN)
	{
		uint64_t count = 0;
		static_cast<void>(::read(int(wakeUpDescriptor), &count, sizeof(count)));
	}

	// a closed or failed socket is readable too: reading it then ends the connection
	return (descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}



bool NativeSocket::hasUnacknowledgedData(Descriptor socket)
{
	int unacknowledgedBytes = 0;
	return ::ioctl(int(socket), SIOCOUTQ, &unacknowledgedBytes) == 0 && unacknowledgedBytes > 0;
}



void NativeSocket::ignoreBrokenPipeInThisThread()
{
	sigset_t signalMask;
	sigemptyset(&signalMask);
	sigaddset(&signalMask, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &signalMask, nullptr);
}



QList<NativeSocket::Descriptor> NativeSocket::descriptorsInSet(const void* descriptorSet, Descriptor highest)
{
	const auto* set = static_cast<const fd_set*>(descriptorSet);
	QList<Descriptor> descriptors;
	for (int fd = 0; fd <= highest && fd < FD_SETSIZE; ++fd)
	{
		if (FD_ISSET(fd, set))
		{
			descriptors.append(fd);
		}
	}
	return descriptors;
}



int NativeSocket::lastError()
{
	return errno;
}



QString NativeSocket::errorString(int error)
{
	return QString::fromLocal8Bit(strerror(error));
}



int NativeSocket::resolve(const QByteArray& asciiName, QStringList* addresses)
{
	return resolveWithGetAddrInfo(asciiName, addresses);
}



QString NativeSocket::resolverErrorString(int status)
{
	return QString::fromLocal8Bit(gai_strerror(status));
}
