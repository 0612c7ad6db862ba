// A local process that guesses the offscreen VNC server's password in a loop slows only itself down:
// consoles keep getting through talvo-server, whose proxy knows the password.
#include <QTest>

#include <atomic>
#include <thread>

#include "ServerTestSupport.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
constexpr int Consoles = 3;

}


class tst_VncPasswordGuessing : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (RfbTestSupport::pythonProgram().isEmpty())
		{
			QSKIP("no python3 to run the guessing RFB client");
		}
	}

	void consolesGetThroughWhileAnotherProcessGuesses()
	{
		ServerRun server;
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		const auto key = server.installKey(KeyName);
		QVERIFY(server.start());

		// another local process fails the VNC password, again and again, until the test ends
		std::atomic_bool guessing{true};
		std::atomic_int failures{0};
		const auto vncPort = server.vncPort();
		std::thread guesser([&]() {
			while (guessing)
			{
				const auto result = RfbTestSupport::runClient(QStringLiteral("127.0.0.1"), vncPort, "guess-00");
				if (result.exitCode == RfbTestSupport::ClientAuthenticationFailed)
				{
					++failures;
				}
			}
		});
		const auto stopGuessing = qScopeGuard([&]() {
			guessing = false;
			guesser.join();
		});

		// more failures than the lock-out that once shut everyone out took
		QTRY_VERIFY_WITH_TIMEOUT(failures >= 3, 4 * RfbTestSupport::ClientTimeout);

		for (int i = 0; i < Consoles; ++i)
		{
			Console console;
			QByteArray serverInit;
			QVERIFY2(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit), server.log().right(3000).constData());
			QCOMPARE(qFromBigEndian<quint16>(serverInit.constData()), quint16(640));
			console.sendEncodings({0});
			console.requestUpdate(false, 16, 16);
			QByteArray pixels;
			QVERIFY(console.readRawUpdate(pixels));
			QCOMPARE(pixels.size(), 16 * 16 * 4);
		}

		const auto guessed = failures.load();
		QVERIFY(guessed >= 3);
		qInfo() << "failed VNC authentications meanwhile:" << guessed;
		QVERIFY(server.log().contains("wrong VNC password from"));
	}

};

QTEST_GUILESS_MAIN(tst_VncPasswordGuessing)
#include "tst_VncPasswordGuessing.moc"
