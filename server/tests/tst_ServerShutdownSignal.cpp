// talvo-server asked to end by SIGTERM or SIGINT: it leaves its event loop, tears down in order, logs it
// and exits with 0, its ports closed; with a VNC server plugin that does not stop it ends all the same.
#include <csignal>

#include <QCoreApplication>
#include <QTest>

#include "ServerTestSupport.h"
#include "VncServer.h"

using namespace ServerTest;

class tst_ServerShutdownSignal : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void endsOnSignal_data()
	{
		QTest::addColumn<int>("signalNumber");
		QTest::addColumn<bool>("stuckPlugin");

		QTest::newRow("SIGTERM") << int(SIGTERM) << false;
		QTest::newRow("SIGINT") << int(SIGINT) << false;
		QTest::newRow("SIGTERM, VNC server plugin that does not stop") << int(SIGTERM) << true;
	}

	void endsOnSignal()
	{
		QFETCH(int, signalNumber);
		QFETCH(bool, stuckPlugin);

		ServerRun server;
		if (stuckPlugin)
		{
			server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_STUCK"), QStringLiteral("1"));
		}
		QVERIFY(server.start());
		QSet<QByteArray> sockets;
		for (const auto port : {server.serverPort(), server.vncPort(), server.workerPort()})
		{
			sockets.unite(RfbTestSupport::listeningSockets(server.process().processId(), port));
		}

		QCOMPARE(::kill(pid_t(server.process().processId()), signalNumber), 0);
		// a stuck plugin's thread is neither ended forcibly nor destroyed running, which would abort: the
		// process ends by itself once the plugin's grace period is over
		QVERIFY2(server.process().waitForFinished(StopTimeout + (stuckPlugin ? VncServer::StopGracePeriod : 0)),
				 server.log().constData());
		QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
		QCOMPARE(server.process().exitCode(), stuckPlugin ? VncServer::StuckPluginExitCode : 0);

		const auto log = server.log();
		QVERIFY2(log.contains("Server shutdown on signal " + QByteArray::number(signalNumber)), log.constData());
		QVERIFY2(log.contains("Server shutdown complete") != stuckPlugin, log.constData());
		QVERIFY2(log.contains("VNC server plugin did not stop within") == stuckPlugin, log.constData());
		// its own sockets: another test's process may listen on a port this one found free
		QVERIFY(RfbTestSupport::stillListening(sockets) == false);
	}
};

QTEST_GUILESS_MAIN(tst_ServerShutdownSignal)
#include "tst_ServerShutdownSignal.moc"
