// Console connections as viewers of a demo server that reads the test VNC server plugin: with the token
// each one ends up with the test pattern, with another token or none they are refused; a viewer who comes
// to a demo server that rests for want of viewers gets the picture as well.
#include <QTest>
#include <QThread>

#include "AuthenticationCredentials.h"
#include "DemoConfiguration.h"
#include "DemoServer.h"
#include "DemoTestSupport.h"
#include "FeatureTestSupport.h"
#include "PluginTestLoader.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "TestTimeout.h"
#include "TestViewers.h"
#include "VncServerPluginInterface.h"

namespace {

constexpr int Timeout = 20000;
constexpr int ViewerCount = 3;
// what JPEG at the demo server's first quality level costs on average, per channel
constexpr double JpegTolerance = 12;
const QSize ScreenSize(320, 200);
const QByteArray VncPassword("demopass");

QByteArray token(char fill)
{
	return QByteArray(AuthenticationCredentials::TokenSize, fill);
}

}


class tst_DemoServerViewers : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		qputenv("TALVO_TEST_VNC_SERVER_SIZE", QStringLiteral("%1x%2").arg(ScreenSize.width()).arg(ScreenSize.height()).toLatin1());
		auto* plugin = qobject_cast<VncServerPluginInterface*>(PluginTestLoader::pluginObject(QStringLiteral("test-vnc-server")));
		QVERIFY(plugin);
		m_vncPort = FeatureTestSupport::freeLoopbackPort();
		m_vncThread.reset(QThread::create([plugin, port = m_vncPort]() { plugin->runServer(port, VncPassword); }));
		m_vncThread->start();
		QVERIFY(DemoTestSupport::waitFor([this]() { return RfbTestSupport::listensOn(QCoreApplication::applicationPid(), m_vncPort); }));

		m_configuration = std::make_unique<DemoConfiguration>(&TalvoCore::config());
		m_server = std::make_unique<DemoServer>(m_vncPort, VncPassword, token('d'), *m_configuration, 0, nullptr);
		QVERIFY(m_server->isListening());
	}

	void cleanupTestCase()
	{
		m_server.reset();
		m_vncThread->requestInterruption();
		m_vncThread->wait();
	}

	void viewers_data()
	{
		QTest::addColumn<QByteArray>("credentialToken");
		QTest::addColumn<bool>("admitted");

		QTest::newRow("the token") << token('d') << true;
		QTest::newRow("another token") << token('e') << false;
		QTest::newRow("no token") << QByteArray() << false;
	}

	void viewers()
	{
		QFETCH(QByteArray, credentialToken);
		QFETCH(bool, admitted);

		AuthenticationCredentials credentials;
		credentials.setToken(credentialToken);
		TalvoCore::authenticationCredentials() = credentials;

		TestViewers viewers;
		viewers.start(QStringLiteral("127.0.0.1"), m_server->serverPort(), ViewerCount);

		if (admitted)
		{
			QString mismatch;
			QVERIFY2(viewers.waitForFramebuffers([&](const QImage& image) {
				return DemoTestSupport::showsTestPattern(image, ScreenSize, JpegTolerance, &mismatch);
			}, Timeout), qPrintable(mismatch));
			for (int i = 0; i < ViewerCount; ++i)
			{
				QTRY_VERIFY_WITH_TIMEOUT(viewers.frames(i) > 0, Timeout);
				QCOMPARE(viewers.computer(i).state(), ComputerControlInterface::State::Connected);
			}
			QCOMPARE(m_server->connectionCount(), ViewerCount);
			// the same bytes for all: the same picture, to the pixel
			for (int i = 1; i < ViewerCount; ++i)
			{
				QCOMPARE(viewers.computer(i).framebuffer(), viewers.computer(0).framebuffer());
			}
		}
		else
		{
			QTRY_COMPARE_WITH_TIMEOUT(viewers.countInState(ComputerControlInterface::State::AuthenticationFailed),
									  ViewerCount, Timeout);
			QCOMPARE(viewers.totalFrames(), 0);
		}
	}

	void viewerOfARestingDemoServer()
	{
		constexpr int IdleTime = 200;
		qputenv(TestTimeout::variable(DemoServer::IdleTimeName).constData(), QByteArray::number(IdleTime));
		DemoServer server(m_vncPort, VncPassword, token('r'), *m_configuration, 0, nullptr);
		qunsetenv(TestTimeout::variable(DemoServer::IdleTimeName).constData());
		QVERIFY(server.isListening());
		QTRY_VERIFY_WITH_TIMEOUT(server.isPulling() == false, Timeout);

		AuthenticationCredentials credentials;
		credentials.setToken(token('r'));
		TalvoCore::authenticationCredentials() = credentials;
		TestViewers viewers;
		viewers.start(QStringLiteral("127.0.0.1"), server.serverPort(), 1);
		QString mismatch;
		QVERIFY2(viewers.waitForFramebuffers([&](const QImage& image) {
			return DemoTestSupport::showsTestPattern(image, ScreenSize, JpegTolerance, &mismatch);
		}, Timeout), qPrintable(mismatch));
		QVERIFY(server.isPulling());

		viewers.stop();
		QTRY_VERIFY_WITH_TIMEOUT(server.isPulling() == false, Timeout);
	}

private:
	int m_vncPort{0};
	std::unique_ptr<QThread> m_vncThread;
	std::unique_ptr<DemoConfiguration> m_configuration;
	std::unique_ptr<DemoServer> m_server;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoServerViewers>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_DemoServerViewers.moc"
