#include <climits>
#include <mutex>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "NativeSocket.h"
#include "NativeSocketResolver.h"

namespace {

// SIO_TCP_INFO and its TCP_INFO_v0 (Windows 10 1703 and later), which the headers offer only to programs
// that require that version: older systems refuse the query
constexpr DWORD TcpInfoQuery = _WSAIORW(IOC_VENDOR, 39);

struct TcpInfoVersion0
{
	int state;
	ULONG mss;
	ULONG64 connectionTimeMs;
	BOOLEAN timestampsEnabled;
	ULONG rttUs;
	ULONG minRttUs;
	ULONG bytesInFlight;
	ULONG cwnd;
	ULONG sndWnd;
	ULONG rcvWnd;
	ULONG rcvBuf;
	ULONG64 bytesOut;
	ULONG64 bytesIn;
	ULONG bytesReordered;
	ULONG bytesRetrans;
	ULONG fastRetrans;
	ULONG dupAcksIn;
	ULONG timeoutEpisodes;
	UCHAR synRetrans;
};

SOCKET native(NativeSocket::Descriptor socket)
{
	return SOCKET(socket);
}

// Winsock counts its users: the sockets this file makes itself, and the resolver, need it started.
bool startWinsock()
{
	static std::once_flag once;
	static bool started = false;
	std::call_once(once, []() {
		WSADATA data{};
		started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
	});
	return started;
}

// Reads what waits on a socket whose readiness is known, without changing how the socket blocks.
qint64 receiveAvailable(SOCKET socket, char* buffer, qint64 size)
{
	u_long available = 0;
	if (ioctlsocket(socket, FIONREAD, &available) != 0)
	{
		return NativeSocket::ReceiveFailed;
	}

	WSAPOLLFD descriptor{socket, POLLRDNORM, 0};
	if (available == 0 && WSAPoll(&descriptor, 1, 0) <= 0)
	{
		return NativeSocket::NothingAvailable;
	}

	// nothing buffered but readable: the end of the stream or a failure, both of which return at once
	const auto length = int(qMin<qint64>(qMax<u_long>(available, 1), qMin<qint64>(size, INT_MAX)));
	const auto received = recv(socket, buffer, length, 0);
	if (received >= 0)
	{
		return received;
	}
	const auto error = WSAGetLastError();
	return (error == WSAEWOULDBLOCK || error == WSAEINTR) ? NativeSocket::NothingAvailable : NativeSocket::ReceiveFailed;
}

}


void NativeSocket::shutdown(Descriptor socket)
{
	::shutdown(native(socket), SD_BOTH);
}



void NativeSocket::shutdownSending(Descriptor socket)
{
	::shutdown(native(socket), SD_SEND);
}



void NativeSocket::close(Descriptor socket)
{
	closesocket(native(socket));
}



NativeSocket::Descriptor NativeSocket::duplicate(Descriptor socket)
{
	WSAPROTOCOL_INFOW information{};
	if (WSADuplicateSocketW(native(socket), GetCurrentProcessId(), &information) != 0)
	{
		return Invalid;
	}

	const auto copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &information, 0,
								 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
	return copy == INVALID_SOCKET ? Invalid : Descriptor(copy);
}



void NativeSocket::setResetOnClose(Descriptor socket)
{
	// without lingering the close is a reset: the system drops what is queued instead of sending it
	const linger resetOnClose{1, 0};
	setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&resetOnClose), sizeof(resetOnClose));
}



NativeSocket::Descriptor NativeSocket::takeOver(Descriptor& librarySocket)
{
	// a datagram socket that is connected nowhere: the library's answer fails to go out, and its
	// shutdown and close of it leave the connection alone
	const auto connection = duplicate(librarySocket);
	const auto sink = connection == Invalid ? INVALID_SOCKET : ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	if (sink == INVALID_SOCKET)
	{
		const auto error = WSAGetLastError();
		if (connection != Invalid)
		{
			close(connection);
		}
		WSASetLastError(error);
		return Invalid;
	}

	closesocket(native(librarySocket));
	librarySocket = Descriptor(sink);
	return connection;
}



qint64 NativeSocket::sendWithoutWaiting(Descriptor socket, const char* data, qint64 size)
{
	// the socket is the caller's alone by now; a connection never raises a signal here
	u_long nonBlocking = 1;
	ioctlsocket(native(socket), FIONBIO, &nonBlocking);
	const auto sent = send(native(socket), data, int(qMin<qint64>(size, INT_MAX)), 0);
	return sent == SOCKET_ERROR ? -1 : sent;
}



qint64 NativeSocket::receiveWithoutWaiting(Descriptor socket, char* buffer, qint64 size)
{
	return receiveAvailable(native(socket), buffer, size);
}



int NativeSocket::waitForReadable(Descriptor socket, int timeoutMilliseconds)
{
	WSAPOLLFD descriptor{native(socket), POLLRDNORM, 0};
	const auto ready = WSAPoll(&descriptor, 1, timeoutMilliseconds);
	if (ready == SOCKET_ERROR)
	{
		return WSAGetLastError() == WSAEINTR ? 0 : -1;
	}
	return ready > 0 ? 1 : 0;
}



NativeSocket::Descriptor NativeSocket::startConnecting(const QHostAddress& address, quint16 port)
{
	sockaddr_storage storage{};
	socklen_t length = 0;
	if (startWinsock() == false)
	{
		return Invalid;
	}
	if (toSocketAddress(address, port, &storage, &length) == false)
	{
		WSASetLastError(WSAEAFNOSUPPORT);
		return Invalid;
	}

	const auto socket = WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
								   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
	if (socket == INVALID_SOCKET)
	{
		return Invalid;
	}
	u_long nonBlocking = 1;
	if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0 ||
		(::connect(socket, reinterpret_cast<const sockaddr*>(&storage), length) != 0 &&
		 WSAGetLastError() != WSAEWOULDBLOCK))
	{
		const auto error = WSAGetLastError();
		closesocket(socket);
		WSASetLastError(error);
		return Invalid;
	}
	return Descriptor(socket);
}



int NativeSocket::wait(Descriptor socket, Readiness readiness, Descriptor wakeUpDescriptor, int timeoutMilliseconds)
{
	// select, not WSAPoll: WSAPoll of older systems never reports a refused connect
	fd_set writable;
	fd_set failed;
	fd_set readable;
	FD_ZERO(&writable);
	FD_ZERO(&failed);
	FD_ZERO(&readable);
	if (readiness == Readiness::Readable)
	{
		FD_SET(native(socket), &readable);
	}
	else
	{
		FD_SET(native(socket), &writable);
		FD_SET(native(socket), &failed);
	}
	if (wakeUpDescriptor != Invalid)
	{
		FD_SET(native(wakeUpDescriptor), &readable);
	}
	timeval wait{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
	const auto ready = select(0, &readable, &writable, &failed, timeoutMilliseconds < 0 ? nullptr : &wait);
	if (ready == SOCKET_ERROR)
	{
		return WSAGetLastError() == WSAEINTR ? 0 : -1;
	}

	if (wakeUpDescriptor != Invalid && FD_ISSET(native(wakeUpDescriptor), &readable))
	{
		char buffer[64];
		while (recv(native(wakeUpDescriptor), buffer, sizeof(buffer), 0) > 0)
		{
		}
	}

	return (FD_ISSET(native(socket), &readable) || FD_ISSET(native(socket), &writable) ||
			FD_ISSET(native(socket), &failed)) ? 1 : 0;
}



int NativeSocket::connectError(Descriptor socket)
{
	int error = 0;
	int length = sizeof(error);
	if (getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
	{
		return WSAGetLastError();
	}
	return error;
}



void NativeSocket::setNoDelay(Descriptor socket)
{
	const BOOL noDelay = TRUE;
	setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
}



QHostAddress NativeSocket::peerAddress(Descriptor socket)
{
	sockaddr_storage address{};
	int length = sizeof(address);
	if (getpeername(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
	{
		return {};
	}
	return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}



NativeSocket::Descriptor NativeSocket::createWakeUpDescriptor()
{
	if (startWinsock() == false)
	{
		return Invalid;
	}

	// a datagram socket connected to itself: what it sends, it receives
	const auto wakeUp = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
	if (wakeUp == INVALID_SOCKET)
	{
		return Invalid;
	}

	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int length = sizeof(address);
	u_long nonBlocking = 1;
	if (bind(wakeUp, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
		getsockname(wakeUp, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
		connect(wakeUp, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
		ioctlsocket(wakeUp, FIONBIO, &nonBlocking) != 0)
	{
		const auto error = WSAGetLastError();
		closesocket(wakeUp);
		WSASetLastError(error);
		return Invalid;
	}

	return Descriptor(wakeUp);
}



void NativeSocket::wakeUp(Descriptor wakeUpDescriptor)
{
	const char one = 1;
	// a full buffer already wakes the wait
	send(native(wakeUpDescriptor), &one, sizeof(one), 0);
}



int NativeSocket::waitForReadableOrWakeUp(Descriptor socket, Descriptor wakeUpDescriptor, unsigned int timeoutMicroseconds)
{
	WSAPOLLFD descriptors[2]{{native(socket), POLLRDNORM, 0}, {native(wakeUpDescriptor), POLLRDNORM, 0}};
	// rounded up, so that a short wait does not become a busy one
	const auto timeout = int(qMin<unsigned int>((timeoutMicroseconds + 999) / 1000, INT_MAX));
	const auto ready = WSAPoll(descriptors, 2, timeout);
	if (ready == SOCKET_ERROR)
	{
		return WSAGetLastError() == WSAEINTR ? 0 : -1;
	}

	if (descriptors[1].revents & POLLRDNORM)
	{
		char buffer[64];
		while (recv(native(wakeUpDescriptor), buffer, sizeof(buffer), 0) > 0)
		{
		}
	}

	// a closed or failed socket is readable too: reading it then ends the connection
	return (descriptors[0].revents & (POLLRDNORM | POLLHUP | POLLERR)) ? 1 : 0;
}



bool NativeSocket::hasUnacknowledgedData(Descriptor socket)
{
	DWORD version = 0;
	TcpInfoVersion0 information{};
	DWORD returned = 0;
	if (WSAIoctl(native(socket), TcpInfoQuery, &version, sizeof(version), &information, sizeof(information),
				 &returned, nullptr, nullptr) != 0)
	{
		return false;
	}
	return information.bytesInFlight > 0;
}



void NativeSocket::ignoreBrokenPipeInThisThread()
{
}



QList<NativeSocket::Descriptor> NativeSocket::descriptorsInSet(const void* descriptorSet, Descriptor highest)
{
	// Winsock's set is a list of sockets, not a bit field indexed up to the highest
	Q_UNUSED(highest)
	const auto* set = static_cast<const fd_set*>(descriptorSet);
	QList<Descriptor> descriptors;
	for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
	{
		descriptors.append(Descriptor(set->fd_array[i]));
	}
	return descriptors;
}



int NativeSocket::lastError()
{
	return WSAGetLastError();
}



QString NativeSocket::errorString(int error)
{
	wchar_t* text = nullptr;
	const auto length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
									   nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
	const auto message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QStringLiteral("error %1").arg(error);
	LocalFree(text);
	return message;
}



int NativeSocket::resolve(const QByteArray& asciiName, QStringList* addresses)
{
	if (startWinsock() == false)
	{
		return WSANOTINITIALISED;
	}

	return resolveWithGetAddrInfo(asciiName, addresses);
}



QString NativeSocket::resolverErrorString(int status)
{
	return QString::fromWCharArray(gai_strerrorW(status));
}
