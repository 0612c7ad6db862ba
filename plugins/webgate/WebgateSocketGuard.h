// Watches one HTTP client socket ahead of the HTTP engine: bounds header and body sizes and idle time, and counts pending answers.
#pragma once

#include <QObject>
#include <QTimer>

class QTcpSocket;

class WebgateSocketGuard : public QObject
{
	Q_OBJECT
public:
	static constexpr qint64 MaximumBodySize = 64 * 1024;
	static constexpr qint64 MaximumHeaderSize = 16 * 1024;
	// a client without a pending answer that sends nothing for this long is dropped
	static constexpr int IdleTimeout = 30000;
	// how long a refused client may go on sending before it is cut off
	static constexpr int DrainTimeout = 5000;

	// Becomes a child of the socket. The engine must connect to the socket after this.
	WebgateSocketGuard(QTcpSocket* socket, QObject* engine);

	static WebgateSocketGuard* of(QTcpSocket* socket);

	void beginResponse();
	void endResponse();

	bool isRefused() const
	{
		return m_refused;
	}

Q_SIGNALS:
	// before the engine reads the bytes that arrived
	void dataArriving(QTcpSocket* socket);

private:
	enum class State {
		Headers,
		Body
	};

	void inspectArrivingData();
	void rememberUnreadData();
	bool scan(const QByteArray& data);
	bool parseHeaders();
	void refuse(int status, const QByteArray& reason);
	void drain();
	void checkIdle();

	QTcpSocket* const m_socket;
	QObject* const m_engine;
	State m_state{State::Headers};
	QByteArray m_headers;
	qint64 m_remainingBody{0};
	// bytes left unread by the engine that were inspected already
	qint64 m_inspectedAhead{0};
	int m_pendingResponses{0};
	bool m_refused{false};
	QTimer m_idleTimer;

};
