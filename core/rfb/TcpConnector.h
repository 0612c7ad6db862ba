// Opens the TCP connection of a connection thread: the name look-up and the connect both give way to a stop request.
#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

#include "NativeSocket.h"

class TcpConnector
{
public:
	enum class Result {
		Connected,
		NameNotResolved,
		NotConnected,
		Stopped
	};

	// How often the waits look at the stop request when there is no wake-up descriptor.
	static constexpr int StopCheckInterval = 100;

	// The wake-up descriptor becomes readable whenever a stop may have been requested (the owner writes it
	// after setting its stop request; -1: none); the function tells whether one was.
	TcpConnector(NativeSocket::Descriptor wakeDescriptor, std::function<bool()> stopRequested);
	~TcpConnector();

	TcpConnector(const TcpConnector&) = delete;
	TcpConnector& operator=(const TcpConnector&) = delete;

	// Tries the host's addresses in turn, each for at most the time-out in milliseconds.
	Result connect(const QString& host, int port, int timeout);

	// The connected socket, non-blocking; the caller owns it then.
	NativeSocket::Descriptor takeSocket();

	// The numeric address tried last, empty when the name was not resolved.
	const QString& address() const
	{
		return m_address;
	}

private:
	enum class Wait {
		Ready,
		TimedOut,
		Stopped
	};

	struct Lookup;

	// Waits until the descriptor is ready, the time-out (milliseconds, -1: none) has passed or a
	// stop is requested.
	Wait waitFor(NativeSocket::Descriptor descriptor, NativeSocket::Readiness readiness, int timeout);

	Result resolve(const QString& host, QList<QHostAddress>* addresses);
	Result connectTo(const QHostAddress& address, int port, int timeout);

	const NativeSocket::Descriptor m_wakeDescriptor;
	const std::function<bool()> m_stopRequested;
	NativeSocket::Descriptor m_socket{NativeSocket::Invalid};
	QString m_address;

};
