// A demo server started by talvo-cli on a real talvo-server with the test VNC server plugin: the server
// completes RunServer with its VNC port and password and hands it to a managed worker, which serves
// viewers with the token the console sent and no other; stopping ends the worker.
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "AuthenticationCredentials.h"
#include "CliSandbox.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "TestViewers.h"
#include "TestVncPattern.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int Timeout = 30000;
constexpr int LogTail = 3000;
// the test VNC server plugin's screen
constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
// what JPEG at the demo server's quality levels costs on average per channel
constexpr double JpegTolerance = 12;

QByteArray token(char fill)
{
	return QByteArray(128, fill);
}

QString startArguments(const QByteArray& token)
{
	return QStringLiteral("{\"demoAccessToken\":\"%1\"}").arg(QString::fromLatin1(token));
}

// The talvo-worker children of the process, read from /proc once.
QList<qint64> workers(qint64 parent)
{
	return ServiceRun::childProcesses(parent, "talvo-worker");
}

double averageError(const QImage& image)
{
	qint64 error = 0;
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			const auto expected = TestVncPattern::pixel(x, y, image.width());
			const auto actual = image.pixel(x, y);
			error += qAbs(qRed(actual) - expected.red) + qAbs(qGreen(actual) - expected.green) +
					 qAbs(qBlue(actual) - expected.blue);
		}
	}
	return double(error) / (3.0 * image.width() * image.height());
}

}


class tst_DemoServerCommand : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_server.setMethod(ServerTest::Method::KeyFile);
		m_key = m_server.installKey(KeyName);
		QVERIFY(m_server.start());

		const auto keyDirectory = m_cli.filePath(QStringLiteral("keys/private/") + KeyName);
		QVERIFY(m_cli.isValid());
		QVERIFY(QDir().mkpath(keyDirectory));
		QVERIFY(m_key.toPEMFile(keyDirectory + QStringLiteral("/key")));
		QVERIFY(QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner));
		m_cli.setValue(QStringLiteral("Authentication/Method"), int(ServerTest::Method::KeyFile));
		m_cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), m_cli.filePath(QStringLiteral("keys/private")));
		m_demoPort = RfbTestSupport::freePort();
		QVERIFY(m_demoPort > 0);
		m_cli.setValue(QStringLiteral("Network/DemoServerPort"), m_demoPort);
		m_host = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());

		// what a console sees of the presenter's own screen
		ServerTest::Console console;
		QVERIFY(console.logOnWithKey(m_server.serverPort(), KeyName, m_key, m_serverInit));

		QVERIFY(start(token('a')));
	}

	void cleanupTestCase()
	{
		m_server.stop();
	}

	// nothing the server or its workers write holds a token
	void tokensAreNotLogged()
	{
		QDir logs(m_server.logDirectory());
		const auto files = logs.entryList(QDir::Files);
		QVERIFY(files.isEmpty() == false);
		for (const auto& name : files)
		{
			QFile file(logs.filePath(name));
			QVERIFY(file.open(QFile::ReadOnly));
			const auto text = file.readAll();
			QVERIFY2(text.contains(token('a')) == false && text.contains(token('a').toBase64()) == false &&
						 text.contains(token('a').toHex()) == false, qPrintable(name));
		}
	}

	void wireTrace()
	{
		ServerTest::Console viewer;
		QVERIFY(viewer.connectTo(m_demoPort));
		QList<int> authTypes;
		QVERIFY(viewer.negotiate(authTypes));
		QCOMPARE(authTypes, QList<int>{ServerTest::TokenAuth});
		QVERIFY(viewer.chooseAuthType(ServerTest::TokenAuth, QStringLiteral("viewer")));
		QVERIFY(viewer.sendToken(token('a')));
		QVERIFY(viewer.receiveSecurityResult());
		QByteArray serverInit;
		QVERIFY(viewer.initialize(serverInit));
		// the presenter's ServerInit as its own server hands it out
		QCOMPARE(serverInit.toHex(), m_serverInit.toHex());
	}

	void closed_data()
	{
		QTest::addColumn<QByteArray>("presented");
		QTest::addColumn<QByteArray>("afterInit");

		QTest::newRow("wrong token") << token('b') << QByteArray();
		QTest::newRow("5000-byte token") << QByteArray(5000, 'a') << QByteArray();
		QTest::newRow("cut text after the handshake") << token('a') << QByteArray::fromHex("060000000000000161");
	}

	void closed()
	{
		QFETCH(QByteArray, presented);
		QFETCH(QByteArray, afterInit);

		ServerTest::Console viewer;
		QList<int> authTypes;
		QVERIFY(viewer.connectTo(m_demoPort));
		QVERIFY(viewer.negotiate(authTypes));
		QVERIFY(viewer.chooseAuthType(ServerTest::TokenAuth, QStringLiteral("viewer")));
		QVERIFY(viewer.sendToken(presented));
		if (afterInit.isEmpty() == false)
		{
			QByteArray serverInit;
			QVERIFY(viewer.receiveSecurityResult());
			QVERIFY(viewer.initialize(serverInit));
			viewer.socket().write(afterInit);
		}
		QVERIFY(viewer.waitForClose());
	}

	void viewersSeeThePresenter()
	{
		TalvoCore::authenticationCredentials().setToken(token('a'));
		TestViewers viewers;
		viewers.start(QStringLiteral("127.0.0.1"), m_demoPort, 2);

		QVERIFY(viewers.waitForFramebuffers([](const QImage& image) {
			return image.size() == QSize(ScreenWidth, ScreenHeight) && averageError(image) <= JpegTolerance;
		}, Timeout));
		QCOMPARE(viewers.computer(0).framebuffer(), viewers.computer(1).framebuffer());
	}

	void refusedTokensSendNothing_data()
	{
		QTest::addColumn<QString>("arguments");

		QTest::newRow("empty token") << QStringLiteral("{\"demoAccessToken\":\"\"}");
		QTest::newRow("127 characters") << startArguments(token('c').left(127));
	}

	void refusedTokensSendNothing()
	{
		QFETCH(QString, arguments);

		const auto before = m_server.log().count("FeatureMessage(DemoServer,0,");
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), m_host,
									   QStringLiteral("DemoServer"), arguments});
		QVERIFY(result.finished);
		// a ping after it: what the console sent before has been read
		QVERIFY(sendPing());
		QCOMPARE(m_server.log().count("FeatureMessage(DemoServer,0,"), before);
	}

	// stop ends the worker; a new demonstration with a new token refuses the old one
	void stopAndRestart()
	{
		const auto running = workers(m_server.process().processId());
		QCOMPARE(running.size(), 1);

		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("stop"), m_host, QStringLiteral("DemoServer")});
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		QTRY_VERIFY_WITH_TIMEOUT(workers(m_server.process().processId()).isEmpty(), Timeout);
		QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::listeningAddresses(m_demoPort).isEmpty(), Timeout);

		QVERIFY(start(token('n')));
		QVERIFY(workers(m_server.process().processId()) != running);

		ServerTest::Console oldViewer;
		QList<int> authTypes;
		QVERIFY(oldViewer.connectTo(m_demoPort));
		QVERIFY(oldViewer.negotiate(authTypes));
		QVERIFY(oldViewer.chooseAuthType(ServerTest::TokenAuth, QStringLiteral("viewer")));
		QVERIFY(oldViewer.sendToken(token('a')));
		QVERIFY(oldViewer.waitForClose());

		ServerTest::Console newViewer;
		QByteArray serverInit;
		QVERIFY(newViewer.logOnWithToken(m_demoPort, token('n'), serverInit));
		QCOMPARE(serverInit, m_serverInit);
	}

private:
	bool start(const QByteArray& demoToken)
	{
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), m_host,
									   QStringLiteral("DemoServer"), startArguments(demoToken)});
		if (result.output != "[OK]\n")
		{
			qWarning() << result.output << result.error;
			return false;
		}

		// the worker, not just anybody, listens on the demo port
		const auto serverPid = m_server.process().processId();
		const auto listening = QTest::qWaitFor([&]() {
			const auto children = workers(serverPid);
			return children.size() == 1 && RfbTestSupport::listensOn(children.first(), m_demoPort);
		}, Timeout);
		if (listening == false)
		{
			qWarning() << m_server.log().right(LogTail);
		}
		return listening;
	}

	bool sendPing()
	{
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("stop"), m_host, QStringLiteral("FullScreenDemo")});
		return result.output == "[OK]\n" && m_server.waitForLog("FeatureMessage(FullScreenDemo,3,");
	}

	ServerTest::ServerRun m_server;
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("demo")}};
	Crypto::PrivateKey m_key;
	QByteArray m_serverInit;
	int m_demoPort{0};
	QString m_host;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_DemoServerCommand>(argc, argv, TalvoCore::Component::CLI);
}

#include "tst_DemoServerCommand.moc"
