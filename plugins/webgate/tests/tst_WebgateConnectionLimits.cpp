// The Web API's limits that wait on its own timers: one connection at most, the idle time-out ending a
// connection, and clients that leave while their request still runs (a slow debug route, an
// authentication at a host that never speaks RFB) while the server keeps answering.
#include <QTcpServer>
#include <QTest>

#include "ServerTestSupport.h"
#include "WebgateTestSupport.h"

namespace {

using WebgateTest::curl;

const auto KeyName = QStringLiteral("webgate");
constexpr int IdleTimeout = 2;
constexpr int IdleWaitTimeout = 20000;

}


class tst_WebgateConnectionLimits : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (WebgateTest::curlProgram().isEmpty())
		{
			QSKIP("curl is not installed");
		}

		m_talvoServer.setMethod(ServerTest::Method::KeyFile);
		const auto key = m_talvoServer.installKey(KeyName);
		QVERIFY(m_talvoServer.start());

		m_webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_talvoServer.serverPort());
		m_webgate.setValue(QStringLiteral("Webgate/ConnectionLimit"), 1);
		m_webgate.setValue(QStringLiteral("Webgate/ConnectionIdleTimeout"), IdleTimeout);
		QVERIFY(m_webgate.start());

		const auto body = QJsonDocument(QJsonObject{
			{QStringLiteral("method"), WebgateTest::KeyFileMethod},
			{QStringLiteral("credentials"), QJsonObject{{QStringLiteral("keyname"), KeyName},
														{QStringLiteral("keydata"), QString::fromUtf8(key.toPEM().toByteArray())}}}
		}).toJson(QJsonDocument::Compact);
		QFile file(m_webgate.filePath(QStringLiteral("login.json")));
		QVERIFY(file.open(QFile::WriteOnly) && file.write(body) == body.size());
	}

	void limitAndIdleTimeout()
	{
		const auto first = login(m_webgate);
		QCOMPARE(first.status, 200);
		const auto header = QStringLiteral("Connection-Uid: ") + first.json()[QStringLiteral("connection-uid")].toString();

		const auto second = login(m_webgate);
		QCOMPARE(second.status, 429);
		QCOMPARE(second.body,
				 QByteArrayLiteral(R"({"error":{"code":7,"message":"Limit for maximum number of connections reached"}})"));

		// requests keep the connection
		QCOMPARE(curl({m_webgate.url(QStringLiteral("user")), QStringLiteral("-H"), header}).status, 200);

		// without requests it ends, and its place is free again
		const QDeadlineTimer deadline(IdleWaitTimeout);
		QElapsedTimer elapsed;
		elapsed.start();
		int status = 0;
		do
		{
			QTest::qWait(200);
			status = curl({m_webgate.url(QStringLiteral("framebuffer?format=none")), QStringLiteral("-H"), header}).status;
			if (status != 401)
			{
				// an answer restarted the idle time: wait for it without asking
				QTest::qWait(IdleTimeout * 1000 + 500);
			}
		}
		while (status != 401 && deadline.hasExpired() == false);
		QCOMPARE(status, 401);

		const auto third = login(m_webgate);
		QCOMPARE(third.status, 200);
		QCOMPARE(curl({QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("-H"),
					   QStringLiteral("Connection-Uid: ") + third.json()[QStringLiteral("connection-uid")].toString(),
					   m_webgate.url(QStringLiteral("authentication/127.0.0.1"))}).status, 200);
	}

	void clientsLeaving()
	{
		QTcpServer silentServer;
		QVERIFY(silentServer.listen(QHostAddress::LocalHost));

		WebgateTest::ServerRun webgate;
		webgate.setEnvironment(QStringLiteral("TALVO_WEBGATE_DEBUG"), QStringLiteral("1"));
		webgate.setValue(QStringLiteral("Network/TalvoServerPort"), silentServer.serverPort());
		webgate.setValue(QStringLiteral("Webgate/ConnectionAuthenticationTimeout"), 3);
		QVERIFY(webgate.start());

		const auto page = curl({webgate.url(QStringLiteral("debug/info"))});
		QCOMPARE(page.status, 200);
		QVERIFY(page.body.contains("<h1>Lumeno Webgate Debug Information</h1>"));

		QFile file(webgate.filePath(QStringLiteral("login.json")));
		QVERIFY(file.open(QFile::WriteOnly) && file.write(R"({"method":"0c69b301-81b4-42d6-8fae-128cdd113314"})") > 0);
		file.close();

		for (int round = 0; round < 3; ++round)
		{
			const auto slow = curl({QStringLiteral("--max-time"), QStringLiteral("1"), webgate.url(QStringLiteral("debug/sleep/2"))});
			QCOMPARE(slow.exitCode, 28);
			const auto silent = curl({QStringLiteral("--max-time"), QStringLiteral("1"), QStringLiteral("-X"), QStringLiteral("POST"),
									  QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("--data-binary"),
									  QStringLiteral("@") + webgate.filePath(QStringLiteral("login.json")),
									  webgate.url(QStringLiteral("authentication/127.0.0.1"))});
			QCOMPARE(silent.exitCode, 28);
		}

		// the answers found their clients gone; the server lives on and answers
		const auto answered = curl({webgate.url(QStringLiteral("debug/sleep/3"))});
		QCOMPARE(answered.status, 200);
		QCOMPARE(answered.body, QByteArrayLiteral("{}"));
		QCOMPARE(webgate.process().state(), QProcess::Running);
	}

private:
	static WebgateTest::Reply login(WebgateTest::ServerRun& webgate)
	{
		return curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Expect:"),
					 QStringLiteral("--data-binary"), QStringLiteral("@") + webgate.filePath(QStringLiteral("login.json")),
					 webgate.url(QStringLiteral("authentication/127.0.0.1"))});
	}

	ServerTest::ServerRun m_talvoServer;
	WebgateTest::ServerRun m_webgate;

};


QTEST_GUILESS_MAIN(tst_WebgateConnectionLimits)

#include "tst_WebgateConnectionLimits.moc"
