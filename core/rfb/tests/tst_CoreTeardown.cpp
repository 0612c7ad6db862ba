// A program that stops its connections just before it ends: the core object goes with its event loop
// already gone, so the deletion its teardown posts once a thread has ended never runs. The core must end
// them itself, or their threads outlive what they use.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include "ConfigurationTestEnvironment.h"
#include "ConnectionTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"

using namespace ConnectionTestSupport;

namespace {

constexpr int StateTimeout = 15000;

enum class Peer {
	VncServer,
	SilentServer
};

enum class Owner {
	VncConnection,
	TalvoConnection
};

}

Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(Owner)


class tst_CoreTeardown : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_vncServer.start());
		QVERIFY(m_silentServer.listen(QHostAddress::LocalHost, 0));
	}

	void stoppedConnectionsEndWithTheCore_data()
	{
		QTest::addColumn<Peer>("peer");
		QTest::addColumn<Owner>("owner");

		QTest::newRow("connected") << Peer::VncServer << Owner::VncConnection;
		QTest::newRow("waiting for a silent server") << Peer::SilentServer << Owner::VncConnection;
		QTest::newRow("waiting, in a console connection") << Peer::SilentServer << Owner::TalvoConnection;
	}

	void stoppedConnectionsEndWithTheCore()
	{
		QFETCH(Peer, peer);
		QFETCH(Owner, owner);

		auto core = std::make_unique<TalvoCore>(QCoreApplication::instance(), TalvoCore::Component::CLI,
												 QStringLiteral("Test"));
		TalvoCore::config().setLogToStdErr(false);

		auto* talvoConnection = owner == Owner::TalvoConnection ? new TalvoConnection : nullptr;
		auto* connection = talvoConnection ? talvoConnection->vncConnection() : new VncConnection;
		bool connectionDestroyed = false;
		bool talvoConnectionDestroyed = false;
		connect(connection, &QObject::destroyed, [&]() { connectionDestroyed = true; });
		if (talvoConnection)
		{
			connect(talvoConnection, &QObject::destroyed, [&]() { talvoConnectionDestroyed = true; });
		}

		connection->setHost(QStringLiteral("127.0.0.1"));
		connection->setPort(peer == Peer::VncServer ? m_vncServer.port() : m_silentServer.serverPort());
		connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);
		connection->start();
		if (peer == Peer::VncServer)
		{
			QTRY_VERIFY_WITH_TIMEOUT(connection->hasValidFramebuffer(), StateTimeout);
		}
		else
		{
			QVERIFY(m_silentServer.waitForNewConnection(StateTimeout));
			delete m_silentServer.nextPendingConnection();
		}

		// as a program's last lines do: stop, then leave main without running the event loop again
		if (talvoConnection)
		{
			talvoConnection->stopAndDeleteLater();
		}
		else
		{
			connection->stopAndDeleteLater();
		}
		core.reset();

		QVERIFY(connectionDestroyed);
		QCOMPARE(talvoConnectionDestroyed, talvoConnection != nullptr);
	}

private:
	TestVncServer m_vncServer;
	QTcpServer m_silentServer;

};


int main(int argc, char** argv)
{
	ConfigurationTestEnvironment environment;
	if (environment.isValid() == false)
	{
		qCritical("could not create the temporary test folder");
		return 1;
	}
	qputenv("TALVO_LOG_LEVEL", "crit");

	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	environment.setUp();

	tst_CoreTeardown test;
	const auto result = QTest::qExec(&test, argc, argv);

	if (environment.realLocationsUntouched() == false)
	{
		qCritical() << "the test changed real settings locations" << environment.realLocations();
		return 1;
	}
	return result;
}

#include "tst_CoreTeardown.moc"
