// A viewer that connects and says nothing holds its thread only for the handshake's 30 s; one that
// stops in the middle of the handshake likewise.
#include <QElapsedTimer>
#include <QTest>

#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoTestSupport.h"
#include "SandboxedTestMain.h"
#include "VncServerProtocol.h"

using namespace DemoTestSupport;

namespace {

constexpr int CloseTimeout = VncServerProtocol::DefaultHandshakeTimeout + 15000;

}


class tst_DemoServerHandshakeTimeout : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void silentViewersAreClosed()
	{
		ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		DemoConfiguration configuration(&TalvoCore::config());
		DemoServer server(vncServer.port(), QByteArray("secret"), QByteArray(128, 't'), configuration, 0, nullptr);
		QVERIFY(waitFor([&]() { return vncServer.isRunning(); }));

		QElapsedTimer elapsed;
		elapsed.start();
		ScriptedViewer silent;
		QVERIFY(silent.connectTo(server.serverPort()));
		ScriptedViewer halfway;
		QVERIFY(halfway.connectTo(server.serverPort()));
		QCOMPARE(halfway.negotiate(), QList<int>{TokenAuthType});

		QVERIFY(waitForDisconnected(silent.socket(), CloseTimeout));
		QVERIFY(waitForDisconnected(halfway.socket(), CloseTimeout));
		QVERIFY(elapsed.elapsed() >= VncServerProtocol::DefaultHandshakeTimeout - 1000);
		QVERIFY(waitFor([&]() { return server.connectionCount() == 0; }));
	}

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoServerHandshakeTimeout>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_DemoServerHandshakeTimeout.moc"
