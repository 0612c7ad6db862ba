// The VNC server thread: plugin choice, ports, the internal password and stopping a running plugin.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "AuthenticationCredentials.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncServer.h"

namespace {

const QUuid TestPluginUid(QStringLiteral("5b1c6f9e-2d4a-4c1b-9e3f-7a0d8c2e4b61"));

}


class tst_VncServer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void pluginChoice_data()
	{
		QTest::addColumn<QUuid>("configured");
		QTest::addColumn<bool>("found");

		QTest::newRow("configured plugin") << TestPluginUid << true;
		QTest::newRow("unknown plugin and no default one") << QUuid::createUuid() << false;
	}

	void pluginChoice()
	{
		QFETCH(QUuid, configured);
		QFETCH(bool, found);

		TalvoCore::config().setVncServerPlugin(configured);
		TalvoCore::config().setVncServerPort(11200);
		VncServer server;
		QCOMPARE(server.plugin() != nullptr, found);
		QCOMPARE(server.serverBasePort(), 11200);
		QCOMPARE(server.serverPort(), 11200 + TalvoCore::sessionId());
	}

	void internalPassword()
	{
		TalvoCore::config().setVncServerPlugin(TestPluginUid);

		VncServer first;
		const auto firstPassword = first.password().toByteArray();
		VncServer second;
		const auto secondPassword = second.password().toByteArray();

		QCOMPARE(firstPassword.size(), VncServer::InternalPasswordLength);
		QCOMPARE(secondPassword.size(), VncServer::InternalPasswordLength);
		QVERIFY(firstPassword != secondPassword);
		QCOMPARE(TalvoCore::authenticationCredentials().internalVncServerPassword().toByteArray(), secondPassword);
		for (const auto character : firstPassword + secondPassword)
		{
			QVERIFY(QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/").contains(character));
		}
	}

	void destroyedWhileServing()
	{
		const auto port = RfbTestSupport::freePort();
		QVERIFY(port > 0);
		TalvoCore::config().setVncServerPlugin(TestPluginUid);
		TalvoCore::config().setVncServerPort(port - TalvoCore::sessionId());

		auto server = std::make_unique<VncServer>();
		QVERIFY(server->plugin());
		server->prepare();
		server->start();
		QVERIFY(RfbTestSupport::waitForListening(port, 1));
		QCOMPARE(RfbTestSupport::listeningAddresses(port), QStringList{QStringLiteral("127.0.0.1")});

		// the plugin is asked to stop and the thread is waited for before the object goes
		QSignalSpy finished(server.get(), &QThread::finished);
		server.reset();
		QCOMPARE(finished.count(), 1);
		QVERIFY(RfbTestSupport::listeningAddresses(port).isEmpty());
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_VncServer>(argc, argv);
}

#include "tst_VncServer.moc"
