// talvo-server under a minute of hostile connections on the loopback interface: idle ones, ones
// sending a byte a second, garbage, ones silent in the middle of the handshake and authenticated
// consoles that stop reading. A good console from another address is served each time, the
// non-readers are reset, and the server's memory returns to near its start once they are gone.
#include <QBuffer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include "ServerTestSupport.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QHostAddress HostileAddress(QStringLiteral("127.0.0.1"));
const QHostAddress ConsoleAddress(QStringLiteral("127.0.0.2"));
const QHostAddress NonReaderAddress(QStringLiteral("127.0.0.3"));

constexpr int LoadDuration = 60000;
// those that hold on to their place until the handshake timeout are as many as the server's
// default connection limit
constexpr int IdleConnections = 44;
constexpr int SlowConnections = 32;
constexpr int SilentConnections = 52;
constexpr int GarbageConnections = 12;
constexpr int NonReaders = 4;
// a hostile client comes back this long after it was dropped
constexpr int ReconnectPause = 250;
constexpr int GarbageInterval = 100;
constexpr int GarbageSize = 512;
constexpr int SlowByteInterval = 1000;
constexpr int UpdateRequestInterval = 200;
constexpr int ConsoleInterval = 1000;
// what a console may take on a loaded machine; the figures are printed for the record
constexpr int ConsoleBound = 15000;
// near its start: room for what the allocator keeps back
constexpr qint64 ResidentMemorySlack = 64 * 1024;
constexpr int MemoryReturnTimeout = 60000;

// One hostile connection of a kind, coming back whenever it is dropped.
class HostileClient : public QObject
{
	Q_OBJECT
public:
	enum class Kind {
		Idle,
		SlowBytes,
		Garbage,
		SilentInHandshake
	};

	HostileClient(Kind kind, int port, std::atomic_int& drops) :
		m_kind(kind),
		m_port(port),
		m_drops(drops)
	{
		m_timer.setInterval(m_kind == Kind::Garbage ? GarbageInterval : SlowByteInterval);
		connect(&m_timer, &QTimer::timeout, this, &HostileClient::send);
		connect(&m_socket, &QTcpSocket::connected, this, [this]() {
			if (m_kind == Kind::SilentInHandshake)
			{
				// version, security type and the choice of key-file authentication, then nothing
				QByteArray choice;
				QBuffer buffer(&choice);
				buffer.open(QBuffer::WriteOnly);
				VariantArrayMessage message(&buffer);
				message.write(int(KeyFileAuth)).write(QStringLiteral("teacher"));
				message.send();
				m_socket.write(QByteArrayLiteral("RFB 003.008\n") + char(40) + choice);
			}
			else if (m_kind != Kind::Idle)
			{
				m_timer.start();
			}
		});
		connect(&m_socket, &QTcpSocket::readyRead, this, [this]() { m_socket.readAll(); });
		connect(&m_socket, &QTcpSocket::disconnected, this, &HostileClient::dropped);
		connect(&m_socket, &QTcpSocket::errorOccurred, this, [this]() {
			if (m_socket.state() != QAbstractSocket::ConnectedState)
			{
				dropped();
			}
		});
		m_reconnectTimer.setSingleShot(true);
		connect(&m_reconnectTimer, &QTimer::timeout, this, &HostileClient::connectToServer);
		connectToServer();
	}

	~HostileClient() override
	{
		// the socket goes last and would report its end to timers already gone
		m_socket.disconnect(this);
	}

private:
	void connectToServer()
	{
		m_socket.abort();
		m_socket.connectToHost(HostileAddress, quint16(m_port));
	}

	void dropped()
	{
		m_timer.stop();
		if (m_reconnectTimer.isActive() == false)
		{
			++m_drops;
			m_reconnectTimer.start(ReconnectPause);
		}
	}

	void send()
	{
		if (m_kind == Kind::Garbage)
		{
			QByteArray garbage(GarbageSize, Qt::Uninitialized);
			for (auto& byte : garbage)
			{
				byte = char(QRandomGenerator::global()->bounded(256));
			}
			m_socket.write(garbage);
		}
		else
		{
			static const QByteArray handshake = QByteArrayLiteral("RFB 003.008\n");
			m_socket.write(handshake.mid(m_sent++ % handshake.size(), 1));
		}
	}

	const Kind m_kind;
	const int m_port;
	std::atomic_int& m_drops;
	QTcpSocket m_socket;
	QTimer m_timer;
	QTimer m_reconnectTimer;
	int m_sent{0};

};


// The event-driven hostile clients in a thread of their own, beside the test's blocking consoles.
class HostileLoad : public QThread
{
public:
	explicit HostileLoad(int port) :
		m_port(port)
	{
	}

	~HostileLoad() override
	{
		quit();
		wait();
	}

	int drops() const
	{
		return m_drops;
	}

protected:
	void run() override
	{
		std::vector<std::unique_ptr<HostileClient>> clients;
		const auto add = [&](HostileClient::Kind kind, int count) {
			for (int i = 0; i < count; ++i)
			{
				clients.push_back(std::make_unique<HostileClient>(kind, m_port, m_drops));
			}
		};
		add(HostileClient::Kind::Idle, IdleConnections);
		add(HostileClient::Kind::SlowBytes, SlowConnections);
		add(HostileClient::Kind::Garbage, GarbageConnections);
		add(HostileClient::Kind::SilentInHandshake, SilentConnections);
		exec();
	}

private:
	const int m_port;
	std::atomic_int m_drops{0};

};


// An authenticated console that asks for full updates and never reads them, again after each reset.
void runNonReader(int port, const Crypto::PrivateKey& key, const std::atomic_bool& running, std::atomic_int& resets,
				  std::atomic_int& orderlyCloses)
{
	while (running)
	{
		Console console;
		QByteArray serverInit;
		if (console.logOnWithKey(port, KeyName, key, serverInit, NonReaderAddress) == false)
		{
			continue;
		}
		console.sendEncodings({0});
		console.socket().waitForBytesWritten(ReadTimeout);

		// from here on the kernel's socket alone: Qt would read into its buffer
		const auto socket = int(console.socket().socketDescriptor());
		char request[10] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
		qToBigEndian<quint16>(1920, request + 6);
		qToBigEndian<quint16>(1080, request + 8);
		while (running)
		{
			// the data waiting unread must not end the wait: only a reset or the server's end of sending
			pollfd state{socket, POLLRDHUP, 0};
			::poll(&state, 1, UpdateRequestInterval);
			if (state.revents & POLLERR)
			{
				int error = 0;
				socklen_t length = sizeof(error);
				::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
				(error == ECONNRESET ? resets : orderlyCloses)++;
				break;
			}
			if (state.revents & (POLLRDHUP | POLLHUP))
			{
				++orderlyCloses;
				break;
			}
			if (::send(socket, request, sizeof(request), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
			{
				(errno == ECONNRESET ? resets : orderlyCloses)++;
				break;
			}
		}
		console.socket().abort();
	}
}

}


class tst_ServerUnderLoad : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void goodConsoleServedUnderLoad()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		// the non-readers fill their 64 MiB within a few updates of this size
		server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), QStringLiteral("1920x1080"));
		// warnings only: every refused connection is a line
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());
		const auto pid = server.process().processId();

		// a console once before the load, as the start of the memory figures
		{
			Console console;
			QByteArray serverInit;
			QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit, ConsoleAddress));
		}
		const auto startMemory = RfbTestSupport::residentKilobytes(pid);
		QVERIFY(startMemory > 0);

		std::atomic_bool running{true};
		std::atomic_int resets{0};
		std::atomic_int orderlyCloses{0};
		std::vector<std::thread> nonReaders;
		for (int i = 0; i < NonReaders; ++i)
		{
			nonReaders.emplace_back(runNonReader, server.serverPort(), std::cref(key), std::cref(running),
									std::ref(resets), std::ref(orderlyCloses));
		}
		auto load = std::make_unique<HostileLoad>(server.serverPort());
		load->start();

		QList<qint64> times;
		int failures = 0;
		qint64 peakMemory = startMemory;
		QElapsedTimer duration;
		duration.start();
		while (duration.elapsed() < LoadDuration)
		{
			QElapsedTimer served;
			served.start();
			Console console;
			QByteArray serverInit;
			const auto ok = console.logOnWithKey(server.serverPort(), KeyName, key, serverInit, ConsoleAddress) &&
							qFromBigEndian<quint16>(serverInit.constData()) == 1920;
			const auto time = served.elapsed();
			if (ok)
			{
				times.append(time);
			}
			else
			{
				++failures;
				qWarning().noquote() << "console not served after" << duration.elapsed() << "ms of load:"
									 << console.socket().errorString() << "- ServerInit of" << serverInit.size() << "bytes";
			}
			peakMemory = qMax(peakMemory, RfbTestSupport::residentKilobytes(pid));
			console.socket().disconnectFromHost();
			QTest::qWait(int(qMax<qint64>(0, ConsoleInterval - served.elapsed())));
		}

		running = false;
		for (auto& thread : nonReaders)
		{
			thread.join();
		}
		const auto drops = load->drops();
		load.reset();

		// after the hostile connections closed
		qint64 endMemory = -1;
		const QDeadlineTimer memoryDeadline(MemoryReturnTimeout);
		while ((endMemory = RfbTestSupport::residentKilobytes(pid)) > startMemory + ResidentMemorySlack && memoryDeadline.hasExpired() == false)
		{
			QTest::qWait(100);
		}

		std::sort(times.begin(), times.end());
		qInfo().noquote() << QStringLiteral("consoles served: %1, failed: %2; time to ServerInit min/median/max: "
											"%3/%4/%5 ms")
								 .arg(times.size()).arg(failures).arg(times.value(0))
								 .arg(times.value(times.size() / 2)).arg(times.value(times.size() - 1));
		qInfo().noquote() << QStringLiteral("non-readers reset: %1, closed otherwise: %2; hostile connections dropped: %3")
								 .arg(resets).arg(orderlyCloses).arg(drops);
		qInfo().noquote() << QStringLiteral("resident memory start/peak/end: %1/%2/%3 KiB")
								 .arg(startMemory).arg(peakMemory).arg(endMemory);

		QVERIFY(endMemory <= startMemory + ResidentMemorySlack);
		QCOMPARE(failures, 0);
		QVERIFY(times.isEmpty() == false);
		QVERIFY2(times.last() <= ConsoleBound, qPrintable(QString::number(times.last())));
		QVERIFY(resets > 0);
		QCOMPARE(orderlyCloses.load(), 0);
		const auto log = server.log();
		QVERIFY2(log.contains("device not open") == false, log.right(4096).constData());
	}

};

QTEST_GUILESS_MAIN(tst_ServerUnderLoad)
#include "tst_ServerUnderLoad.moc"
