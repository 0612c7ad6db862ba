// The owner of the connections their users let go: whatever the connection thread is doing when it takes one, and
// from whichever thread, the connection is deleted exactly once, and no later than the teardown itself. Under the
// address sanitizer this also shows that nothing leaks and nothing is used after it went.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <memory>

#include "VncConnection.h"
#include "VncConnectionTeardown.h"

namespace {

constexpr int StateTimeout = 15000;
// far below the thread termination time-out: no deletion may need that bound
constexpr int StopTimeout = 5000;

enum class Phase {
	NotStarted,
	JustStarted,
	RunEnded,
	RetryingRefusedPort,
	WaitingForSilentServer,
	Connected
};

enum class End {
	// the thread ends and the teardown deletes the connection on its own thread
	ThreadEnds,
	// the teardown goes while it still holds the connection
	TeardownEnds
};

// A VNC server on the test's thread that greets one client without security and then says nothing more.
class GreetingServer
{
public:
	bool listen()
	{
		return m_server.listen(QHostAddress::LocalHost, 0);
	}

	quint16 port() const
	{
		return m_server.serverPort();
	}

	bool acceptSilently()
	{
		if (m_server.waitForNewConnection(StateTimeout) == false)
		{
			return false;
		}
		m_socket.reset(m_server.nextPendingConnection());
		return true;
	}

	bool greet()
	{
		QByteArray serverInit(24, 0);
		qToBigEndian<quint16>(8, serverInit.data());
		qToBigEndian<quint16>(8, serverInit.data() + 2);
		// 32 bits per pixel, depth 24, little endian, true colour, 8 bits per channel at 16, 8 and 0
		const char pixelFormat[16] = {32, 24, 0, 1, 0, char(255), 0, char(255), 0, char(255), 16, 8, 0, 0, 0, 0};
		memcpy(serverInit.data() + 4, pixelFormat, sizeof(pixelFormat));

		return acceptSilently() && write("RFB 003.008\n") && read(12) && write(QByteArray("\x01\x01", 2)) && read(1) &&
			   write(QByteArray(4, 0)) && read(1) && write(serverInit);
	}

private:
	bool write(const QByteArray& data)
	{
		m_socket->write(data);
		while (m_socket->bytesToWrite() > 0)
		{
			if (m_socket->waitForBytesWritten(StateTimeout) == false)
			{
				return false;
			}
		}
		return true;
	}

	bool read(qint64 bytes)
	{
		while (m_socket->bytesAvailable() < bytes)
		{
			if (m_socket->waitForReadyRead(StateTimeout) == false)
			{
				return false;
			}
		}
		return m_socket->read(bytes).size() == bytes;
	}

	QTcpServer m_server;
	std::unique_ptr<QTcpSocket> m_socket;

};

}

Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(End)


class tst_VncConnectionTeardown : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void connectionGoesOnceInEveryPhase_data()
	{
		QTest::addColumn<Phase>("phase");
		QTest::addColumn<End>("end");
		QTest::addColumn<bool>("fromAnotherThread");

		const QList<std::pair<const char*, Phase>> phases{
			{"not started", Phase::NotStarted},
			{"just started", Phase::JustStarted},
			{"run ended", Phase::RunEnded},
			{"retrying a refused port", Phase::RetryingRefusedPort},
			{"waiting for a silent server", Phase::WaitingForSilentServer},
			{"connected", Phase::Connected},
		};
		for (const auto& [name, phase] : phases)
		{
			QTest::addRow("%s, thread ends", name) << phase << End::ThreadEnds << false;
			QTest::addRow("%s, teardown ends", name) << phase << End::TeardownEnds << false;
		}
		QTest::newRow("connected, let go on another thread") << Phase::Connected << End::ThreadEnds << true;
		QTest::newRow("run ended, let go on another thread") << Phase::RunEnded << End::ThreadEnds << true;
	}

	void connectionGoesOnceInEveryPhase()
	{
		QFETCH(Phase, phase);
		QFETCH(End, end);
		QFETCH(bool, fromAnotherThread);

		auto teardown = std::make_unique<VncConnectionTeardown>();
		auto* connection = new VncConnection;
		int deletions = 0;
		connect(connection, &QObject::destroyed, this, [&deletions]() { ++deletions; }, Qt::DirectConnection);

		QTcpServer refusingServer;
		GreetingServer server;
		QVERIFY(refusingServer.listen(QHostAddress::LocalHost, 0));
		QVERIFY(server.listen());
		const auto refusedPort = refusingServer.serverPort();
		refusingServer.close();

		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(phase == Phase::RunEnded || phase == Phase::RetryingRefusedPort ? refusedPort : server.port());
		connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);

		switch (phase)
		{
		case Phase::NotStarted:
			break;
		case Phase::JustStarted:
			connection->start();
			break;
		case Phase::RunEnded:
			connection->start();
			QTRY_COMPARE_WITH_TIMEOUT(connection->state(), VncConnection::State::HostOffline, StateTimeout);
			connection->stop();
			QVERIFY(connection->wait(StopTimeout));
			break;
		case Phase::RetryingRefusedPort:
			connection->start();
			QTRY_COMPARE_WITH_TIMEOUT(connection->state(), VncConnection::State::HostOffline, StateTimeout);
			break;
		case Phase::WaitingForSilentServer:
			connection->start();
			QVERIFY(server.acceptSilently());
			break;
		case Phase::Connected:
			connection->start();
			QVERIFY(server.greet());
			QTRY_COMPARE_WITH_TIMEOUT(connection->state(), VncConnection::State::Connected, StateTimeout);
			break;
		}

		if (fromAnotherThread)
		{
			std::unique_ptr<QThread> thread(QThread::create([&]() { teardown->adopt(connection); }));
			thread->start();
			QVERIFY(thread->wait(StopTimeout));
		}
		else
		{
			teardown->adopt(connection);
		}
		// nothing may touch the connection from here on

		switch (end)
		{
		case End::ThreadEnds:
			QTRY_COMPARE_WITH_TIMEOUT(deletions, 1, StopTimeout);
			QCOMPARE(teardown->count(), 0);
			break;
		case End::TeardownEnds:
			teardown.reset();
			QCOMPARE(deletions, 1);
			break;
		}

		// a deletion posted meanwhile must not strike a second time
		QCoreApplication::processEvents();
		teardown.reset();
		QCoreApplication::processEvents();
		QCOMPARE(deletions, 1);
	}
};


QTEST_GUILESS_MAIN(tst_VncConnectionTeardown)
#include "tst_VncConnectionTeardown.moc"
