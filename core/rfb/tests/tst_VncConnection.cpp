// The connection thread: host parsing, the states it reports against real peers, time-outs and stopping.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>

#include "ConnectionTestSupport.h"
#include "FramebufferScaler.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncEvent.h"

using namespace ConnectionTestSupport;

namespace {

constexpr int StateTimeout = 15000;
// far below the thread termination time-out: a stop must not need that bound
constexpr int StopTimeout = 5000;
constexpr int StandingScreenDuration = 2500;
// microseconds, far beyond the scripted server's read time-out
constexpr int LongMessageWait = 60000000;

enum class Target {
	ClosedPort,
	UnresolvableHost,
	VncServer
};

// A VNC server that speaks from the test's script on the test's thread, so that the test chooses
// each update and when it goes out.
class ScriptedVncServer
{
public:
	static constexpr int Width = 8;
	static constexpr int Height = 8;
	static constexpr int ReadTimeout = 15000;

	~ScriptedVncServer()
	{
		close();
	}

	bool listen()
	{
		return m_server.listen(QHostAddress::LocalHost, 0);
	}

	quint16 port() const
	{
		return m_server.serverPort();
	}

	// Accepts the connection and says nothing.
	bool acceptSilently()
	{
		if (m_server.waitForNewConnection(ReadTimeout) == false)
		{
			return false;
		}
		m_socket.reset(m_server.nextPendingConnection());
		return true;
	}

	// Accepts the connection, greets it without security and waits for its first update request; or,
	// given how much of its ServerInit to send, stalls inside that.
	bool accept(qsizetype serverInitBytes = -1)
	{
		if (acceptSilently() == false)
		{
			return false;
		}

		QByteArray serverInit(24, 0);
		qToBigEndian<quint16>(Width, serverInit.data());
		qToBigEndian<quint16>(Height, serverInit.data() + 2);
		// 32 bits per pixel, depth 24, little endian, true colour, 8 bits per channel at 16, 8 and 0
		const char pixelFormat[16] = {32, 24, 0, 1, 0, char(255), 0, char(255), 0, char(255), 16, 8, 0, 0, 0, 0};
		std::memcpy(serverInit.data() + 4, pixelFormat, sizeof(pixelFormat));
		const QByteArray name("scripted");
		qToBigEndian<quint32>(quint32(name.size()), serverInit.data() + 20);

		QByteArray data;
		const auto greeted = write("RFB 003.008\n") && read(12, data) && data == "RFB 003.008\n" &&
							 write(QByteArray("\x01\x01", 2)) && read(1, data) && data == "\x01" &&
							 write(QByteArray(4, 0)) && read(1, data);
		if (serverInitBytes >= 0)
		{
			return greeted && write((serverInit + name).left(serverInitBytes));
		}
		return greeted && write(serverInit + name) && waitForUpdateRequest();
	}

	// Sends one framebuffer update of the given rectangles, each a header and its raw pixels.
	bool sendUpdate(int rectangleCount, const QByteArray& rectangles)
	{
		QByteArray header(4, 0);
		qToBigEndian<quint16>(quint16(rectangleCount), header.data() + 2);
		return write(header + rectangles);
	}

	static QByteArray rawRectangle(int x, int y, int width, int height, QRgb colour = 0)
	{
		QByteArray rectangle(12, 0);
		qToBigEndian<quint16>(quint16(x), rectangle.data());
		qToBigEndian<quint16>(quint16(y), rectangle.data() + 2);
		qToBigEndian<quint16>(quint16(width), rectangle.data() + 4);
		qToBigEndian<quint16>(quint16(height), rectangle.data() + 6);
		for (int i = 0; i < width * height; ++i)
		{
			char pixel[4];
			qToLittleEndian<quint32>(colour & 0xffffff, pixel);
			rectangle.append(pixel, 4);
		}
		return rectangle;
	}

	// A Tight rectangle of one colour in JPEG, as servers send it at lossy qualities.
	static QByteArray tightJpegRectangle(int x, int y, int width, int height, QRgb colour)
	{
		constexpr int TightEncoding = 7;
		constexpr char JpegCompression = char(0x90);

		QImage image(width, height, QImage::Format_RGB32);
		image.fill(colour);
		QByteArray jpeg;
		QBuffer buffer(&jpeg);
		buffer.open(QBuffer::WriteOnly);
		image.save(&buffer, "JPG");

		auto rectangle = rawRectangle(x, y, 0, 0);
		qToBigEndian<quint16>(quint16(width), rectangle.data() + 4);
		qToBigEndian<quint16>(quint16(height), rectangle.data() + 6);
		qToBigEndian<qint32>(TightEncoding, rectangle.data() + 8);
		rectangle.append(JpegCompression);
		// the length in one to three bytes of seven bits, lowest first
		auto length = jpeg.size();
		do
		{
			const auto part = char(length & 0x7f);
			length >>= 7;
			rectangle.append(length > 0 ? char(part | 0x80) : part);
		}
		while (length > 0);
		return rectangle + jpeg;
	}

	static constexpr char SetEncodingsType = 2;
	static constexpr char FramebufferUpdateRequestType = 3;

	// Reads one client message: its type and what follows the type byte.
	bool readClientMessage(char& type, QByteArray& body)
	{
		QByteArray data;
		if (read(1, data) == false)
		{
			return false;
		}
		type = data.at(0);
		switch (type)
		{
		case 0: return read(19, body);
		case SetEncodingsType:
			if (read(3, body) == false || read(4 * qint64(qFromBigEndian<quint16>(body.constData() + 1)), data) == false)
			{
				return false;
			}
			body += data;
			return true;
		case FramebufferUpdateRequestType: return read(9, body);
		case 4: return read(7, body);
		case 5: return read(5, body);
		default: return false;
		}
	}

	// The size of a client message of fixed size, its type byte included.
	static qsizetype clientMessageSize(char type)
	{
		switch (type)
		{
		case 0: return 20;
		case FramebufferUpdateRequestType: return 10;
		case 4: return 8;
		case 5: return 6;
		default: return 1;
		}
	}

	// The encodings of a SetEncodings message's body.
	static QList<qint32> encodings(const QByteArray& body)
	{
		QList<qint32> result;
		for (int offset = 3; offset + 4 <= body.size(); offset += 4)
		{
			result.append(qFromBigEndian<qint32>(body.constData() + offset));
		}
		return result;
	}

	bool write(const QByteArray& data)
	{
		if (m_descriptor >= 0)
		{
			return ::send(m_descriptor, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
		}
		return m_socket->write(data) == data.size() && m_socket->waitForBytesWritten(ReadTimeout);
	}

	// Takes the connection over from the socket object, which would close it as a whole on the
	// client's end of sending: the script then writes to a connection the client only reads from.
	bool detach()
	{
		m_peerPort = m_socket->peerPort();
		m_descriptor = ::dup(int(m_socket->socketDescriptor()));
		m_socket->abort();
		return m_descriptor >= 0;
	}

	// Lets the detached connection take in little of what the client sends before the client has to wait.
	bool shrinkReceiveBuffer()
	{
		constexpr int ReceiveBufferSize = 64 * 1024;
		return ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferSize, sizeof(ReceiveBufferSize)) == 0;
	}

	// What the client sent to the detached connection that nobody has read yet.
	qint64 unreadFromClient() const
	{
		int bytes = 0;
		return ::ioctl(m_descriptor, FIONREAD, &bytes) == 0 ? bytes : -1;
	}

	// Whether the client reset the detached connection instead of just ending its sending; what it
	// sent before comes first and is dropped.
	bool wasReset() const
	{
		char buffer[4096];
		ssize_t received = 0;
		do
		{
			received = ::recv(m_descriptor, buffer, sizeof(buffer), MSG_DONTWAIT);
		}
		while (received > 0);
		return received < 0 && errno == ECONNRESET;
	}

	void close()
	{
		if (m_descriptor >= 0)
		{
			::close(m_descriptor);
			m_descriptor = -1;
		}
		if (m_socket)
		{
			m_socket->close();
		}
	}

	// Counts the update requests the client sends within the time; any other message it sends is
	// read past.
	int countUpdateRequests(int duration)
	{
		QByteArray received;
		const QDeadlineTimer deadline(duration);
		while (deadline.hasExpired() == false)
		{
			m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
			received += m_socket->readAll();
		}

		int requests = 0;
		for (qsizetype offset = 0; offset < received.size();)
		{
			const auto type = received.at(offset);
			if (type == SetEncodingsType && offset + 4 <= received.size())
			{
				offset += 4 + 4 * qsizetype(qFromBigEndian<quint16>(received.constData() + offset + 2));
				continue;
			}
			requests += type == FramebufferUpdateRequestType ? 1 : 0;
			offset += clientMessageSize(type);
		}
		return requests;
	}

	// Waits until the client has read everything sent to it, which a partly sent message leaves it
	// waiting inside for the rest.
	bool waitUntilClientRead() const
	{
		return QTest::qWaitFor([this]() { return clientReceiveQueue() == 0; }, ReadTimeout);
	}

private:
	// bytes waiting in the client's receive queue, -1 when its socket is not found
	qint64 clientReceiveQueue() const
	{
		QFile table(QStringLiteral("/proc/net/tcp"));
		if (table.open(QFile::ReadOnly) == false)
		{
			return -1;
		}
		const auto peerPort = m_descriptor >= 0 ? m_peerPort : m_socket->peerPort();
		const auto local = QStringLiteral("0100007F:%1").arg(peerPort, 4, 16, QLatin1Char('0')).toUpper();
		const auto remote = QStringLiteral("0100007F:%1").arg(m_server.serverPort(), 4, 16, QLatin1Char('0')).toUpper();
		const auto lines = table.readAll().split('\n');
		for (const auto& line : lines)
		{
			const auto fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
			// sl local remote state tx_queue:rx_queue ...
			if (fields.size() > 4 && fields[1] == local && fields[2] == remote)
			{
				return fields[4].section(QLatin1Char(':'), 1).toLongLong(nullptr, 16);
			}
		}
		return -1;
	}

	bool read(qint64 size, QByteArray& data)
	{
		while (m_socket->bytesAvailable() < size)
		{
			if (m_socket->waitForReadyRead(ReadTimeout) == false)
			{
				return false;
			}
		}
		data = m_socket->read(size);
		return true;
	}

	// Reads the client's messages up to its first framebuffer update request.
	bool waitForUpdateRequest()
	{
		char type = 0;
		QByteArray body;
		while (readClientMessage(type, body))
		{
			if (type == FramebufferUpdateRequestType)
			{
				return true;
			}
		}
		return false;
	}

	QTcpServer m_server;
	std::unique_ptr<QTcpSocket> m_socket;
	int m_descriptor{-1};
	quint16 m_peerPort{0};

};

// A connection to the scripted server that does not ping the host first; not started yet.
VncConnection* newConnectionTo(const ScriptedVncServer& server)
{
	auto* connection = new VncConnection;
	connection->setHost(QStringLiteral("127.0.0.1"));
	connection->setPort(server.port());
	connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);
	return connection;
}

// Starts the connection and lets the scripted server take it through to Connected.
bool startConnected(VncConnection* connection, ScriptedVncServer& server)
{
	connection->start();
	return server.accept() &&
		   QTest::qWaitFor([connection]() { return connection->state() == VncConnection::State::Connected; }, StateTimeout);
}

// An event whose writing takes until the test lets it finish.
class HeldEvent : public VncEvent
{
public:
	HeldEvent(QSemaphore& writing, QSemaphore& written) :
		m_writing(writing),
		m_written(written)
	{
	}

	void fire(rfbClient* client) override
	{
		Q_UNUSED(client)
		m_writing.release();
		m_written.tryAcquire(1, ScriptedVncServer::ReadTimeout);
	}

private:
	QSemaphore& m_writing;
	QSemaphore& m_written;

};

// the JPEG handles of Tight decoders destroyed so far
std::atomic<int>& destroyedJpegHandles()
{
	static std::atomic<int> count{0};
	return count;
}

// A listening socket whose queue of accepted connections is full: the system drops the SYNs of further
// connections, whose connect then goes unanswered.
class FullListener
{
public:
	FullListener()
	{
		m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
			::listen(m_listener, 0) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
		{
			return;
		}
		m_port = ntohs(address.sin_port);

		// a backlog of 0 takes one connection
		m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
		{
			m_port = 0;
		}
	}

	~FullListener()
	{
		for (const auto descriptor : {m_filler, m_listener})
		{
			if (descriptor >= 0)
			{
				::close(descriptor);
			}
		}
	}

	quint16 port() const
	{
		return m_port;
	}

	// Whether a connect to the port waits for an answer to its SYN.
	bool hasPendingConnect() const
	{
		QFile table(QStringLiteral("/proc/net/tcp"));
		if (table.open(QFile::ReadOnly) == false)
		{
			return false;
		}
		const auto remote = QStringLiteral("0100007F:%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper();
		const auto lines = table.readAll().split('\n');
		for (const auto& line : lines)
		{
			// sl local remote state ...; state 02 is SYN_SENT
			const auto fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
			if (fields.size() > 3 && fields[2] == remote && fields[3] == QLatin1String("02"))
			{
				return true;
			}
		}
		return false;
	}

private:
	int m_listener{-1};
	int m_filler{-1};
	quint16 m_port{0};

};

// Where the peer of a connection hangs when it is stopped.
enum class Hang {
	Connect,
	Greeting,
	ServerInit,
	Update,
	Sending
};

enum class Setting {
	RemoteCursor,
	Quality,
	ScaledSize,
	HostAndPort
};

}

// Counts each destroyed handle and hands it on to the client library's own function.
extern "C" int tjDestroy(void* handle)
{
	using Destroy = int (*)(void*);
	static const auto next = reinterpret_cast<Destroy>(::dlsym(RTLD_NEXT, "tjDestroy"));
	++destroyedJpegHandles();
	return next ? next(handle) : -1;
}

Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Hang)
Q_DECLARE_METATYPE(Setting)


class tst_VncConnection : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_vncServer.start());
	}

	void hostParsing_data()
	{
		QTest::addColumn<int>("initialPort");
		QTest::addColumn<QString>("hostText");
		QTest::addColumn<bool>("valid");
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("port");

		QTest::newRow("plain name") << -1 << "pc01" << true << "pc01" << -1;
		QTest::newRow("name with port") << -1 << "pc01:5900" << true << "pc01" << 5900;
		QTest::newRow("port in text wins over earlier port") << 1234 << "pc01:5900" << true << "pc01" << 5900;
		QTest::newRow("name without port keeps earlier port") << 1234 << "pc01" << true << "pc01" << 1234;
		QTest::newRow("IPv4 with port") << -1 << "10.1.2.3:11102" << true << "10.1.2.3" << 11102;
		QTest::newRow("bare IPv6") << -1 << "::1" << true << "::1" << -1;
		QTest::newRow("bare IPv6 with short suffix stays whole") << 7 << "fe80::1:123" << true << "fe80::1:123" << 7;
		QTest::newRow("IPv6 with five-digit port") << -1 << "fe80::1:12345" << true << "fe80::1" << 12345;
		QTest::newRow("bracketed IPv6 with port") << -1 << "[::1]:5901" << true << "::1" << 5901;
		QTest::newRow("bracketed full IPv6 with port") << -1 << "[2001:db8::7]:80" << true << "2001:db8::7" << 80;
		QTest::newRow("mapped IPv4") << 42 << "::ffff:10.0.0.5" << true << "10.0.0.5" << 42;
		QTest::newRow("mapped IPv4 upper case") << -1 << "::FFFF:10.0.0.5" << true << "10.0.0.5" << -1;
		QTest::newRow("mapped IPv4 with port") << -1 << "::ffff:10.0.0.5:5900" << true << "10.0.0.5" << 5900;
		QTest::newRow("bracketed mapped IPv4 with port") << -1 << "[::ffff:10.0.0.5]:5902" << true << "10.0.0.5" << 5902;

		// rejected texts leave no host to connect to, and the earlier port
		QTest::newRow("port 0") << 11105 << "pc01:0" << false << "" << 11105;
		QTest::newRow("port 99999") << 11105 << "pc01:99999" << false << "" << 11105;
		QTest::newRow("IPv6 with port 99999") << -1 << "fe80::1:99999" << false << "" << -1;
		QTest::newRow("colon without port") << -1 << "pc01:" << false << "" << -1;
		QTest::newRow("unclosed bracket") << 42 << "[::1" << false << "" << 42;
		QTest::newRow("mapped IPv4 with letters for dots") << -1 << "::ffff:10x0x0x5" << false << "" << -1;
		QTest::newRow("mapped IPv4 with letters and port") << -1 << "::ffff:10x0x0x5:5900" << false << "" << -1;
		QTest::newRow("empty") << -1 << "" << false << "" << -1;
	}

	void hostParsing()
	{
		QFETCH(int, initialPort);
		QFETCH(QString, hostText);
		QFETCH(bool, valid);
		QFETCH(QString, host);
		QFETCH(int, port);

		VncConnection connection;
		connection.setPort(initialPort);
		if (valid == false)
		{
			QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("invalid host address \"%1\"").arg(hostText)));
		}
		QCOMPARE(connection.setHost(hostText), valid);

		QCOMPARE(connection.host(), host);
		QCOMPARE(connection.port(), port);

		// negative ports are ignored; without any port the configured server port is used
		connection.setPort(-5);
		QCOMPARE(connection.port(), port);
		QCOMPARE(connection.effectivePort(), port >= 0 ? port : TalvoCore::config().talvoServerPort());
	}

	void reportedStates_data()
	{
		QTest::addColumn<Target>("target");
		QTest::addColumn<bool>("authenticated");
		QTest::addColumn<bool>("noHostPing");
		QTest::addColumn<VncConnection::State>("expectedState");

		QTest::newRow("closed port, host answers ping") << Target::ClosedPort << true << false
														<< VncConnection::State::ServerNotRunning;
		QTest::newRow("closed port without ping") << Target::ClosedPort << true << true
												  << VncConnection::State::HostOffline;
		QTest::newRow("unresolvable host name") << Target::UnresolvableHost << true << false
												<< VncConnection::State::HostNameResolutionFailed;
		QTest::newRow("server without security type 40") << Target::VncServer << true << false
														 << VncConnection::State::ServerNotRunning;
		QTest::newRow("plain connection to a VNC server") << Target::VncServer << false << false
														  << VncConnection::State::Connected;
	}

	void reportedStates()
	{
		QFETCH(Target, target);
		QFETCH(bool, authenticated);
		QFETCH(bool, noHostPing);
		QFETCH(VncConnection::State, expectedState);

		TalvoConnection* talvoConnection = authenticated ? new TalvoConnection : nullptr;
		auto* connection = authenticated ? talvoConnection->vncConnection() : new VncConnection;
		QSignalSpy destroyed(connection, &QObject::destroyed);

		// recorded on the connection thread, so that no state is read after it has moved on
		QMutex statesMutex;
		QList<VncConnection::State> states;
		connect(connection, &VncConnection::stateChanged, connection, [&]() {
			QMutexLocker locker(&statesMutex);
			states.append(connection->state());
		}, Qt::DirectConnection);
		const auto recordedStates = [&]() {
			QMutexLocker locker(&statesMutex);
			return states;
		};

		QImage cursorShape;
		connect(connection, &VncConnection::cursorShapeUpdated, this, [&cursorShape](const QImage& shape) {
			cursorShape = shape;
		});

		switch (target)
		{
		case Target::ClosedPort:
			connection->setHost(QStringLiteral("127.0.0.1"));
			connection->setPort(freeLoopbackPort());
			break;
		case Target::UnresolvableHost:
			connection->setHost(QStringLiteral("no-such-host.invalid"));
			break;
		case Target::VncServer:
			connection->setHost(QStringLiteral("127.0.0.1"));
			connection->setPort(m_vncServer.port());
			break;
		}

		connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, noHostPing);
		// without cursor shapes the server paints its cursor into the picture
		connection->setUseRemoteCursor(true);
		connection->start();

		QTRY_COMPARE_WITH_TIMEOUT(connection->state(), expectedState, StateTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(recordedStates().contains(expectedState), StateTimeout);
		QCOMPARE(recordedStates().value(0), VncConnection::State::Connecting);

		if (expectedState == VncConnection::State::Connected)
		{
			QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(connection->image()), StateTimeout);
			// the server's cursor arrives as a shape with its transparent pixels masked out
			QTRY_VERIFY_WITH_TIMEOUT(cursorShape.isNull() == false, StateTimeout);
			QVERIFY(cursorShape.hasAlphaChannel());
		}

		if (talvoConnection != nullptr)
		{
			talvoConnection->stopAndDeleteLater();
		}
		else
		{
			connection->stopAndDeleteLater();
		}
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// The library reads a time-out of 0 as "none": a silent server would hold the thread for ever.
	void shortTimeoutsStillTimeOut()
	{
		QTcpServer silentServer;
		QVERIFY(silentServer.listen(QHostAddress::LocalHost, 0));

		auto& config = TalvoCore::config();
		config.setUseCustomVncConnectionSettings(true);
		config.setVncConnectionConnectTimeout(200);
		config.setVncConnectionReadTimeout(200);
		auto* connection = new VncConnection;
		config.setUseCustomVncConnectionSettings(false);

		QSignalSpy destroyed(connection, &QObject::destroyed);
		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(silentServer.serverPort());
		connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);
		connection->start();

		QTRY_COMPARE_WITH_TIMEOUT(connection->state(), VncConnection::State::HostOffline, StateTimeout);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void stopEndsThreadPromptly_data()
	{
		QTest::addColumn<bool>("deleteDirectly");

		QTest::newRow("stop and delete later") << false;
		QTest::newRow("deleted while running") << true;
	}

	void stopEndsThreadPromptly()
	{
		QFETCH(bool, deleteDirectly);

		auto* connection = new VncConnection;
		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(m_vncServer.port());
		connection->start();
		QTRY_VERIFY_WITH_TIMEOUT(connection->hasValidFramebuffer(), StateTimeout);

		const auto time = timeToEnd(connection, deleteDirectly, StopTimeout);
		QVERIFY2(time >= 0 && time < StopTimeout, qPrintable(QString::number(time)));
	}

	// Every step that waits for the peer ends on a stop, long before the library's own time-outs; the
	// thread is never ended forcibly, which could leave a lock held or the heap half changed.
	void stopWhilePeerHangs_data()
	{
		QTest::addColumn<Hang>("hang");
		QTest::addColumn<bool>("deleteDirectly");

		QTest::newRow("connect that gets no answer") << Hang::Connect << true;
		QTest::newRow("connect that gets no answer, stop and delete later") << Hang::Connect << false;
		QTest::newRow("server that accepts and never answers") << Hang::Greeting << true;
		QTest::newRow("server that accepts and never answers, stop and delete later") << Hang::Greeting << false;
		QTest::newRow("server that stalls inside its ServerInit") << Hang::ServerInit << true;
		QTest::newRow("server that stalls inside an update") << Hang::Update << true;
		QTest::newRow("server that stops reading while a clipboard text goes out") << Hang::Sending << true;
	}

	void stopWhilePeerHangs()
	{
		QFETCH(Hang, hang);
		QFETCH(bool, deleteDirectly);

		// far beyond the stop's bound: only the stop can end the waits
		constexpr int LibraryTimeout = 120000;
		// more than the sending socket and the receiving one hold together
		constexpr int ClipboardTextSize = 16 * 1024 * 1024;
		constexpr int WritingTextBytes = 32 * 1024;

		auto& config = TalvoCore::config();
		const auto restore = qScopeGuard([&config]() {
			config.setUseCustomVncConnectionSettings(false);
			config.setVncConnectionConnectTimeout(VncConnectionConfiguration::DefaultConnectTimeout);
			config.setVncConnectionReadTimeout(VncConnectionConfiguration::DefaultReadTimeout);
			config.setVncConnectionThreadTerminationTimeout(VncConnectionConfiguration::DefaultThreadTerminationTimeout);
		});
		config.setUseCustomVncConnectionSettings(true);
		config.setVncConnectionConnectTimeout(LibraryTimeout);
		config.setVncConnectionReadTimeout(LibraryTimeout);
		config.setVncConnectionThreadTerminationTimeout(LibraryTimeout);
		ScriptedVncServer server;
		QVERIFY(server.listen());
		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		const auto stopOnFailure = qScopeGuard([&]() {
			if (destroyed.isEmpty())
			{
				connection->stopAndDeleteLater();
				destroyed.wait(StopTimeout);
			}
		});

		FullListener fullListener;
		switch (hang)
		{
		case Hang::Connect:
			QVERIFY(fullListener.port() > 0);
			connection->setPort(fullListener.port());
			connection->start();
			QTRY_VERIFY_WITH_TIMEOUT(fullListener.hasPendingConnect(), StateTimeout);
			break;
		case Hang::Greeting:
			connection->start();
			QVERIFY(server.acceptSilently());
			break;
		case Hang::ServerInit:
			connection->start();
			QVERIFY(server.accept(10));
			QVERIFY(server.waitUntilClientRead());
			break;
		case Hang::Update:
			QVERIFY(startConnected(connection, server));
			QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, ScriptedVncServer::Width,
																		  ScriptedVncServer::Height).left(20)));
			QVERIFY(server.waitUntilClientRead());
			break;
		case Hang::Sending:
			QVERIFY(startConnected(connection, server));
			QVERIFY(server.detach());
			QVERIFY(server.shrinkReceiveBuffer());
			connection->clientCut(QString(ClipboardTextSize, QLatin1Char('x')));
			QTRY_VERIFY_WITH_TIMEOUT(server.unreadFromClient() >= WritingTextBytes, StateTimeout);
			QCOMPARE(connection->isEventQueueEmpty(), false);
			break;
		}

		const auto time = timeToEnd(connection, deleteDirectly, StopTimeout);
		QVERIFY2(time >= 0 && time < StopTimeout, qPrintable(QString::number(time)));
	}

	// Changes made on this thread over and over while the connection thread connects still reach
	// it; run under the thread sanitizer this shows that none of them races with that thread.
	void settingsChangedWhileConnecting_data()
	{
		QTest::addColumn<Setting>("setting");

		QTest::newRow("remote cursor") << Setting::RemoteCursor;
		QTest::newRow("quality") << Setting::Quality;
		QTest::newRow("scaled size") << Setting::ScaledSize;
		QTest::newRow("host and port") << Setting::HostAndPort;
	}

	void settingsChangedWhileConnecting()
	{
		QFETCH(Setting, setting);

		auto* connection = new VncConnection;
		QSignalSpy destroyed(connection, &QObject::destroyed);
		// a failed check must not leave the thread running into the next rows
		const auto stopOnFailure = qScopeGuard([&]() {
			if (destroyed.isEmpty())
			{
				connection->stopAndDeleteLater();
				destroyed.wait(StopTimeout);
			}
		});
		const auto hostText = QStringLiteral("127.0.0.1:%1").arg(m_vncServer.port());
		connection->setHost(hostText);

		QImage cursorShape;
		connect(connection, &VncConnection::cursorShapeUpdated, this, [&cursorShape](const QImage& shape) {
			cursorShape = shape;
		});

		// without cursor shapes the server paints its cursor into the picture
		connection->setUseRemoteCursor(setting != Setting::RemoteCursor);
		connection->start();

		QElapsedTimer timer;
		timer.start();
		for (int round = 0; connection->hasValidFramebuffer() == false && timer.elapsed() < StateTimeout; ++round)
		{
			const bool odd = round % 2 != 0;
			switch (setting)
			{
			case Setting::RemoteCursor:
				// never on yet: a cursor shape later shows that the final change arrived
				connection->setUseRemoteCursor(false);
				break;
			case Setting::Quality:
				// lower and lower, then the lowest again and again: better ones would each ask for a
				// whole new picture
				connection->setQuality(VncConnection::Quality(qMin(round, int(VncConnection::Quality::Lowest))));
				break;
			case Setting::ScaledSize:
				connection->setScaledSize(odd ? QSize(32, 24) : QSize(64, 48));
				break;
			case Setting::HostAndPort:
				connection->setHost(hostText);
				break;
			}
			QCoreApplication::processEvents();
		}
		QVERIFY(connection->hasValidFramebuffer());

		switch (setting)
		{
		case Setting::RemoteCursor:
			QVERIFY(cursorShape.isNull());
			connection->setUseRemoteCursor(true);
			QTRY_VERIFY_WITH_TIMEOUT(cursorShape.isNull() == false, StateTimeout);
			break;
		case Setting::Quality:
			// lossless again: every pixel is the server's
			connection->setQuality(VncConnection::Quality::Highest);
			QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(connection->image()), StateTimeout);
			break;
		case Setting::ScaledSize:
			connection->setScaledSize(QSize(80, 60));
			QTRY_COMPARE_WITH_TIMEOUT(connection->scaledFramebuffer().size(), QSize(80, 60), StateTimeout);
			break;
		case Setting::HostAndPort:
			QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(connection->image()), StateTimeout);
			QCOMPARE(connection->state(), VncConnection::State::Connected);
			break;
		}

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void eventsOnlyWhileConnected()
	{
		VncConnection connection;
		connection.keyEvent(0x41, true);
		connection.clientCut(QStringLiteral("text"));
		QVERIFY(connection.isEventQueueEmpty());
		QVERIFY(connection.scaledFramebuffer().isNull());
		QVERIFY(connection.image().isNull());
	}

	void scaledFramebufferFollowsScaledSize_data()
	{
		QTest::addColumn<QSize>("scaledSize");
		QTest::addColumn<bool>("copyPresentedImage");

		QTest::newRow("thumbnail, shared image") << QSize(64, 48) << false;
		QTest::newRow("thumbnail, copied image") << QSize(100, 20) << true;
		QTest::newRow("empty size gives no thumbnail") << QSize(0, 0) << false;
	}

	void scaledFramebufferFollowsScaledSize()
	{
		QFETCH(QSize, scaledSize);
		QFETCH(bool, copyPresentedImage);

		auto* connection = new VncConnection;
		QSignalSpy destroyed(connection, &QObject::destroyed);
		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(m_vncServer.port());
		connection->setScaledSize(scaledSize);
		connection->setControlFlag(VncConnection::ControlFlag::CopyPresentedImage, copyPresentedImage);
		connection->setUseRemoteCursor(true);
		connection->start();
		QTRY_VERIFY_WITH_TIMEOUT(showsTestPattern(connection->image()), StateTimeout);

		const auto scaled = connection->scaledFramebuffer();
		if (scaledSize.isEmpty())
		{
			QVERIFY(scaled.isNull());
		}
		else
		{
			QCOMPARE(scaled.size(), scaledSize);
		}

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// Servers answer new encodings with updates of pseudo-rectangles, and a rectangle may have no
	// area at all: the framebuffer shows a screen only once pixels have been painted into it.
	void framebufferValidOnlyOncePainted_data()
	{
		QTest::addColumn<int>("rectangleCount");
		QTest::addColumn<QByteArray>("rectangles");

		QTest::newRow("no rectangles") << 0 << QByteArray();
		QTest::newRow("rectangle without area") << 1 << ScriptedVncServer::rawRectangle(0, 0, 0, 0);
		QTest::newRow("rectangle without width") << 1 << ScriptedVncServer::rawRectangle(4, 0, 0, 8);
		QTest::newRow("rectangle without height") << 1 << ScriptedVncServer::rawRectangle(0, 4, 8, 0);
		QTest::newRow("two rectangles without area")
			<< 2 << ScriptedVncServer::rawRectangle(0, 0, 0, 0) + ScriptedVncServer::rawRectangle(4, 4, 0, 0);
	}

	void framebufferValidOnlyOncePainted()
	{
		QFETCH(int, rectangleCount);
		QFETCH(QByteArray, rectangles);

		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		int completedUpdates = 0;
		// queued to this thread, where the state is read after the update is done with
		connect(connection, &VncConnection::framebufferUpdateComplete, this, [&completedUpdates]() { ++completedUpdates; });
		connection->start();

		QVERIFY(server.accept());
		QCOMPARE(connection->hasValidFramebuffer(), false);

		QVERIFY(server.sendUpdate(rectangleCount, rectangles));
		QTRY_COMPARE_WITH_TIMEOUT(completedUpdates, 1, StateTimeout);
		QCOMPARE(connection->hasValidFramebuffer(), false);

		const auto colour = qRgb(0x33, 0x66, 0x99);
		QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, ScriptedVncServer::Width,
																	 ScriptedVncServer::Height, colour)));
		QTRY_COMPARE_WITH_TIMEOUT(completedUpdates, 2, StateTimeout);
		QVERIFY(connection->hasValidFramebuffer());
		QCOMPARE(connection->image().pixel(ScriptedVncServer::Width / 2, ScriptedVncServer::Height / 2) & 0xffffff,
				 colour & 0xffffff);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void thumbnailFollowsChangedRectangles_data()
	{
		QTest::addColumn<QList<QRect>>("updates");
		QTest::addColumn<bool>("askedBetween");

		QTest::newRow("one pixel") << QList<QRect>{QRect(5, 3, 1, 1)} << true;
		QTest::newRow("a band across") << QList<QRect>{QRect(0, 2, 8, 3)} << true;
		QTest::newRow("across thumbnail pixels") << QList<QRect>{QRect(2, 0, 2, 8)} << true;
		QTest::newRow("the last column") << QList<QRect>{QRect(7, 0, 1, 8)} << true;
		QTest::newRow("two updates before the thumbnail is asked")
			<< QList<QRect>{QRect(0, 0, 2, 2), QRect(6, 5, 2, 3)} << false;
		QTest::newRow("updates in turn") << QList<QRect>{QRect(1, 1, 3, 3), QRect(4, 4, 4, 4), QRect(0, 7, 8, 1)} << true;
	}

	// only the changed part of the thumbnail is scaled again: it must still be the whole screen's
	void thumbnailFollowsChangedRectangles()
	{
		QFETCH(QList<QRect>, updates);
		QFETCH(bool, askedBetween);

		// not a whole fraction of the screen, so that thumbnail pixels cover uneven spans
		const QSize thumbnailSize(3, 3);
		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		int completedUpdates = 0;
		connect(connection, &VncConnection::framebufferUpdateComplete, this, [&completedUpdates]() { ++completedUpdates; });
		connection->setScaledSize(thumbnailSize);
		connection->start();
		QVERIFY(server.accept());

		QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, ScriptedVncServer::Width,
																	 ScriptedVncServer::Height, qRgb(0x10, 0x80, 0xf0))));
		QTRY_COMPARE_WITH_TIMEOUT(completedUpdates, 1, StateTimeout);
		QCOMPARE(connection->scaledFramebuffer(), FramebufferScaler::scaled(connection->image(), thumbnailSize));

		int colour = 0;
		for (const auto& rect : std::as_const(updates))
		{
			colour += 0x40;
			QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(rect.x(), rect.y(), rect.width(), rect.height(),
																		 qRgb(colour, 0xff - colour, colour / 2))));
			QTRY_COMPARE_WITH_TIMEOUT(completedUpdates, 2 + int(&rect - updates.constData()), StateTimeout);
			if (askedBetween)
			{
				QCOMPARE(connection->scaledFramebuffer(), FramebufferScaler::scaled(connection->image(), thumbnailSize));
			}
		}
		QCOMPARE(connection->scaledFramebuffer(), FramebufferScaler::scaled(connection->image(), thumbnailSize));

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// the library makes a JPEG decoder at the first Tight JPEG rectangle and would leave it behind
	void jpegDecoderGoesWithTheConnection()
	{
		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		int completedUpdates = 0;
		connect(connection, &VncConnection::framebufferUpdateComplete, this, [&completedUpdates]() { ++completedUpdates; });
		connection->start();
		QVERIFY(server.accept());

		const auto colour = qRgb(0x20, 0xa0, 0x40);
		QVERIFY(server.sendUpdate(1, ScriptedVncServer::tightJpegRectangle(0, 0, ScriptedVncServer::Width,
																		   ScriptedVncServer::Height, colour)));
		QTRY_COMPARE_WITH_TIMEOUT(completedUpdates, 1, StateTimeout);
		QVERIFY(connection->hasValidFramebuffer());
		// JPEG keeps a flat colour close
		const auto pixel = connection->image().pixel(ScriptedVncServer::Width / 2, ScriptedVncServer::Height / 2);
		QVERIFY(qAbs(qGreen(pixel) - qGreen(colour)) < 16);

		const auto before = destroyedJpegHandles().load();
		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
		QCOMPARE(destroyedJpegHandles().load() - before, 1);
	}

	// The library sends no encodings after a size change, only after the first framebuffer: a better
	// quality asked for meanwhile must still reach the server, else the picture stays lossy.
	void qualityChangedDuringSizeChange()
	{
		constexpr qint32 TightEncoding = 7;
		constexpr qint32 NewFramebufferSizeEncoding = -223;

		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		connection->setQuality(VncConnection::Quality::Medium);
		QVERIFY(startConnected(connection, server));

		// the size change in two parts, so that the connection thread waits inside it
		auto resize = ScriptedVncServer::rawRectangle(0, 0, ScriptedVncServer::Width * 2, ScriptedVncServer::Height * 2);
		qToBigEndian<qint32>(NewFramebufferSizeEncoding, resize.data() + 8);
		QByteArray update(4, 0);
		qToBigEndian<quint16>(1, update.data() + 2);
		update += resize;
		constexpr int FirstPart = 8;
		QVERIFY(server.write(update.left(FirstPart)));
		QVERIFY(server.waitUntilClientRead());

		connection->setQuality(VncConnection::Quality::Highest);
		QVERIFY(server.write(update.mid(FirstPart)));
		QTRY_COMPARE_WITH_TIMEOUT(connection->image().size(), QSize(ScriptedVncServer::Width * 2, ScriptedVncServer::Height * 2),
								  StateTimeout);

		// the lossless encodings arrive, and a whole new picture is asked for after them
		bool lossless = false;
		bool fullRequestAfterwards = false;
		char type = 0;
		QByteArray body;
		const QDeadlineTimer deadline(StateTimeout);
		while (fullRequestAfterwards == false && deadline.hasExpired() == false && server.readClientMessage(type, body))
		{
			if (type == ScriptedVncServer::SetEncodingsType)
			{
				lossless = ScriptedVncServer::encodings(body).contains(TightEncoding) == false;
			}
			else if (type == ScriptedVncServer::FramebufferUpdateRequestType && lossless && body.at(0) == 0)
			{
				fullRequestAfterwards = true;
			}
		}
		QVERIFY(lossless);
		QVERIFY(fullRequestAfterwards);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void eventCountsAsQueuedUntilWrittenOut()
	{
		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		QVERIFY(startConnected(connection, server));

		QSemaphore writing;
		QSemaphore written;
		connection->enqueueEvent(new HeldEvent(writing, written));
		QVERIFY(writing.tryAcquire(1, StateTimeout));
		// a caller that closed the connection now would cut the event off
		QCOMPARE(connection->isEventQueueEmpty(), false);

		written.release();
		QTRY_VERIFY_WITH_TIMEOUT(connection->isEventQueueEmpty(), StateTimeout);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// After finishSending the client only reads until the server closes: an update that makes the library
	// answer with a request it can no longer write must not end the connection. Closing with the
	// server's later data unread would reset it, and the server's system would drop on that reset
	// the client's last messages that its program has not read yet.
	void finishedSendingReadsUntilServerCloses()
	{
		ScriptedVncServer server;
		QVERIFY(server.listen());

		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		QVERIFY(startConnected(connection, server));

		QVERIFY(server.detach());
		connection->finishSending();

		// the library answers this update with an incremental request
		QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, 1, 1)));
		QVERIFY(server.waitUntilClientRead());
		// a client that closed its socket meanwhile answers this one with a reset
		QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, 1, 1)));
		QVERIFY(server.waitUntilClientRead());
		QCOMPARE(server.wasReset(), false);
		QCOMPARE(connection->state(), VncConnection::State::Connected);

		server.close();
		QTRY_VERIFY_WITH_TIMEOUT(connection->state() != VncConnection::State::Connected, StateTimeout);

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	void incrementalUpdateTimeout_data()
	{
		QTest::addColumn<int>("interval");
		QTest::addColumn<bool>("valid");
		QTest::addColumn<int>("unanswered");
		QTest::addColumn<int>("timeout");

		// the server lets through one incremental request per interval: paced consoles ask at that pace
		QTest::newRow("paced") << 1000 << true << 3 << 1000;
		QTest::newRow("paced, first update outstanding") << 20000 << false << 0 << 10000;
		QTest::newRow("paced below the shortest time-out") << 4 << true << 0 << 10;
		QTest::newRow("unpaced") << 0 << true << 0 << 1000;
		QTest::newRow("unpaced, first update outstanding") << -1 << false << 0 << 1000;
		QTest::newRow("unpaced after three unanswered requests") << 0 << true << 3 << 8000;
		QTest::newRow("unpaced, no longer than the full update's time-out") << 0 << true << 6 << 60000;
		QTest::newRow("unpaced after very many unanswered requests") << 0 << true << 1000 << 60000;
	}

	void incrementalUpdateTimeout()
	{
		QFETCH(int, interval);
		QFETCH(bool, valid);
		QFETCH(int, unanswered);
		QFETCH(int, timeout);

		QCOMPARE(VncConnection::incrementalUpdateTimeout(interval, valid, 10000, 60000, unanswered), timeout);
	}

	// A server may hold an update request until its screen changes. A console without an update interval
	// asked every 10 ms while the screen stood still, and a server that reads its clients only now and
	// then read the console's input behind thousands of requests.
	void ownRequestsWhileTheScreenStandsStill_data()
	{
		QTest::addColumn<int>("interval");
		QTest::addColumn<int>("fewest");
		QTest::addColumn<int>("most");

		// the library's request after the update, then one more after a second without an answer
		QTest::newRow("unpaced") << 0 << 1 << 3;
		QTest::newRow("unpaced, negative interval") << -1 << 1 << 3;
		// one request per interval is what paces such a console
		QTest::newRow("paced") << 250 << 5 << 12;
	}

	void ownRequestsWhileTheScreenStandsStill()
	{
		QFETCH(int, interval);
		QFETCH(int, fewest);
		QFETCH(int, most);

		ScriptedVncServer server;
		QVERIFY(server.listen());
		auto* connection = newConnectionTo(server);
		connection->setFramebufferUpdateInterval(interval);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		QVERIFY(startConnected(connection, server));

		QSignalSpy updates(connection, &VncConnection::framebufferUpdateComplete);
		QVERIFY(server.sendUpdate(1, ScriptedVncServer::rawRectangle(0, 0, ScriptedVncServer::Width, ScriptedVncServer::Height)));
		const auto requests = server.countUpdateRequests(StandingScreenDuration);
		QCOMPARE(updates.count(), 1);
		QVERIFY2(requests >= fewest && requests <= most, qPrintable(QString::number(requests)));

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

	// An event is sent as soon as it is queued, also while the connection waits for the server: it waited
	// for the end of that wait before.
	void queuedEventEndsTheWaitForTheServer()
	{
		auto& config = TalvoCore::config();
		config.setUseCustomVncConnectionSettings(true);
		config.setVncConnectionMessageWaitTimeout(LongMessageWait);
		const auto restore = qScopeGuard([&config]() {
			config.setUseCustomVncConnectionSettings(false);
			config.setVncConnectionMessageWaitTimeout(VncConnectionConfiguration::DefaultMessageWaitTimeout);
		});

		ScriptedVncServer server;
		QVERIFY(server.listen());
		auto* connection = newConnectionTo(server);
		QSignalSpy destroyed(connection, &QObject::destroyed);
		QVERIFY(startConnected(connection, server));

		connection->keyEvent(0x61, true);
		constexpr char KeyEventType = 4;
		char type = 0;
		QByteArray body;
		while (type != KeyEventType)
		{
			QVERIFY(server.readClientMessage(type, body));
		}

		connection->stopAndDeleteLater();
		QVERIFY(destroyed.wait(StopTimeout));
	}

private:
	TestVncServer m_vncServer;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_VncConnection>(argc, argv);
}

#include "tst_VncConnection.moc"
