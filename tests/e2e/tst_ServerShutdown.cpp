// talvo-service stopping a real talvo-server that serves the offscreen VNC server: the server ends its event
// loop on the signal, tears down in order and exits with 0, and leaves no port open and no worker behind.
#include <csignal>

#include <QTest>

#include "RfbTestSupport.h"
#include "ServiceRun.h"

class tst_ServerShutdown : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void serviceStopsServer()
	{
		ServiceRun service(ServiceRun::ServerProgram::Real);
		QVERIFY(service.isValid());

		const auto serverPort = RfbTestSupport::freePort();
		auto vncPort = serverPort;
		while (vncPort == serverPort)
		{
			vncPort = RfbTestSupport::freePort();
		}
		auto workerPort = serverPort;
		while (workerPort == serverPort || workerPort == vncPort)
		{
			workerPort = RfbTestSupport::freePort();
		}
		service.setValue(QStringLiteral("VncServer/Plugin"), QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}"));
		service.setValue(QStringLiteral("Network/TalvoServerPort"), serverPort);
		service.setValue(QStringLiteral("Network/VncServerPort"), vncPort);
		service.setValue(QStringLiteral("Network/FeatureWorkerManagerPort"), workerPort);

		QVERIFY(service.start({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}));
		// the server's own sockets: another test's process may listen on a port this one found free
		qint64 server = 0;
		QSet<QByteArray> sockets;
		QTRY_VERIFY2_WITH_TIMEOUT(
			(server = ServiceRun::childProcess(service.processId(), "talvo-server")) > 0 &&
				RfbTestSupport::listensOn(server, serverPort) && RfbTestSupport::listensOn(server, vncPort) &&
				RfbTestSupport::listensOn(server, workerPort),
			service.output().constData(), ServiceRun::ProcessTimeout);
		for (const auto port : {serverPort, vncPort, workerPort})
		{
			sockets.unite(RfbTestSupport::listeningSockets(server, port));
		}
		const auto workers = ServiceRun::childProcesses(server, "talvo-worker");

		QVERIFY2(service.stop(SIGTERM), service.output().constData());

		// the service saw its server end by itself with 0, and the server logged its way out
		const auto serviceLog = service.log();
		QVERIFY2(serviceLog.contains(QStringLiteral("server of session 0 stopped with exit code 0")), qPrintable(serviceLog));
		const auto serverLog = service.log(QStringLiteral("Server"));
		QVERIFY2(serverLog.contains(QStringLiteral("Server shutdown on signal %1").arg(SIGTERM)), qPrintable(serverLog));
		QVERIFY2(serverLog.contains(QStringLiteral("Server shutdown complete")), qPrintable(serverLog));
		QVERIFY(serverLog.indexOf(QStringLiteral("Server shutdown on signal")) <
				serverLog.indexOf(QStringLiteral("Server shutdown complete")));

		QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::stillListening(sockets) == false, ServiceRun::ProcessTimeout);
		QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(server)) == false ||
				ServiceRun::childProcesses(1, "talvo-server").contains(server) == false);
		for (const auto worker : workers)
		{
			QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(worker), 0) != 0, ServiceRun::ProcessTimeout);
		}
	}
};

QTEST_GUILESS_MAIN(tst_ServerShutdown)
#include "tst_ServerShutdown.moc"
