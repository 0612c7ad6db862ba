// The demo server as the VNC server plugin sees it, against a scripted VNC server: the pixel format,
// encodings and requests it sends as bytes, what it queues, its retry and its restarts, and that it
// leaves the VNC server alone while no viewer watches; and from tables
// its bandwidth and quality arithmetic with the link speed given, the queue times a test may set, and
// where it tells the decoders to start their compression streams afresh.
#include <QTest>

#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoTestSupport.h"
#include "FeatureTestSupport.h"
#include "SandboxedTestMain.h"
#include "TestTimeout.h"

using namespace DemoTestSupport;

namespace {

const QByteArray Token(128, 't');
const QByteArray VncPassword("secret");

// how long the demo server waits for a viewer here, in ms
constexpr int IdleTime = 300;
// no request within this time counts as none; only used where nothing must arrive
constexpr int SilenceTime = 300;

QByteArray hex(const char* text)
{
	return QByteArray::fromHex(text);
}

QByteArray rect(quint16 x, quint16 y, quint16 width, quint16 height, qint32 encoding)
{
	QByteArray header(12, 0);
	qToBigEndian<quint16>(x, header.data());
	qToBigEndian<quint16>(y, header.data() + 2);
	qToBigEndian<quint16>(width, header.data() + 4);
	qToBigEndian<quint16>(height, header.data() + 6);
	qToBigEndian<qint32>(encoding, header.data() + 8);
	return header;
}

QByteArray update(quint16 rectCount, const QByteArray& rects)
{
	QByteArray header(4, 0);
	qToBigEndian<quint16>(rectCount, header.data() + 2);
	return header + rects;
}

}


class tst_DemoServer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void bandwidthLimit_data()
	{
		QTest::addColumn<int>("configured");
		QTest::addColumn<int>("linkSpeed");
		QTest::addColumn<int>("limit");

		QTest::newRow("from a 1000 Mbit/s link") << 100 << 1000 << 63488;
		QTest::newRow("from a 300 Mbit/s link") << 100 << 300 << 9216;
		QTest::newRow("from an unknown link") << 100 << 0 << 102400;
		QTest::newRow("from a 10 Mbit/s link") << 100 << 10 << 102400;
		QTest::newRow("from a 100 Mbit/s link") << 100 << 100 << 6144;
		QTest::newRow("from a 2500 Mbit/s link") << 100 << 2500 << 159744;
		QTest::newRow("from a 10000 Mbit/s link") << 100 << 10000 << 319488;
		QTest::newRow("configured 50") << 50 << 1000 << 51200;
		QTest::newRow("configured 0") << 0 << 1000 << 1024;
		QTest::newRow("configured below 0") << -5 << 1000 << 1024;
	}

	void bandwidthLimit()
	{
		QFETCH(int, configured);
		QFETCH(int, linkSpeed);
		QFETCH(int, limit);

		QCOMPARE(DemoServer::bandwidthLimit(configured, linkSpeed), limit);
	}

	void steppedQuality_data()
	{
		QTest::addColumn<int>("quality");
		QTest::addColumn<qint64>("bytes");
		QTest::addColumn<qint64>("elapsed");
		QTest::addColumn<int>("connections");
		QTest::addColumn<int>("limit");
		QTest::addColumn<int>("newQuality");

		// 40000 KB in 16 s is 2500 KB/s per viewer, 10000 KB/s for four
		const qint64 bytes = 40000 * 1024;
		QTest::newRow("over the limit: one down") << 6 << bytes << qint64(16000) << 4 << 6144 << 5;
		QTest::newRow("far over the limit: more down") << 6 << bytes << qint64(16000) << 4 << 3000 << 3;
		QTest::newRow("never below 0") << 1 << bytes << qint64(16000) << 4 << 1000 << 0;
		QTest::newRow("well below the limit: up by the ratio") << 6 << bytes << qint64(16000) << 4 << 20000 << 8;
		QTest::newRow("never above 9") << 8 << bytes << qint64(16000) << 4 << 20000 << 9;
		QTest::newRow("near the limit: unchanged") << 6 << bytes << qint64(16000) << 4 << 12000 << 6;
		QTest::newRow("no viewer counts as one") << 6 << bytes << qint64(16000) << 0 << 2000 << 5;
		QTest::newRow("nothing sent: up to 9") << 6 << qint64(0) << qint64(16000) << 4 << 6144 << 9;
	}

	void steppedQuality()
	{
		QFETCH(int, quality);
		QFETCH(qint64, bytes);
		QFETCH(qint64, elapsed);
		QFETCH(int, connections);
		QFETCH(int, limit);
		QFETCH(int, newQuality);

		QCOMPARE(DemoServer::steppedQuality(quality, bytes, elapsed, connections, limit), newQuality);
	}

	// the texts of the two time-out variables, as TestTimeout reads them
	void queueTimes_data()
	{
		QTest::addColumn<QByteArray>("retention");
		QTest::addColumn<QByteArray>("lag");
		QTest::addColumn<qint64>("expectedRetention");
		QTest::addColumn<qint64>("expectedLag");

		const auto retention = DemoMessageQueue::DefaultRetentionTime;
		const auto lag = DemoMessageQueue::DefaultMaximumLag;
		QTest::newRow("none set") << QByteArray() << QByteArray() << retention << lag;
		QTest::newRow("both set") << QByteArray("1000") << QByteArray("2000") << qint64(1000) << qint64(2000);
		QTest::newRow("only the retention") << QByteArray("5000") << QByteArray() << qint64(5000) << lag;
		QTest::newRow("only the lag") << QByteArray() << QByteArray("15000") << retention << qint64(15000);
		QTest::newRow("not a number") << QByteArray("1s") << QByteArray("12000") << retention << qint64(12000);
		QTest::newRow("longer than real") << QByteArray("1000") << QByteArray("60000") << qint64(1000) << lag;
		QTest::newRow("lag as long as the retention") << QByteArray("1000") << QByteArray("1000") << retention << lag;
		QTest::newRow("lag below the default retention") << QByteArray() << QByteArray("5000") << retention << lag;
	}

	void queueTimes()
	{
		QFETCH(QByteArray, retention);
		QFETCH(QByteArray, lag);
		QFETCH(qint64, expectedRetention);
		QFETCH(qint64, expectedLag);

		const std::pair<const char*, QByteArray> variables[] = {{DemoServer::RetentionTimeName, retention},
																	{DemoServer::MaximumLagName, lag}};
		for (const auto& [name, value] : variables)
		{
			if (value.isEmpty())
			{
				qunsetenv(TestTimeout::variable(name).constData());
			}
			else
			{
				qputenv(TestTimeout::variable(name).constData(), value);
			}
		}
		const auto times = DemoServer::queueTimes();
		for (const auto& variable : variables)
		{
			qunsetenv(TestTimeout::variable(variable.first).constData());
		}

		QCOMPARE(times.retention, expectedRetention);
		QCOMPARE(times.maximumLag, expectedLag);
	}

	// rectangles of a framebuffer update: position and size, encoding, then what follows the header
	void resetCompressionStreams_data()
	{
		QTest::addColumn<QByteArray>("message");
		QTest::addColumn<int>("resetAt");

		const auto tightFill = rect(0, 0, 64, 48, 7) + hex("80") + hex("c81e5a");
		const auto tightBasic = rect(0, 0, 8, 8, 7) + hex("62") + hex("0a0b0c0d");
		const auto copyRect = rect(8, 8, 4, 4, 1) + hex("00000000");
		const auto raw = rect(0, 0, 2, 1, 0) + QByteArray(8, 'p');
		const auto newSize = rect(0, 0, 64, 48, -223);
		const auto lastRect = rect(0, 0, 0, 0, -224);
		const auto hextile = rect(0, 0, 16, 16, 5) + hex("01");

		QTest::newRow("first rectangle Tight") << update(2, tightFill + tightBasic) << 16;
		QTest::newRow("streams of a compressed one") << update(1, tightBasic) << 16;
		QTest::newRow("after a copied one") << update(2, copyRect + tightBasic) << 32;
		QTest::newRow("after raw pixels") << update(2, raw + tightFill) << 36;
		QTest::newRow("after a size change") << update(2, newSize + tightFill) << 28;
		QTest::newRow("ended by LastRect before any") << update(0xffff, lastRect + tightFill) << -1;
		QTest::newRow("no rectangle") << update(0, {}) << -1;
		QTest::newRow("another encoding") << update(2, hextile + tightFill) << -1;
		QTest::newRow("Tight header without its control byte") << update(1, rect(0, 0, 8, 8, 7)) << -1;
		QTest::newRow("raw pixels cut short") << update(2, rect(0, 0, 64, 48, 0) + QByteArray(8, 'p')) << -1;
		QTest::newRow("not an update") << (QByteArray(1, 2) + update(1, tightFill).mid(1)) << -1;
	}

	void resetCompressionStreams()
	{
		QFETCH(QByteArray, message);
		QFETCH(int, resetAt);

		auto patched = message;
		QCOMPARE(DemoServer::resetCompressionStreams(patched), resetAt >= 0);

		// one byte changed at most: the control byte, its four reset flags set
		auto expected = message;
		if (resetAt >= 0)
		{
			expected[resetAt] = char(expected[resetAt] | 0x0f);
		}
		QCOMPARE(patched.toHex(), expected.toHex());
	}

	void requestsAsBytes()
	{
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		DemoConfiguration configuration(&TalvoCore::config());

		DemoServer server(vncServer.port(), VncPassword, Token, configuration, 0, nullptr);
		QVERIFY(server.isListening());

		const auto pixelFormat = hex("00000000" "20180001" "00ff00ff00ff" "100800" "000000");
		const auto encodings = hex("0200000b" "00000007" "00000009" "00000001" "00000005"
								   "00000004" "00000002" "00000000" "ffffff09" "ffffffe6" "ffffff21" "ffffff20");
		const auto fullRequest = framebufferUpdateRequest(false);
		const auto start = pixelFormat + encodings + fullRequest;

		QVERIFY(waitFor([&]() { return vncServer.received().size() >= start.size(); }));
		QCOMPARE(vncServer.received().left(start.size()).toHex(), start.toHex());
		QCOMPARE(server.quality(), DemoServer::InitialQuality);

		// until the key frame interval is up, the requests that follow are incremental
		const auto incrementalRequest = framebufferUpdateRequest(true);
		QVERIFY(waitFor([&]() { return vncServer.received().size() >= start.size() + 2 * incrementalRequest.size(); }));
		QCOMPARE(vncServer.received().mid(start.size(), incrementalRequest.size()).toHex(), incrementalRequest.toHex());
	}

	void queuesOnlyFramebufferUpdates()
	{
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		DemoConfiguration configuration(&TalvoCore::config());
		DemoServer server(vncServer.port(), VncPassword, Token, configuration, 0, nullptr);
		QVERIFY(waitFor([&]() { return vncServer.isRunning() && vncServer.received().size() > 0; }));

		const auto update = framebufferUpdate(0, 0, 4, 4, 'x');
		const QByteArray bell(1, 2);
		vncServer.send(bell + update + bell + update);

		QVERIFY(waitFor([&]() { return queuedMessages(server).size() == 2; }));
		QCOMPARE(queuedMessages(server), QList<QByteArray>({update, update}));
	}

	void lostVncConnectionRestarts()
	{
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		DemoConfiguration configuration(&TalvoCore::config());
		DemoServer server(vncServer.port(), VncPassword, Token, configuration, 0, nullptr);
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }));
		const auto epoch = server.epoch();
		vncServer.send(framebufferUpdate(0, 0, 4, 4, 'x'));
		QVERIFY(waitFor([&]() { return queuedMessages(server).size() == 1; }));

		vncServer.dropClient();

		// a new epoch with an empty queue, and the chain starts over with a full update request
		QVERIFY(waitFor([&]() { return vncServer.connectionCount() == 2 && vncServer.isRunning(); }));
		QCOMPARE(server.epoch(), epoch + 1);
		QVERIFY(queuedMessages(server).isEmpty());
		const auto fullRequest = framebufferUpdateRequest(false);
		QVERIFY(waitFor([&]() { return vncServer.received().contains(fullRequest); }));
	}

	void failedFirstConnectionIsRetried()
	{
		// the VNC server plugin comes up a moment after the demo server
		const auto port = FeatureTestSupport::freeLoopbackPort();
		QVERIFY(port > 0);
		DemoConfiguration configuration(&TalvoCore::config());
		DemoServer server(port, VncPassword, Token, configuration, 0, nullptr);
		QVERIFY(server.isListening());
		const auto firstAttempt = server.epoch();

		// the attempt after the refused one
		QVERIFY(waitFor([&]() { return server.epoch() > firstAttempt; }, 3 * DemoServer::VncConnectRetryInterval + Timeout));
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen(port));
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }, 3 * DemoServer::VncConnectRetryInterval + Timeout));
	}

	// With no viewer for the idle time the demo server drops its VNC connection and asks for nothing; a
	// viewer who comes then gets the first update of a new connection, and once it has left the demo
	// server rests again.
	void restsWithoutViewers()
	{
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		DemoConfiguration configuration(&TalvoCore::config());
		qputenv(TestTimeout::variable(DemoServer::IdleTimeName).constData(), QByteArray::number(IdleTime));
		DemoServer server(vncServer.port(), VncPassword, Token, configuration, 0, nullptr);
		qunsetenv(TestTimeout::variable(DemoServer::IdleTimeName).constData());
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }));
		QVERIFY(server.isPulling());

		QVERIFY(waitFor([&]() { return server.isPulling() == false && vncServer.isRunning() == false; }));
		vncServer.clearReceived();
		QTest::qWait(SilenceTime);
		QCOMPARE(vncServer.connectionCount(), 1);
		QVERIFY(vncServer.received().isEmpty());

		// the viewer's handshake waits for the new connection's ServerInit
		ScriptedViewer viewer;
		QCOMPARE(viewer.authenticate(server.serverPort(), Token), serverInitMessage());
		QCOMPARE(vncServer.connectionCount(), 2);
		QVERIFY(server.isPulling());
		QVERIFY(waitFor([&]() { return vncServer.received().contains(framebufferUpdateRequest(false)); }));
		const auto update = framebufferUpdate(0, 0, ScreenWidth, ScreenHeight, 'w');
		vncServer.send(update);
		QVERIFY(waitFor([&]() { return queuedMessages(server).size() == 1; }));
		viewer.socket().write(framebufferUpdateRequest(false));
		QCOMPARE(readBytes(viewer.socket(), update.size()), update);

		viewer.socket().disconnectFromHost();
		QVERIFY(waitFor([&]() { return server.isPulling() == false && vncServer.isRunning() == false; }));
		QCOMPARE(vncServer.connectionCount(), 2);
	}

	void failedListen()
	{
		QTcpServer occupant;
		QVERIFY(occupant.listen(QHostAddress::Any, 0));
		DemoConfiguration configuration(&TalvoCore::config());

		DemoServer server(FeatureTestSupport::freeLoopbackPort(), VncPassword, Token, configuration, occupant.serverPort(), nullptr);

		QCOMPARE(server.isListening(), false);
	}

private:
	static QList<QByteArray> queuedMessages(DemoServer& server)
	{
		server.lockDataForRead();
		const auto messages = server.messageQueue().messagesFrom(server.messageQueue().firstIndex());
		server.unlockData();
		return messages;
	}

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoServer>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_DemoServer.moc"
