#include "VSocket.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "WinVNCAppMain.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// keep-alive probes: after 10 s idle, then every second
constexpr ULONG KeepAliveIdle = 10000;
constexpr ULONG KeepAliveInterval = 1000;
constexpr long SendWaitSeconds = 1;
constexpr int AddressTextSize = 64;

thread_local char addressText[AddressTextSize];

const char* keepText(const char* text)
{
	std::snprintf(addressText, sizeof(addressText), "%s", text);
	return addressText;
}

const char* ipv4Text(const sockaddr_in& address)
{
	return keepText(inet_ntoa(address.sin_addr));
}

} // namespace

VSocket::VSocket() :
	m_queueThreshold(thresholdSetting())
{
}

VSocket::~VSocket()
{
	Close();
}

bool VSocket::dualStack()
{
	return serverSettings().UseIpv6 != 0;
}

VCard VSocket::thresholdSetting()
{
	// a threshold above the queue's capacity would overflow it, one of 0 would never flush
	const auto setting = serverSettings().sendbuffer.load();
	return VCard(std::clamp(setting, 1, int(QueueSize)));
}

bool VSocket::SetExclusiveAddress(SOCKET socket)
{
	// not SO_REUSEADDR: on Windows that lets another local process bind the same port and take its
	// connections
	BOOL on = TRUE;
	return setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
}

bool VSocket::SetDefaultOptions(SOCKET socket)
{
	BOOL on = TRUE;
	bool result = setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on)) == 0;
	if (setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof(on)) == 0) {
		tcp_keepalive values{1, KeepAliveIdle, KeepAliveInterval};
		DWORD returned = 0;
		result = WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof(values), nullptr, 0, &returned, nullptr,
						  nullptr) == 0 &&
				 result;
	} else {
		result = false;
	}
	return result;
}

int VSocket::ExclusiveAddressUse() const
{
	BOOL value = FALSE;
	int size = sizeof(value);
	if (getsockopt(sockIPV4, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&value), &size) != 0) {
		return -1;
	}
	return value ? 1 : 0;
}

bool VSocket::IsOpen() const
{
	return sock4 != INVALID_SOCKET || sock6 != INVALID_SOCKET || sockIPV4 != INVALID_SOCKET;
}

// --- set-up -------------------------------------------------------------------------------------------

VBool VSocket::CreateIPV4()
{
	if (sockIPV4 != INVALID_SOCKET) {
		CloseIPV4();
	}
	sockIPV4 = socket(AF_INET, SOCK_STREAM, 0);
	if (sockIPV4 == INVALID_SOCKET) {
		return false;
	}
	if (SetExclusiveAddress(sockIPV4) == false) {
		return false;
	}
	SetDefaultOptions(sockIPV4);
	return true;
}

VBool VSocket::BindIPV4(int port, bool loopbackOnly)
{
	if (sockIPV4 == INVALID_SOCKET) {
		return false;
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(u_short(port));
	address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
	return bind(sockIPV4, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

VBool VSocket::Bind4(int port, bool loopbackOnly)
{
	if (sock4 == INVALID_SOCKET) {
		return false;
	}
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(u_short(port));
	address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
	return bind(sock4, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

VBool VSocket::Bind6(int port, bool loopbackOnly)
{
	if (sock6 == INVALID_SOCKET) {
		return false;
	}
	sockaddr_in6 address{};
	address.sin6_family = AF_INET6;
	address.sin6_port = htons(u_short(port));
	address.sin6_addr = loopbackOnly ? in6addr_loopback : in6addr_any;
	return bind(sock6, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

VBool VSocket::ListenIPV4()
{
	if (sockIPV4 == INVALID_SOCKET) {
		return false;
	}
	return listen(sockIPV4, ListenBacklog) == 0;
}

VBool VSocket::CreateBindListen(int port, bool loopbackOnly)
{
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
	addrinfo* results = nullptr;
	const auto service = std::to_string(port);
	if (getaddrinfo(nullptr, service.c_str(), &hints, &results) != 0) {
		return false;
	}
	int listening = 0;
	for (auto* result = results; result && listening < MaxListeningSockets; result = result->ai_next) {
		if (result->ai_family != AF_INET && result->ai_family != AF_INET6) {
			continue;
		}
		auto& handle = result->ai_family == AF_INET ? sock4 : sock6;
		if (handle != INVALID_SOCKET) {
			continue;
		}
		handle = socket(result->ai_family, SOCK_STREAM, 0);
		if (handle == INVALID_SOCKET) {
			continue;
		}
		SetExclusiveAddress(handle);
		SetDefaultOptions(handle);
		const bool bound = result->ai_family == AF_INET ? Bind4(port, loopbackOnly) : Bind6(port, loopbackOnly);
		if (bound == false || listen(handle, ListenBacklog) != 0) {
			closesocket(handle);
			handle = INVALID_SOCKET;
			continue;
		}
		++listening;
	}
	freeaddrinfo(results);
	return listening > 0;
}

VBool VSocket::ConnectIPV4(const char* address, int port)
{
	if (sockIPV4 == INVALID_SOCKET || address == nullptr) {
		return false;
	}
	sockaddr_in peer{};
	peer.sin_family = AF_INET;
	peer.sin_port = htons(u_short(port));
	peer.sin_addr.s_addr = inet_addr(address);
	if (peer.sin_addr.s_addr == INADDR_NONE) {
		const auto* host = gethostbyname(address);
		if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
			return false;
		}
		std::memcpy(&peer.sin_addr, host->h_addr_list[0], sizeof(peer.sin_addr));
	}
	if (connect(sockIPV4, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) != 0) {
		return false;
	}
	SetDefaultOptions(sockIPV4);
	return true;
}

VBool VSocket::ConnectAny(const char* address, int port, bool bindFirst)
{
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* results = nullptr;
	const auto service = std::to_string(port);
	if (address == nullptr || getaddrinfo(address, service.c_str(), &hints, &results) != 0) {
		return false;
	}
	bool connected = false;
	for (auto* result = results; result && connected == false; result = result->ai_next) {
		if (result->ai_family != AF_INET && result->ai_family != AF_INET6) {
			continue;
		}
		auto& handle = result->ai_family == AF_INET ? sock4 : sock6;
		if (handle != INVALID_SOCKET) {
			closesocket(handle);
		}
		handle = socket(result->ai_family, SOCK_STREAM, 0);
		if (handle == INVALID_SOCKET) {
			continue;
		}
		SetExclusiveAddress(handle);
		SetDefaultOptions(handle);
		if (bindFirst) {
			result->ai_family == AF_INET ? Bind4(0, false) : Bind6(0, false);
		}
		if (connect(handle, result->ai_addr, int(result->ai_addrlen)) != 0) {
			closesocket(handle);
			handle = INVALID_SOCKET;
			continue;
		}
		SetDefaultOptions(handle);
		connected = true;
	}
	freeaddrinfo(results);
	return connected;
}

VBool VSocket::CreateConnect(const char* address, int port)
{
	return ConnectAny(address, port, false);
}

VBool VSocket::CreateBindConnect(const char* address, int port)
{
	return ConnectAny(address, port, true);
}

// --- connections --------------------------------------------------------------------------------------

VSocket* VSocket::AcceptOn(SOCKET listening, Slot slot)
{
	if (listening == INVALID_SOCKET) {
		return nullptr;
	}
	// accepted sockets inherit it
	int sendBuffer = AcceptedSendBuffer;
	setsockopt(listening, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof(sendBuffer));
	const auto accepted = accept(listening, nullptr, nullptr);
	if (accepted == INVALID_SOCKET) {
		return nullptr;
	}
	auto* socket = new VSocket;
	switch (slot) {
	case Slot::IPV4:
		socket->sockIPV4 = accepted;
		break;
	case Slot::Four:
		socket->sock4 = accepted;
		break;
	case Slot::Six:
		socket->sock6 = accepted;
		break;
	}
	SetDefaultOptions(accepted);
	return socket;
}

VSocket* VSocket::AcceptDual()
{
	for (;;) {
		const auto four = sock4;
		const auto six = sock6;
		if (four == INVALID_SOCKET || six == INVALID_SOCKET) {
			return nullptr;
		}
		fd_set readable;
		FD_ZERO(&readable);
		FD_SET(four, &readable);
		FD_SET(six, &readable);
		if (select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) {
			return nullptr;
		}
		if (FD_ISSET(four, &readable)) {
			return AcceptOn(four, Slot::Four);
		}
		if (FD_ISSET(six, &readable)) {
			return AcceptOn(six, Slot::Six);
		}
	}
}

VSocket* VSocket::Accept()
{
	if (dualStack() == false) {
		return AcceptOn(sockIPV4, Slot::IPV4);
	}
	if (sock4 != INVALID_SOCKET && sock6 != INVALID_SOCKET) {
		return AcceptDual();
	}
	if (sock4 != INVALID_SOCKET) {
		return AcceptOn(sock4, Slot::Four);
	}
	if (sock6 != INVALID_SOCKET) {
		return AcceptOn(sock6, Slot::Six);
	}
	return nullptr;
}

VBool VSocket::SetTimeout(VCard milliseconds)
{
	const DWORD timeout = milliseconds;
	const auto apply = [timeout](SOCKET handle) {
		const bool receive = setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
										sizeof(timeout)) == 0;
		const bool send = setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
									 sizeof(timeout)) == 0;
		return receive && send;
	};
	if (dualStack()) {
		if (sock4 != INVALID_SOCKET) {
			apply(sock4);
		}
		if (sock6 != INVALID_SOCKET) {
			apply(sock6);
		}
		return true;
	}
	return sockIPV4 != INVALID_SOCKET && apply(sockIPV4);
}

namespace {

using AddressQuery = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// the text of one end's address, by getpeername or getsockname
const char* endpointText(bool dualStack, SOCKET ipv4, SOCKET socket4, SOCKET socket6, AddressQuery query)
{
	const auto ipv4Address = [query](SOCKET handle) -> const char* {
		sockaddr_in address{};
		int size = sizeof(address);
		if (query(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
			return keepText("0.0.0.0");
		}
		return ipv4Text(address);
	};
	if (dualStack == false) {
		return ipv4Address(ipv4);
	}
	if (socket4 != INVALID_SOCKET) {
		return ipv4Address(socket4);
	}
	if (socket6 != INVALID_SOCKET) {
		sockaddr_in6 address{};
		int size = sizeof(address);
		char text[AddressTextSize] = {};
		if (query(socket6, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
			inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
		}
		return keepText(text[0] ? text : "<unavailable>");
	}
	return keepText("<unavailable>");
}

} // namespace

const char* VSocket::GetPeerName()
{
	return endpointText(dualStack(), sockIPV4, sock4, sock6, getpeername);
}

const char* VSocket::GetSockName()
{
	return endpointText(dualStack(), sockIPV4, sock4, sock6, getsockname);
}

// --- sending ------------------------------------------------------------------------------------------

SOCKET VSocket::sendHandle() const
{
	if (dualStack()) {
		return sock4 != INVALID_SOCKET ? sock4 : sock6;
	}
	return sockIPV4;
}

bool VSocket::SendAll(SOCKET socket, const char* buffer, VCard length)
{
	if (length == 0) {
		return true;
	}
	++m_transmissions;
	VCard sent = 0;
	int waits = 0;
	while (sent < length) {
		fd_set writable;
		FD_ZERO(&writable);
		FD_SET(socket, &writable);
		timeval timeout{SendWaitSeconds, 0};
		const auto ready = select(0, nullptr, &writable, nullptr, &timeout);
		++waits;
		if (serverStopRequested || waits >= SendWaitLimit || ready == SOCKET_ERROR) {
			return false;
		}
		if (ready == 0) {
			continue;
		}
		const auto result = send(socket, buffer + sent, int(length - sent), 0);
		if (result == 0 || result == SOCKET_ERROR) {
			return false;
		}
		sent += VCard(result);
	}
	return true;
}

VCard VSocket::failTransmission()
{
	Close();
	return 0;
}

VCard VSocket::Send(const char* buffer, VCard length)
{
	const auto socket = sendHandle();
	if (socket == INVALID_SOCKET) {
		return 0;
	}
	if (uint64_t(m_queuedBytes) + length < m_queueThreshold) {
		std::memcpy(m_queueBuffer + m_queuedBytes, buffer, length);
		const auto total = m_queuedBytes + length;
		m_queuedBytes = 0;
		return SendAll(socket, m_queueBuffer, total) ? length : failTransmission();
	}

	VCard offset = m_queueThreshold - m_queuedBytes;
	std::memcpy(m_queueBuffer + m_queuedBytes, buffer, offset);
	m_queuedBytes = 0;
	if (SendAll(socket, m_queueBuffer, m_queueThreshold) == false) {
		return failTransmission();
	}
	while (length - offset >= m_queueThreshold) {
		if (SendAll(socket, buffer + offset, m_queueThreshold) == false) {
			return failTransmission();
		}
		offset += m_queueThreshold;
	}
	const auto rest = length - offset;
	std::memcpy(m_queueBuffer, buffer + offset, rest);
	if (SendAll(socket, m_queueBuffer, rest) == false) {
		return failTransmission();
	}
	return length;
}

VBool VSocket::SendExact(const char* buffer, VCard length)
{
	if (IsOpen() == false) {
		return false;
	}
	return length == 0 || Send(buffer, length) == length;
}

VBool VSocket::SendExact(const char* buffer, VCard length, unsigned char)
{
	return SendExact(buffer, length);
}

VCard VSocket::SendQueued(const char* buffer, VCard length)
{
	const auto socket = sendHandle();
	if (socket == INVALID_SOCKET) {
		return 0;
	}
	if (uint64_t(m_queuedBytes) + length < m_queueThreshold) {
		std::memcpy(m_queueBuffer + m_queuedBytes, buffer, length);
		m_queuedBytes += length;
		return length;
	}

	VCard offset = m_queueThreshold - m_queuedBytes;
	std::memcpy(m_queueBuffer + m_queuedBytes, buffer, offset);
	if (SendAll(socket, m_queueBuffer, m_queueThreshold) == false) {
		// what was queued before stays counted
		return failTransmission();
	}
	m_queuedBytes = 0;
	while (length - offset >= m_queueThreshold) {
		if (SendAll(socket, buffer + offset, m_queueThreshold) == false) {
			return failTransmission();
		}
		offset += m_queueThreshold;
	}
	m_queuedBytes = length - offset;
	std::memcpy(m_queueBuffer, buffer + offset, m_queuedBytes);
	return length;
}

bool VSocket::SendExactQueue(const char* buffer, unsigned int length)
{
	if (IsOpen() == false) {
		return false;
	}
	return length == 0 || SendQueued(buffer, length) == length;
}

VBool VSocket::SendExactQueue(const char* buffer, VCard length, unsigned char)
{
	return SendExactQueue(buffer, length);
}

VBool VSocket::ClearQueue()
{
	const auto socket = sendHandle();
	if (socket == INVALID_SOCKET) {
		return false;
	}
	if (m_queuedBytes > 0) {
		if (SendAll(socket, m_queueBuffer, m_queuedBytes) == false) {
			failTransmission();
			return false;
		}
		m_queuedBytes = 0;
	}
	m_queueThreshold = thresholdSetting();
	return true;
}

// --- receiving ----------------------------------------------------------------------------------------

VBool VSocket::ReadExactSock(char* buffer, VCard length, SOCKET)
{
	while (length > 0) {
		const auto socket = sock4 != INVALID_SOCKET ? sock4 : sock6;
		const int count = socket == INVALID_SOCKET ? 0 : recv(socket, buffer, int(length), 0);
		if (count > 0) {
			buffer += count;
			length -= VCard(count);
			continue;
		}
		if (count == 0) {
			vnclog.Print(4, VNCLOG_IN("VBool VSocket::ReadExactSock(char*, VCard, SOCKET)", "zero bytes read2\n"));
			return false;
		}
		if (WSAGetLastError() == WSAEWOULDBLOCK) {
			continue;
		}
		// a receive time-out included
		return false;
	}
	return true;
}

VBool VSocket::ReadExactIPV4(char* buffer, VCard length)
{
	while (length > 0) {
		const int count = recv(sockIPV4, buffer, int(length), 0);
		if (count > 0) {
			buffer += count;
			length -= VCard(count);
			continue;
		}
		if (count == 0) {
			vnclog.Print(4, VNCLOG_IN("VBool VSocket::ReadExactIPV4(char*, VCard)", "zero bytes read2\n"));
			return false;
		}
		if (WSAGetLastError() == WSAEWOULDBLOCK) {
			continue;
		}
		return false;
	}
	return true;
}

VBool VSocket::ReadExact(char* buffer, VCard length)
{
	if (dualStack()) {
		if (sock4 == INVALID_SOCKET && sock6 == INVALID_SOCKET) {
			return false;
		}
		return length == 0 || ReadExactSock(buffer, length, sock4 != INVALID_SOCKET ? sock4 : sock6);
	}
	if (sockIPV4 == INVALID_SOCKET) {
		return false;
	}
	return length == 0 || ReadExactIPV4(buffer, length);
}

// --- ending -------------------------------------------------------------------------------------------

VBool VSocket::Shutdown4()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::Shutdown4()", "shutdown socket\n"));
	shutdown(sock4, SD_BOTH);
	return true;
}

VBool VSocket::Shutdown6()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::Shutdown6()", "shutdown socket\n"));
	shutdown(sock6, SD_BOTH);
	return true;
}

VBool VSocket::ShutdownIPV4()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::ShutdownIPV4()", "shutdown socket\n"));
	shutdown(sockIPV4, SD_BOTH);
	return true;
}

VBool VSocket::Shutdown()
{
	if (dualStack()) {
		if (sock4 != INVALID_SOCKET) {
			Shutdown4();
		}
		if (sock6 != INVALID_SOCKET) {
			Shutdown6();
		}
		return true;
	}
	if (sockIPV4 != INVALID_SOCKET) {
		return ShutdownIPV4();
	}
	return true;
}

VBool VSocket::Close4()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::Close4()", "closing socket\n"));
	shutdown(sock4, SD_BOTH);
	closesocket(sock4);
	sock4 = INVALID_SOCKET;
	return true;
}

VBool VSocket::Close6()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::Close6()", "closing socket\n"));
	shutdown(sock6, SD_BOTH);
	closesocket(sock6);
	sock6 = INVALID_SOCKET;
	return true;
}

VBool VSocket::CloseIPV4()
{
	vnclog.Print(10, VNCLOG_IN("VBool VSocket::CloseIPV4()", "closing socket\n"));
	shutdown(sockIPV4, SD_BOTH);
	closesocket(sockIPV4);
	sockIPV4 = INVALID_SOCKET;
	return true;
}

VBool VSocket::Close()
{
	// whichever mode made them: a socket closes all it holds
	if (sock4 != INVALID_SOCKET) {
		Close4();
	}
	if (sock6 != INVALID_SOCKET) {
		Close6();
	}
	if (sockIPV4 != INVALID_SOCKET) {
		CloseIPV4();
	}
	return true;
}
