// talvo-server asked to end by SIGTERM or SIGINT: it leaves its event loop, tears down in order, logs it
// and exits with 0, its ports closed.
#include <csignal>

#include <QCoreApplication>
#include <QTest>

#include "ServerTestSupport.h"

using namespace ServerTest;

class tst_ServerShutdownSignal : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void endsOnSignal_data()
	{
		QTest::addColumn<int>("signalNumber");

		QTest::newRow("SIGTERM") << int(SIGTERM);
		QTest::newRow("SIGINT") << int(SIGINT);
	}

	void endsOnSignal()
	{
		QFETCH(int, signalNumber);

		ServerRun server;
		QVERIFY(server.start());
		QSet<QByteArray> sockets;
		for (const auto port : {server.serverPort(), server.vncPort(), server.workerPort()})
		{
			sockets.unite(RfbTestSupport::listeningSockets(server.process().processId(), port));
		}

		QCOMPARE(::kill(pid_t(server.process().processId()), signalNumber), 0);
		QVERIFY2(server.process().waitForFinished(StopTimeout), server.log().constData());
		QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
		QCOMPARE(server.process().exitCode(), 0);

		const auto log = server.log();
		QVERIFY2(log.contains("Server shutdown on signal " + QByteArray::number(signalNumber)), log.constData());
		QVERIFY2(log.contains("Server shutdown complete"), log.constData());
		// its own sockets: another test's process may listen on a port this one found free
		QVERIFY(RfbTestSupport::stillListening(sockets) == false);
	}
};

QTEST_GUILESS_MAIN(tst_ServerShutdownSignal)
#include "tst_ServerShutdownSignal.moc"
