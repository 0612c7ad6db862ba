// Idle connections of strangers who never authenticate: from each of a number of source addresses of
// 127.0.0.0/8, a number of sockets to one server on the loopback interface, each one connecting again a
// pause after it was dropped. They run in a thread of their own beside the test's consoles. Bounded: a
// fixed number of sockets, the pause before each new connection, and a time after which it stops by itself.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <vector>

class ConnectionFlood : public QThread
{
public:
	static constexpr int DefaultReconnectPause = 250;
	static constexpr int DefaultTimeLimit = 120000;

	// Loopback only: the target and every source must be in 127.0.0.0/8.
	ConnectionFlood(quint16 port, const QList<QHostAddress>& sources, int socketsPerSource,
					int reconnectPause = DefaultReconnectPause, int timeLimit = DefaultTimeLimit) :
		m_port(port),
		m_sources(sources),
		m_socketsPerSource(socketsPerSource),
		m_reconnectPause(reconnectPause),
		m_timeLimit(timeLimit)
	{
	}

	~ConnectionFlood() override
	{
		quit();
		wait();
	}

	ConnectionFlood(const ConnectionFlood&) = delete;
	ConnectionFlood& operator=(const ConnectionFlood&) = delete;

	// count addresses from 127.X.Y.1 on, X and Y taken from the base
	static QList<QHostAddress> loopbackSources(int count, quint8 base = 77)
	{
		QList<QHostAddress> sources;
		for (int i = 0; i < count; ++i)
		{
			sources.append(QHostAddress((127u << 24) | (quint32(base) << 16) | (quint32(i / 250) << 8) | quint32(1 + i % 250)));
		}
		return sources;
	}

	bool isValid() const
	{
		if (m_sources.isEmpty() || m_socketsPerSource < 1)
		{
			return false;
		}
		for (const auto& source : m_sources)
		{
			if (source.isLoopback() == false || source.protocol() != QAbstractSocket::IPv4Protocol)
			{
				return false;
			}
		}
		return true;
	}

	int socketCount() const
	{
		return int(m_sources.size()) * m_socketsPerSource;
	}

	// how often a socket got connected, was greeted (received anything) and was dropped by the server
	int connections() const
	{
		return m_connections;
	}

	int greetings() const
	{
		return m_greetings;
	}

	int drops() const
	{
		return m_drops;
	}

protected:
	void run() override
	{
		if (isValid() == false)
		{
			return;
		}

		std::vector<std::unique_ptr<Stranger>> strangers;
		for (const auto& source : std::as_const(m_sources))
		{
			for (int i = 0; i < m_socketsPerSource; ++i)
			{
				strangers.push_back(std::make_unique<Stranger>(*this, source));
			}
		}

		// in this thread: the test's own thread may be blocked in a console's handshake
		QTimer timeLimit;
		timeLimit.setSingleShot(true);
		QObject::connect(&timeLimit, &QTimer::timeout, &timeLimit, [this]() { quit(); });
		timeLimit.start(m_timeLimit);
		exec();
	}

private:
	// One idle socket that comes back whenever it is dropped.
	class Stranger
	{
	public:
		Stranger(ConnectionFlood& flood, const QHostAddress& source) :
			m_flood(flood),
			m_source(source)
		{
			m_reconnectTimer.setSingleShot(true);
			QObject::connect(&m_reconnectTimer, &QTimer::timeout, &m_socket, [this]() { connectToServer(); });
			QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this]() {
				++m_flood.m_connections;
				m_greeted = false;
				// every end is a reset: the flood leaves no socket behind in TIME_WAIT
				const linger resetOnClose{1, 0};
				::setsockopt(int(m_socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof(resetOnClose));
			});
			QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this]() {
				m_socket.readAll();
				if (m_greeted == false)
				{
					m_greeted = true;
					++m_flood.m_greetings;
				}
			});
			QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this]() { dropped(); });
			QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this]() {
				if (m_socket.state() != QAbstractSocket::ConnectedState)
				{
					dropped();
				}
			});
			connectToServer();
		}

		~Stranger()
		{
			m_socket.disconnect();
			m_socket.abort();
		}

	private:
		void connectToServer()
		{
			m_socket.abort();
			if (m_socket.bind(m_source) == false)
			{
				m_reconnectTimer.start(m_flood.m_reconnectPause);
				return;
			}
			m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_flood.m_port);
		}

		void dropped()
		{
			if (m_reconnectTimer.isActive() == false)
			{
				++m_flood.m_drops;
				m_reconnectTimer.start(m_flood.m_reconnectPause);
			}
		}

		ConnectionFlood& m_flood;
		const QHostAddress m_source;
		QTcpSocket m_socket;
		QTimer m_reconnectTimer;
		bool m_greeted{false};
	};

	const quint16 m_port;
	const QList<QHostAddress> m_sources;
	const int m_socketsPerSource;
	const int m_reconnectPause;
	const int m_timeLimit;
	std::atomic_int m_connections{0};
	std::atomic_int m_greetings{0};
	std::atomic_int m_drops{0};

};
