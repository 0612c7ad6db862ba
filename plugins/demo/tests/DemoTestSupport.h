// Peers of the demo server tests: a scripted VNC server that the demo server reads from, and a scripted
// viewer that speaks the viewer's side of the handshake byte by byte.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <QImage>
#include <QSize>

#include "TestVncPattern.h"
#include "VariantArrayMessage.h"

namespace DemoTestSupport {

constexpr int Timeout = 10000;
constexpr quint16 ScreenWidth = 64;
constexpr quint16 ScreenHeight = 48;
constexpr auto DesktopName = "scripted";
constexpr int TokenAuthType = 5;
constexpr int KeyFileAuthType = 3;
constexpr char SecurityType = 40;

// Spins the event loop until the condition holds or the time is up.
template<typename Condition>
bool waitFor(Condition condition, int timeout = Timeout)
{
	QDeadlineTimer deadline(timeout);
	while (condition() == false)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	}
	return true;
}

// Whether the image is the test pattern of its size, as near as JPEG gets it: the demo server asks for
// JPEG quality levels, and the VNC server then sends every full-colour area as JPEG. Each channel may be
// off by the average tolerance on average over the picture; an update decoded off its bytes is far off.
inline bool showsTestPattern(const QImage& image, QSize size, double averageTolerance, QString* mismatch)
{
	if (image.size() != size)
	{
		*mismatch = QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
		return false;
	}
	qint64 error = 0;
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			const auto expected = TestVncPattern::pixel(x, y, image.width());
			const auto actual = image.pixel(x, y);
			error += qAbs(qRed(actual) - expected.red) + qAbs(qGreen(actual) - expected.green) +
					 qAbs(qBlue(actual) - expected.blue);
		}
	}
	const auto average = double(error) / (3.0 * image.width() * image.height());
	*mismatch = QStringLiteral("average error %1").arg(average);
	return average <= averageTolerance;
}

// Reads exactly count bytes, serving the event loop meanwhile; short on a time-out or a closed socket.
inline QByteArray readBytes(QTcpSocket& socket, qint64 count, int timeout = Timeout)
{
	waitFor([&]() {
		socket.waitForReadyRead(1);
		return socket.bytesAvailable() >= count || socket.state() != QAbstractSocket::ConnectedState;
	}, timeout);
	return socket.read(count);
}

inline bool waitForDisconnected(QTcpSocket& socket, int timeout = Timeout)
{
	return waitFor([&]() {
		socket.waitForReadyRead(1);
		socket.readAll();
		return socket.state() == QAbstractSocket::UnconnectedState;
	}, timeout);
}

inline QByteArray serverInitMessage(quint16 width = ScreenWidth, quint16 height = ScreenHeight)
{
	QByteArray message(24, 0);
	qToBigEndian<quint16>(width, message.data());
	qToBigEndian<quint16>(height, message.data() + 2);
	// 32 bits, depth 24, little-endian true colour, maxima 255, shifts 0, 8, 16
	const char format[] = {32, 24, 0, 1, 0, char(255), 0, char(255), 0, char(255), 0, 8, 16, 0, 0, 0};
	memcpy(message.data() + 4, format, sizeof(format));
	qToBigEndian<quint32>(quint32(strlen(DesktopName)), message.data() + 20);
	return message + QByteArray(DesktopName);
}

// One raw rectangle filled with one byte value.
inline QByteArray framebufferUpdate(quint16 x, quint16 y, quint16 width, quint16 height, char fill)
{
	QByteArray message(4 + 12, 0);
	qToBigEndian<quint16>(1, message.data() + 2);
	qToBigEndian<quint16>(x, message.data() + 4);
	qToBigEndian<quint16>(y, message.data() + 6);
	qToBigEndian<quint16>(width, message.data() + 8);
	qToBigEndian<quint16>(height, message.data() + 10);
	return message + QByteArray(qsizetype(width) * height * 4, fill);
}

inline QByteArray framebufferUpdateRequest(bool incremental, quint16 width = ScreenWidth, quint16 height = ScreenHeight)
{
	QByteArray message(10, 0);
	message[0] = 3;
	message[1] = incremental ? 1 : 0;
	qToBigEndian<quint16>(width, message.data() + 6);
	qToBigEndian<quint16>(height, message.data() + 8);
	return message;
}


// The VNC server the demo server connects to: no authentication, the fixed ServerInit above, then
// whatever the test sends; every byte the demo server sends after its ClientInit on its latest
// connection is kept.
class ScriptedVncServer : public QObject
{
public:
	bool listen(quint16 port = 0)
	{
		connect(&m_server, &QTcpServer::newConnection, this, [this]() {
			// a client that connects anew replaces the one before, as the demo server leaves it then
			auto* socket = m_server.nextPendingConnection();
			if (m_socket)
			{
				m_socket->disconnect(this);
				m_socket->abort();
				m_socket->deleteLater();
			}
			m_socket = socket;
			m_state = State::Version;
			m_received.clear();
			++m_connectionCount;
			connect(socket, &QTcpSocket::readyRead, this, &ScriptedVncServer::readClient);
			connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
			socket->write("RFB 003.008\n");
		});
		return m_server.listen(QHostAddress::LocalHost, port);
	}

	quint16 port() const
	{
		return m_server.serverPort();
	}

	bool isRunning() const
	{
		return m_socket && m_state == State::Running;
	}

	int connectionCount() const
	{
		return m_connectionCount;
	}

	const QByteArray& received() const
	{
		return m_received;
	}

	// the screen's size in the ServerInit of later connections
	void setScreenSize(quint16 width, quint16 height)
	{
		m_screenSize = {width, height};
	}

	void clearReceived()
	{
		m_received.clear();
	}

	void send(const QByteArray& data)
	{
		if (m_socket)
		{
			m_socket->write(data);
			m_socket->flush();
		}
	}

	void dropClient()
	{
		if (m_socket)
		{
			m_socket->disconnectFromHost();
			m_socket = nullptr;
		}
	}

private:
	enum class State {
		Version,
		SecurityType,
		ClientInit,
		Running
	};

	void readClient()
	{
		if (m_state == State::Version && m_socket->bytesAvailable() >= 12)
		{
			m_socket->read(12);
			// one security type: none
			m_socket->write(QByteArray("\x01\x01", 2));
			m_state = State::SecurityType;
		}
		if (m_state == State::SecurityType && m_socket->bytesAvailable() >= 1)
		{
			m_socket->read(1);
			m_socket->write(QByteArray(4, 0));
			m_state = State::ClientInit;
		}
		if (m_state == State::ClientInit && m_socket->bytesAvailable() >= 1)
		{
			m_socket->read(1);
			m_socket->write(serverInitMessage(m_screenSize.width(), m_screenSize.height()));
			m_state = State::Running;
		}
		if (m_state == State::Running)
		{
			m_received += m_socket->readAll();
		}
	}

	QTcpServer m_server;
	QPointer<QTcpSocket> m_socket;
	State m_state{State::Version};
	QByteArray m_received;
	int m_connectionCount{0};
	QSize m_screenSize{ScreenWidth, ScreenHeight};

};


// The viewer's side of the handshake, each step checked by the caller.
class ScriptedViewer
{
public:
	// From the source address when one is given (another address of 127.0.0.0/8 is another host).
	bool connectTo(quint16 port, const QHostAddress& source = {})
	{
		if (source.isNull() == false && m_socket.bind(source) == false)
		{
			return false;
		}
		m_socket.connectToHost(QHostAddress::LocalHost, port);
		return waitFor([this]() { return m_socket.state() == QAbstractSocket::ConnectedState; });
	}

	QTcpSocket& socket()
	{
		return m_socket;
	}

	// Version, security type, the offered authentication types; returns them.
	QList<int> negotiate()
	{
		if (readBytes(m_socket, 12) != QByteArrayLiteral("RFB 003.008\n"))
		{
			return {};
		}
		m_socket.write("RFB 003.008\n");
		if (readBytes(m_socket, 2) != QByteArray("\x01\x28", 2))
		{
			return {};
		}
		m_socket.write(&SecurityType, 1);

		const auto offer = receive();
		QList<int> types;
		for (int i = 0, count = offer.value(0).toInt(); i < count; ++i)
		{
			types.append(offer.value(i + 1).toInt());
		}
		return types;
	}

	// Chooses the type, waits for the acknowledge and sends the token.
	bool presentToken(const QByteArray& token, int authType = TokenAuthType)
	{
		VariantArrayMessage choice(&m_socket);
		choice.write(authType).write(QStringLiteral("viewer")).send();
		if (waitForMessage() == false)
		{
			return false;
		}
		VariantArrayMessage tokenMessage(&m_socket);
		tokenMessage.write(token).send();
		return true;
	}

	// The whole handshake up to and including the ServerInit; returns it.
	QByteArray authenticate(quint16 port, const QByteArray& token, const QHostAddress& source = {})
	{
		if (connectTo(port, source) == false || negotiate() != QList<int>{TokenAuthType} || presentToken(token) == false ||
			readBytes(m_socket, 4) != QByteArray(4, 0))
		{
			return {};
		}
		m_socket.write(QByteArray(1, 1));
		return readBytes(m_socket, serverInitMessage().size());
	}

private:
	bool waitForMessage()
	{
		VariantArrayMessage message(&m_socket);
		return waitFor([&]() {
			m_socket.waitForReadyRead(1);
			return message.isReadyForReceive() || m_socket.state() != QAbstractSocket::ConnectedState;
		}) && message.receive();
	}

	QVariantList receive()
	{
		VariantArrayMessage message(&m_socket);
		QVariantList values;
		if (waitFor([&]() {
				m_socket.waitForReadyRead(1);
				return message.isReadyForReceive() || m_socket.state() != QAbstractSocket::ConnectedState;
			}) && message.receive())
		{
			const auto count = message.read().toInt();
			values.append(count);
			for (int i = 0; i < count && i < 16; ++i)
			{
				values.append(message.read());
			}
		}
		return values;
	}

	QTcpSocket m_socket;

};

}
