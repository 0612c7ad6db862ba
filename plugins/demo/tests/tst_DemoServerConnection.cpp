// A viewer's connection to the demo server, byte by byte: the handshake to the ServerInit, the tokens
// and messages that close it, updates relayed as the VNC server sent them, partial requests, the cap on
// connections still to authenticate, the viewers of an old epoch after a restart, a viewer that stops
// reading, and, with the queue's times shortened, viewers who join late, wait in their handshake or stop
// asking, and a viewer who falls behind by more than the queue's bytes.
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoServerConnection.h"
#include "DemoTestSupport.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TestTimeout.h"

using namespace DemoTestSupport;

namespace {

const QByteArray Token = QByteArray(64, 'a') + QByteArray(64, 'b');

// no answer within this time counts as none; only used where nothing must arrive
constexpr int SilenceTime = 300;

// the shortened queue times, in ms
constexpr qint64 RetentionTime = 200;
constexpr qint64 ShortLag = 1000;
constexpr qint64 LongLag = DemoMessageQueue::DefaultMaximumLag;

// A demo server of a test's own whose queue keeps messages and waits for lagging viewers as briefly
// as the test sets.
class ShortTimesDemo
{
public:
	bool start(qint64 retentionTime, qint64 maximumLag)
	{
		if (m_vncServer.listen() == false)
		{
			return false;
		}
		qputenv(TestTimeout::variable(DemoServer::RetentionTimeName).constData(), QByteArray::number(retentionTime));
		qputenv(TestTimeout::variable(DemoServer::MaximumLagName).constData(), QByteArray::number(maximumLag));
		m_server = std::make_unique<DemoServer>(m_vncServer.port(), QByteArray("secret"), Token, m_configuration, 0, nullptr);
		qunsetenv(TestTimeout::variable(DemoServer::RetentionTimeName).constData());
		qunsetenv(TestTimeout::variable(DemoServer::MaximumLagName).constData());
		return m_server->isListening() && waitFor([this]() { return m_vncServer.isRunning(); });
	}

	DemoServer& server()
	{
		return *m_server;
	}

	ScriptedVncServer& vncServer()
	{
		return m_vncServer;
	}

	quint16 port() const
	{
		return m_server->serverPort();
	}

	qint64 firstIndex()
	{
		m_server->lockDataForRead();
		const auto index = m_server->messageQueue().firstIndex();
		m_server->unlockData();
		return index;
	}

	qint64 endIndex()
	{
		m_server->lockDataForRead();
		const auto index = m_server->messageQueue().endIndex();
		m_server->unlockData();
		return index;
	}

	// The watcher takes the first update, then small changes of the screen come until the first update
	// is old enough to leave the queue; what the watcher has not asked for yet is in changes.
	bool watchUntilFirstUpdateGone(ScriptedViewer& watcher, QByteArray& changes)
	{
		const auto first = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'a');
		if (send(first) == false || watcher.authenticate(port(), Token) != serverInitMessage())
		{
			return false;
		}
		watcher.socket().write(framebufferUpdateRequest(false));
		if (readBytes(watcher.socket(), first.size()) != first)
		{
			return false;
		}

		const auto change = framebufferUpdate(1, 1, 1, 1, 'c');
		return waitFor([&]() {
			changes += change;
			return send(change) && firstIndex() > 0;
		});
	}

	// an update arrives and is queued
	bool send(const QByteArray& update)
	{
		const auto end = endIndex();
		m_vncServer.send(update);
		return waitFor([&]() { return endIndex() > end; });
	}

private:
	ScriptedVncServer m_vncServer;
	DemoConfiguration m_configuration{&TalvoCore::config()};
	std::unique_ptr<DemoServer> m_server;

};

}


class tst_DemoServerConnection : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_vncServer = std::make_unique<ScriptedVncServer>();
		QVERIFY(m_vncServer->listen());
		m_configuration = std::make_unique<DemoConfiguration>(&TalvoCore::config());
		m_server = std::make_unique<DemoServer>(m_vncServer->port(), QByteArray("secret"), Token, *m_configuration,
												0, nullptr);
		QVERIFY(m_server->isListening());
		QVERIFY(waitFor([this]() { return m_vncServer->isRunning(); }));
	}

	void cleanup()
	{
		m_server.reset();
		m_vncServer.reset();
	}

	void wireTrace()
	{
		ScriptedViewer viewer;
		QVERIFY(viewer.connectTo(port()));
		auto& socket = viewer.socket();

		QCOMPARE(readBytes(socket, 12), QByteArrayLiteral("RFB 003.008\n"));
		socket.write("RFB 003.008\n");
		// one security type, 40
		QCOMPARE(readBytes(socket, 2).toHex(), QByteArray("0128"));
		socket.write(&SecurityType, 1);
		// the offer as a message of its own: four bytes of length, then the count 1 and the type 5
		VariantArrayMessage offer(&socket);
		QVERIFY(waitFor([&]() { socket.waitForReadyRead(1); return offer.isReadyForReceive(); }));
		QVERIFY(offer.receive());
		QCOMPARE(offer.read().toInt(), 1);
		QCOMPARE(offer.read().toInt(), TokenAuthType);

		QVERIFY(viewer.presentToken(Token));
		QCOMPARE(readBytes(socket, 4).toHex(), QByteArray("00000000"));
		socket.write(QByteArray(1, 1));
		QCOMPARE(readBytes(socket, serverInitMessage().size()).toHex(), serverInitMessage().toHex());
	}

	void updatesAsTheVncServerSentThem()
	{
		const auto first = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'a');
		const auto second = framebufferUpdate(3, 4, 5, 6, 'b');
		m_vncServer->send(first);
		QVERIFY(waitFor([this]() { return queuedCount() == 1; }));

		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(port(), Token), serverInitMessage());
		auto& socket = viewer.socket();

		// its own pixel format and encodings change nothing of what it gets
		socket.write(QByteArray(20, 0));
		socket.write(QByteArray::fromHex("020000020000000000000001"));
		socket.write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(socket, first.size()), first);

		m_vncServer->send(second);
		QVERIFY(waitFor([this]() { return queuedCount() == 2; }));
		socket.write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(socket, second.size()), second);

		// a request with nothing new is answered by none, and the next update waits for the next request
		socket.write(framebufferUpdateRequest(true));
		QCOMPARE(socket.waitForReadyRead(SilenceTime), false);
		m_vncServer->send(first);
		QVERIFY(waitFor([this]() { return queuedCount() == 3; }));
		QCOMPARE(socket.waitForReadyRead(SilenceTime), false);
		socket.write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(socket, first.size()), first);
	}

	void partialRequestWaits()
	{
		const auto update = framebufferUpdate(0, 0, 2, 2, 'c');
		m_vncServer->send(update);
		QVERIFY(waitFor([this]() { return queuedCount() == 1; }));

		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(port(), Token), serverInitMessage());
		auto& socket = viewer.socket();

		const auto request = framebufferUpdateRequest(false);
		socket.write(request.left(5));
		QCOMPARE(socket.waitForReadyRead(SilenceTime), false);
		QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

		socket.write(request.mid(5));
		QCOMPARE(readBytes(socket, update.size()), update);
	}

	void refused_data()
	{
		QTest::addColumn<QByteArray>("token");
		QTest::addColumn<int>("authType");

		QTest::newRow("wrong token") << (QByteArray(64, 'b') + QByteArray(64, 'a')) << TokenAuthType;
		QTest::newRow("5000-byte token") << QByteArray(5000, 'a') << TokenAuthType;
		QTest::newRow("token one byte short") << Token.left(127) << TokenAuthType;
		QTest::newRow("token one byte long") << (Token + 'a') << TokenAuthType;
		QTest::newRow("empty token") << QByteArray() << TokenAuthType;
		QTest::newRow("key file chosen") << Token << KeyFileAuthType;
	}

	void refused()
	{
		QFETCH(QByteArray, token);
		QFETCH(int, authType);

		ScriptedViewer viewer;
		QVERIFY(viewer.connectTo(port()));
		QCOMPARE(viewer.negotiate(), QList<int>{TokenAuthType});
		viewer.presentToken(token, authType);

		// closed without the security result
		QVERIFY(waitForDisconnected(viewer.socket()));
	}

	void unknownMessageCloses()
	{
		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(port(), Token), serverInitMessage());

		// ClientCutText: a viewer cannot hand text to the presenter
		viewer.socket().write(QByteArray::fromHex("06000000000000026869"));
		QVERIFY(waitForDisconnected(viewer.socket()));
	}

	void strangersAreCapped_data()
	{
		QTest::addColumn<int>("hosts");
		QTest::addColumn<int>("strangers");
		QTest::addColumn<bool>("viewerTakesAPlace");

		QTest::newRow("one host, up to its bound") << 1 << DemoServer::MaximumUnauthenticatedConnectionsPerHost << false;
		QTest::newRow("one each of many hosts, up to the bound in all")
			<< DemoServer::MaximumUnauthenticatedConnections << DemoServer::MaximumUnauthenticatedConnections << true;
	}

	void strangersAreCapped()
	{
		QFETCH(int, hosts);
		QFETCH(int, strangers);
		QFETCH(bool, viewerTakesAPlace);

		const auto host = [](int index) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + index)); };

		std::vector<std::unique_ptr<QTcpSocket>> waiting;
		for (int i = 0; i < strangers; ++i)
		{
			auto socket = std::make_unique<QTcpSocket>();
			QVERIFY(socket->bind(host(i % hosts)));
			socket->connectToHost(QHostAddress::LocalHost, port());
			// each one reaches its thread before the next, so the count holds when the next arrives
			QVERIFY(readBytes(*socket, 12).size() == 12);
			waiting.push_back(std::move(socket));
		}

		// a host that waits as much as any other gets no further place
		QTcpSocket oneTooMany;
		QVERIFY(oneTooMany.bind(host(0)));
		oneTooMany.connectToHost(QHostAddress::LocalHost, port());
		QVERIFY(waitForDisconnected(oneTooMany));
		QVERIFY(oneTooMany.readAll().isEmpty());

		// a viewer from another host is served, in the place of the oldest stranger when all are taken
		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(port(), Token, QHostAddress(QStringLiteral("127.0.0.2"))), serverInitMessage());
		if (viewerTakesAPlace)
		{
			QVERIFY(waitForDisconnected(*waiting.front()));
		}
		for (size_t i = viewerTakesAPlace ? 1 : 0; i < waiting.size(); ++i)
		{
			QCOMPARE(waiting[i]->state(), QAbstractSocket::ConnectedState);
		}
	}

	void restartEndsTheOldEpoch()
	{
		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(port(), Token), serverInitMessage());
		const auto epoch = m_server->epoch();

		m_vncServer->dropClient();

		QVERIFY(waitForDisconnected(viewer.socket()));
		QVERIFY(waitFor([this]() { return m_vncServer->connectionCount() == 2 && m_vncServer->isRunning(); }));
		QCOMPARE(m_server->epoch(), epoch + 1);

		// a viewer of the new epoch starts with its first update
		const auto update = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'n');
		m_vncServer->send(update);
		QVERIFY(waitFor([this]() { return queuedCount() == 1; }));
		ScriptedViewer next;
		QCOMPARE(next.authenticate(port(), Token), serverInitMessage());
		next.socket().write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(next.socket(), update.size()), update);
	}

	// Once the first update has left the queue, a viewer who joins gets nothing of what is queued: the
	// demo server connects to the VNC server anew under the viewer who watches on, and both go on from
	// the new connection's first update, without a restart; the next viewer to join starts there too.
	void lateViewerJoinsAtAFreshKeyFrame()
	{
		ShortTimesDemo demo;
		QVERIFY(demo.start(RetentionTime, LongLag));
		const auto epoch = demo.server().epoch();

		ScriptedViewer watcher;
		QByteArray changes;
		QVERIFY(demo.watchUntilFirstUpdateGone(watcher, changes));

		ScriptedViewer late;
		QCOMPARE(late.authenticate(demo.port(), Token), serverInitMessage());
		late.socket().write(framebufferUpdateRequest(false));
		QVERIFY(waitFor([&]() { return demo.vncServer().connectionCount() == 2 && demo.vncServer().isRunning(); }));
		QVERIFY(waitFor([&]() { return demo.vncServer().received().contains(framebufferUpdateRequest(false)); }));
		QCOMPARE(late.socket().bytesAvailable(), 0);

		const auto fresh = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'b');
		QVERIFY(demo.send(fresh));
		late.socket().write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(late.socket(), fresh.size()), fresh);
		watcher.socket().write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(watcher.socket(), changes.size() + fresh.size()), changes + fresh);

		ScriptedViewer next;
		QCOMPARE(next.authenticate(demo.port(), Token), serverInitMessage());
		next.socket().write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(next.socket(), fresh.size()), fresh);

		QCOMPARE(demo.vncServer().connectionCount(), 2);
		QCOMPARE(demo.server().epoch(), epoch);
		for (auto* viewer : {&watcher, &late, &next})
		{
			QCOMPARE(viewer->socket().state(), QAbstractSocket::ConnectedState);
		}
	}

	// a screen that changed its size meanwhile restarts the chain: the viewers who watch on know the old one
	void newConnectionToAnotherScreenRestarts()
	{
		ShortTimesDemo demo;
		QVERIFY(demo.start(RetentionTime, LongLag));
		const auto epoch = demo.server().epoch();
		ScriptedViewer watcher;
		QByteArray changes;
		QVERIFY(demo.watchUntilFirstUpdateGone(watcher, changes));
		demo.vncServer().setScreenSize(2 * ScreenWidth, ScreenHeight);

		ScriptedViewer late;
		QCOMPARE(late.authenticate(demo.port(), Token), serverInitMessage());
		late.socket().write(framebufferUpdateRequest(false));

		QVERIFY(waitFor([&]() { return demo.server().epoch() > epoch; }));
		QVERIFY(waitForDisconnected(watcher.socket()));
		QVERIFY(waitForDisconnected(late.socket()));
		ScriptedViewer next;
		QCOMPARE(next.authenticate(demo.port(), Token), serverInitMessage(2 * ScreenWidth, ScreenHeight));
	}

	// a stranger who has not authenticated holds back no pruning, however long it stays silent
	void silentViewerHoldsNothing()
	{
		ShortTimesDemo demo;
		QVERIFY(demo.start(RetentionTime, ShortLag));
		const auto epoch = demo.server().epoch();
		QVERIFY(demo.send(framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'a')));

		QTcpSocket stranger;
		stranger.connectToHost(QHostAddress::LocalHost, demo.port());
		QCOMPARE(readBytes(stranger, 12), QByteArrayLiteral("RFB 003.008\n"));

		QElapsedTimer silence;
		silence.start();
		const auto change = framebufferUpdate(1, 1, 1, 1, 'c');
		QVERIFY(waitFor([&]() { return demo.send(change) && silence.elapsed() > 2 * ShortLag && demo.firstIndex() > 0; },
						Timeout + 2 * ShortLag));

		QCOMPARE(demo.server().epoch(), epoch);
		QCOMPARE(stranger.state(), QAbstractSocket::ConnectedState);
	}

	// a viewer who stops asking for updates restarts the chain once what it still needs is too old
	void stalledViewerRestarts()
	{
		ShortTimesDemo demo;
		QVERIFY(demo.start(RetentionTime, ShortLag));
		const auto epoch = demo.server().epoch();
		const auto first = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'a');
		QVERIFY(demo.send(first));

		ScriptedViewer stalled;
		QCOMPARE(stalled.authenticate(demo.port(), Token), serverInitMessage());
		stalled.socket().write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(stalled.socket(), first.size()), first);

		const auto change = framebufferUpdate(1, 1, 1, 1, 'c');
		QVERIFY(waitFor([&]() {
			demo.vncServer().send(change);
			return demo.server().epoch() > epoch;
		}, Timeout + 2 * ShortLag));
		QVERIFY(waitForDisconnected(stalled.socket()));
	}

	// The queue holds no more than its memory limit however far a viewer lags, and no more than the
	// retention limit beyond what viewers still need. A viewer who fell behind by more than the limit goes
	// on from a fresh key frame, without a restart, as does a viewer who joins late.
	void queueStaysWithinItsBytes()
	{
		// the smallest limit, 1 MiB: twenty updates of 100 KiB pass it
		constexpr int MemoryLimitMegabytes = 1;
		constexpr quint16 Side = 160;
		constexpr int Updates = 20;
		constexpr quint16 Width = 2 * Side;
		constexpr quint16 Height = Side;
		DemoConfiguration configuration(&TalvoCore::config());
		// the limit is written to the test's configuration, which the tests after this one read too
		const auto restoreLimit = qScopeGuard([&configuration, limit = configuration.memoryLimit()]() {
			configuration.setMemoryLimit(limit);
		});
		configuration.setMemoryLimit(MemoryLimitMegabytes);
		ScriptedVncServer vncServer;
		vncServer.setScreenSize(Width, Height);
		QVERIFY(vncServer.listen());
		DemoServer server(vncServer.port(), QByteArray("secret"), Token, configuration, 0, nullptr);
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }));
		const auto epoch = server.epoch();
		const auto queued = [&server]() {
			server.lockDataForRead();
			const auto result = std::make_pair(server.messageQueue().endIndex(), server.messageQueue().byteCount());
			server.unlockData();
			return result;
		};
		const auto memoryLimit = qint64(MemoryLimitMegabytes) * 1024 * 1024;

		ScriptedViewer watcher;
		ScriptedViewer laggard;
		QCOMPARE(watcher.authenticate(server.serverPort(), Token), serverInitMessage(Width, Height));
		QCOMPARE(laggard.authenticate(server.serverPort(), Token), serverInitMessage(Width, Height));
		const auto first = framebufferUpdate(0, 0, Width, Height, 'a');
		vncServer.send(first);
		QVERIFY(waitFor([&]() { return queued().first == 1; }));
		for (auto* viewer : {&watcher, &laggard})
		{
			viewer->socket().write(framebufferUpdateRequest(false));
			QCOMPARE(readBytes(viewer->socket(), first.size()), first);
		}

		// the laggard asks for nothing more while the watcher takes every update
		QByteArray update;
		for (int round = 0; round < Updates; ++round)
		{
			update = framebufferUpdate(0, 0, Side, Side, char('b' + round));
			vncServer.send(update);
			QVERIFY(waitFor([&]() { return queued().first == round + 2; }));
			QVERIFY2(queued().second <= memoryLimit, qPrintable(QString::number(queued().second)));
			watcher.socket().write(framebufferUpdateRequest(true));
			QCOMPARE(readBytes(watcher.socket(), update.size()), update);
		}
		QVERIFY(queued().second <= memoryLimit / DemoMessageQueue::RetentionShare + update.size());

		// the laggard goes on from a key frame made for it: the VNC server is asked anew for all of it
		vncServer.clearReceived();
		laggard.socket().write(framebufferUpdateRequest(true));
		QVERIFY(waitFor([&]() {
			return vncServer.connectionCount() == 2 && vncServer.received().contains(framebufferUpdateRequest(false, Width, Height));
		}));
		QCOMPARE(laggard.socket().bytesAvailable(), 0);
		const auto fresh = framebufferUpdate(0, 0, Width, Height, 'z');
		const auto end = queued().first;
		vncServer.send(fresh);
		QVERIFY(waitFor([&]() { return queued().first > end; }));
		laggard.socket().write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(laggard.socket(), fresh.size()), fresh);
		watcher.socket().write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(watcher.socket(), fresh.size()), fresh);

		ScriptedViewer late;
		QCOMPARE(late.authenticate(server.serverPort(), Token), serverInitMessage(Width, Height));
		late.socket().write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(late.socket(), fresh.size()), fresh);

		QCOMPARE(server.epoch(), epoch);
		for (auto* viewer : {&watcher, &laggard, &late})
		{
			QCOMPARE(viewer->socket().state(), QAbstractSocket::ConnectedState);
		}
	}

	// a viewer that asks for updates but reads none is closed once more than the bound waits for it, and
	// the viewer beside it watches on without a restart
	void slowViewerIsClosed()
	{
		// 4 MiB a raw update of the whole screen
		constexpr quint16 Width = 1024;
		constexpr quint16 Height = 1024;
		// what the system's buffers may hold for the slow viewer beyond the bound, with room to spare
		constexpr qint64 SystemBuffers = 64 * 1024 * 1024;
		ScriptedVncServer vncServer;
		vncServer.setScreenSize(Width, Height);
		QVERIFY(vncServer.listen());
		DemoServer server(vncServer.port(), QByteArray("secret"), Token, *m_configuration, 0, nullptr);
		QVERIFY(server.isListening());
		// a queue that holds less than the bound drops what a lagging viewer still needs: it falls behind
		// before its buffer can reach the bound
		QVERIFY(server.messageQueue().memoryLimit() > DemoServerConnection::MaximumPendingBytes);
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }));
		const auto epoch = server.epoch();
		const auto queued = [&server]() {
			server.lockDataForRead();
			const auto end = server.messageQueue().endIndex();
			server.unlockData();
			return end;
		};

		ScriptedViewer reader;
		ScriptedViewer slow;
		QCOMPARE(reader.authenticate(server.serverPort(), Token), serverInitMessage(Width, Height));
		QCOMPARE(slow.authenticate(server.serverPort(), Token), serverInitMessage(Width, Height));
		// its socket takes next to nothing from the system, so the demo server's buffer for it fills
		slow.socket().setReadBufferSize(1024);

		const MessageRecorder recorder;
		qint64 sent = 0;
		for (qint64 round = 0; sent <= DemoServerConnection::MaximumPendingBytes + SystemBuffers &&
							   server.connectionCount() == 2; ++round)
		{
			const auto update = framebufferUpdate(0, 0, Width, Height, char('a' + round % 26));
			vncServer.send(update);
			QVERIFY(waitFor([&]() { return queued() > round; }));
			reader.socket().write(framebufferUpdateRequest(round > 0));
			slow.socket().write(framebufferUpdateRequest(round > 0));
			QCOMPARE(readBytes(reader.socket(), update.size()), update);
			sent += update.size();
			// never closed while less than the bound can be waiting
			QVERIFY(sent > DemoServerConnection::MaximumPendingBytes || server.connectionCount() == 2);
		}
		QVERIFY2(waitFor([&]() { return server.connectionCount() == 1; }), qPrintable(QString::number(sent)));
		QCOMPARE(recorder.count(QtCriticalMsg, QStringLiteral("closing slow viewer")), 1);

		const auto next = framebufferUpdate(1, 1, 1, 1, 'z');
		const auto end = queued();
		vncServer.send(next);
		QVERIFY(waitFor([&]() { return queued() > end; }));
		reader.socket().write(framebufferUpdateRequest(true));
		QCOMPARE(readBytes(reader.socket(), next.size()), next);
		QCOMPARE(server.epoch(), epoch);
		QCOMPARE(reader.socket().state(), QAbstractSocket::ConnectedState);
	}

private:
	quint16 port() const
	{
		return m_server->serverPort();
	}

	int queuedCount()
	{
		m_server->lockDataForRead();
		const auto count = m_server->messageQueue().count();
		m_server->unlockData();
		return count;
	}

	std::unique_ptr<ScriptedVncServer> m_vncServer;
	std::unique_ptr<DemoConfiguration> m_configuration;
	std::unique_ptr<DemoServer> m_server;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoServerConnection>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_DemoServerConnection.moc"
