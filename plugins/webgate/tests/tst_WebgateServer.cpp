// The Web API end to end: "talvo-cli webgate runserver" in front of a real talvo-server with the test VNC
// server plugin, asked with curl as a web client would; the answers' texts, codes and statuses, a whole
// session from the key login to its end, and who may use a connection.
#include <csignal>

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTest>

#include "ServerTestSupport.h"
#include "WebgateTestSupport.h"

namespace {

using WebgateTest::curl;

const auto FramebufferWidth = 1280;
const auto FramebufferHeight = 720;
const auto KeyName = QStringLiteral("webgate");
const auto Password = QStringLiteral("Secret-Passw0rd-4711");
constexpr int FramebufferWaitTimeout = 20000;
constexpr int OpensslTimeout = 60000;

// The key in PEM, encrypted with a pass phrase.
QByteArray protectedKey(const QByteArray& pem)
{
	QProcess openssl;
	openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-aes256"), QStringLiteral("-passout"),
											  QStringLiteral("pass:phrase")});
	openssl.write(pem);
	openssl.closeWriteChannel();
	return openssl.waitForFinished(OpensslTimeout) && openssl.exitCode() == 0 ? openssl.readAllStandardOutput() : QByteArray();
}

}


class tst_WebgateServer : public QObject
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
		m_key = m_talvoServer.installKey(KeyName);
		m_talvoServer.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"),
									 QStringLiteral("%1x%2").arg(FramebufferWidth).arg(FramebufferHeight));
		QVERIFY(m_talvoServer.start());

		m_webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_talvoServer.serverPort());
		m_webgate.setValue(QStringLiteral("Webgate/ConnectionAuthenticationTimeout"), 10);
		// the debug log is where secrets could leak
		m_webgate.setEnvironment(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("5"));
		QVERIFY(m_webgate.start());

		m_keyData = m_key.toPEM().toByteArray();
		QVERIFY(writeBody(QStringLiteral("login.json"), authenticationBody(KeyName, m_keyData)));
	}

	void notFound_data()
	{
		QTest::addColumn<QString>("method");
		QTest::addColumn<QString>("path");

		QTest::newRow("root") << "GET" << "/";
		QTest::newRow("no prefix") << "GET" << "/user";
		QTest::newRow("unknown route") << "GET" << "/api/v1/nothing";
		QTest::newRow("wrong method") << "POST" << "/api/v1/user";
		QTest::newRow("debug info without debug flag") << "GET" << "/api/v1/debug/info";
		QTest::newRow("debug sleep without debug flag") << "GET" << "/api/v1/debug/sleep/1";
	}

	void notFound()
	{
		QFETCH(QString, method);
		QFETCH(QString, path);

		const auto reply = curl({QStringLiteral("-X"), method, QStringLiteral("-H"), QStringLiteral("Expect:"),
								 QStringLiteral("http://127.0.0.1:%1%2").arg(m_webgate.port()).arg(path)});
		QCOMPARE(reply.status, 404);
		QCOMPARE(reply.contentType, QByteArrayLiteral("text/plain"));
		QCOMPARE(reply.body, WebgateTest::NotFoundText);
	}

	void invalidConnection_data()
	{
		QTest::addColumn<QString>("path");
		QTest::addColumn<QString>("header");

		QTest::newRow("no uid") << "user" << "";
		QTest::newRow("not a uuid") << "user" << "Connection-Uid: nonsense";
		QTest::newRow("unknown uid") << "framebuffer" << "Connection-Uid: 2f1c3a52-0d6e-4a41-9d36-1c7f9a3e2b10";
		QTest::newRow("features") << "feature" << "";
		QTest::newRow("session") << "session" << "";
	}

	void invalidConnection()
	{
		QFETCH(QString, path);
		QFETCH(QString, header);

		QStringList arguments{m_webgate.url(path)};
		if (header.isEmpty() == false)
		{
			arguments += {QStringLiteral("-H"), header};
		}
		const auto reply = curl(arguments);
		QCOMPARE(reply.status, 401);
		QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
		QCOMPARE(reply.body, QByteArrayLiteral(R"({"error":{"code":2,"message":"Invalid connection"}})"));
	}

	void methods()
	{
		const auto reply = curl({m_webgate.url(QStringLiteral("authentication/127.0.0.1"))});
		QCOMPARE(reply.status, 200);
		QCOMPARE(reply.body, QStringLiteral(R"({"methods":["%1"]})").arg(WebgateTest::KeyFileMethod).toUtf8());
	}

	void refusedAuthentication_data()
	{
		QTest::addColumn<QByteArray>("body");
		QTest::addColumn<int>("status");
		QTest::addColumn<int>("code");

		const auto otherKey = Crypto::PrivateKey::generate(2048).toPEM().toByteArray();
		QTest::newRow("key the server does not know") << authenticationBody(KeyName, otherKey) << 401 << 6;
		QTest::newRow("key name missing") << authenticationBody({}, otherKey) << 400 << 4;
		QTest::newRow("key data no key") << authenticationBody(KeyName, "no key") << 400 << 4;
		const auto withPassPhrase = protectedKey(m_keyData);
		QVERIFY(withPassPhrase.contains("ENCRYPTED PRIVATE KEY"));
		QTest::newRow("key with pass phrase") << authenticationBody(KeyName, withPassPhrase) << 400 << 4;
		QTest::newRow("no method") << QByteArray(R"({"credentials":{}})") << 400 << 1;
		QTest::newRow("not json") << QByteArray("method=1") << 400 << 1;
		QTest::newRow("method never offered")
			<< QByteArray(R"({"method":"0f4e6525-56e9-4660-8e4e-959e6b53f737"})") << 400 << 5;
		QTest::newRow("logon not offered") << WebgateTest::logonBody(QStringLiteral("a"), Password) << 400 << 5;
	}

	void refusedAuthentication()
	{
		QFETCH(QByteArray, body);
		QFETCH(int, status);
		QFETCH(int, code);

		QVERIFY(writeBody(QStringLiteral("refused.json"), body));
		const auto reply = post(QStringLiteral("authentication/127.0.0.1"), QStringLiteral("refused.json"));
		QCOMPARE(reply.status, status);
		QCOMPARE(reply.json()[QStringLiteral("error")][QStringLiteral("code")].toInt(), code);
	}

	void session()
	{
		const auto before = QDateTime::currentSecsSinceEpoch();
		const auto login = post(QStringLiteral("authentication/127.0.0.1"), QStringLiteral("login.json"));
		QCOMPARE(login.status, 200);
		const auto answer = login.json();
		QCOMPARE(answer.keys(), (QStringList{QStringLiteral("connection-uid"), QStringLiteral("validUntil")}));
		const auto uid = answer[QStringLiteral("connection-uid")].toString();
		QCOMPARE(QUuid::fromString(uid).version(), QUuid::Random);
		QCOMPARE(uid, QUuid::fromString(uid).toString(QUuid::WithoutBraces));
		const auto validUntil = qint64(answer[QStringLiteral("validUntil")].toDouble());
		QVERIFY(validUntil >= before + 10800);
		QVERIFY(validUntil <= QDateTime::currentSecsSinceEpoch() + 10800);

		const auto header = QStringLiteral("Connection-Uid: ") + uid;

		// the first image comes once the server sent a whole framebuffer
		WebgateTest::Reply image;
		const QDeadlineTimer deadline(FramebufferWaitTimeout);
		do
		{
			image = curl({m_webgate.url(QStringLiteral("framebuffer")), QStringLiteral("-H"), header});
		}
		while (image.status == 503 && deadline.hasExpired() == false);
		QCOMPARE(image.status, 200);
		QCOMPARE(image.contentType, QByteArrayLiteral("image/png"));
		QCOMPARE(QImage::fromData(image.body, "PNG").size(), QSize(FramebufferWidth, FramebufferHeight));

		const auto scaled = curl({m_webgate.url(QStringLiteral("framebuffer?width=640")), QStringLiteral("-H"), header});
		QCOMPARE(scaled.status, 200);
		QCOMPARE(QImage::fromData(scaled.body, "PNG").size(), QSize(640, 360));

		const auto exact = curl({m_webgate.url(QStringLiteral("framebuffer?width=640&height=100&format=jpg&quality=50")),
								 QStringLiteral("-H"), header});
		QCOMPARE(exact.status, 200);
		QCOMPARE(exact.contentType, QByteArrayLiteral("image/jpeg"));
		QCOMPARE(QImage::fromData(exact.body, "JPG").size(), QSize(640, 100));

		const auto upperCase = curl({m_webgate.url(QStringLiteral("framebuffer?format=PNG")), QStringLiteral("-H"), header});
		QCOMPARE(upperCase.status, 503);
		QCOMPARE(upperCase.body, QByteArrayLiteral(R"({"error":{"code":9,"message":"Unsupported image format"}})"));

		// the header's name in any case, the uid in braces
		const auto user = curl({m_webgate.url(QStringLiteral("user")), QStringLiteral("-H"),
								QStringLiteral("connection-uid: {%1}").arg(uid)});
		QCOMPARE(user.status, 200);
		QCOMPARE(user.json().keys(), (QStringList{QStringLiteral("fullName"), QStringLiteral("login")}));

		const auto session = curl({m_webgate.url(QStringLiteral("session")), QStringLiteral("-H"), header});
		QCOMPARE(session.status, 200);
		QCOMPARE(session.json().keys(), (QStringList{QStringLiteral("sessionClientAddress"), QStringLiteral("sessionClientName"),
													 QStringLiteral("sessionHostName"), QStringLiteral("sessionId"),
													 QStringLiteral("sessionUptime")}));

		const auto features = curl({m_webgate.url(QStringLiteral("feature")), QStringLiteral("-H"), header});
		QCOMPARE(features.status, 200);
		const auto list = QJsonDocument::fromJson(features.body).array();
		QVERIFY(list.isEmpty() == false);
		for (const auto& feature : list)
		{
			QCOMPARE(feature.toObject().keys(), (QStringList{QStringLiteral("active"), QStringLiteral("name"),
															 QStringLiteral("parentUid"), QStringLiteral("uid")}));
		}

		const auto unknownFeature = curl({m_webgate.url(QStringLiteral("feature/6a2a0a1c-7a7c-4d4e-9a57-0bb8e7a1a001")),
										  QStringLiteral("-H"), header});
		QCOMPARE(unknownFeature.body, QByteArrayLiteral(R"({"active":false})"));

		QVERIFY(writeBody(QStringLiteral("empty.json"), "{}"));
		const auto setUnknown = curl({QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"), QStringLiteral("Expect:"),
									  QStringLiteral("-H"), header, QStringLiteral("--data-binary"),
									  QStringLiteral("@") + m_webgate.filePath(QStringLiteral("empty.json")),
									  m_webgate.url(QStringLiteral("feature/6a2a0a1c-7a7c-4d4e-9a57-0bb8e7a1a001"))});
		QCOMPARE(setUnknown.status, 400);
		QCOMPARE(setUnknown.json()[QStringLiteral("error")][QStringLiteral("code")].toInt(), 3);

		// another peer cannot use the connection, even with its uid
		const auto stranger = curl({QStringLiteral("--interface"), QStringLiteral("127.0.0.2"),
									m_webgate.url(QStringLiteral("user")), QStringLiteral("-H"), header});
		QCOMPARE(stranger.status, 401);

		const auto close = curl({QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("-H"), header,
								 m_webgate.url(QStringLiteral("authentication/127.0.0.1"))});
		QCOMPARE(close.status, 200);
		QCOMPARE(close.body, QByteArrayLiteral("{}"));

		const auto after = curl({m_webgate.url(QStringLiteral("user")), QStringLiteral("-H"), header});
		QCOMPARE(after.status, 401);

		// the debug log saw all of it but none of the secrets
		const auto log = m_webgate.log();
		QVERIFY(log.contains("[Webgate]"));
		QVERIFY(log.contains(uid.toUtf8()) == false);
		QVERIFY(log.contains(uid.left(13).toUtf8()) == false);
		const auto keyLine = m_keyData.split('\n').value(1);
		QVERIFY(keyLine.size() > 20);
		QVERIFY(log.contains(keyLine) == false);
		QVERIFY(log.contains(Password.toUtf8()) == false);
		QVERIFY(log.contains("<hidden>"));
	}

	void loopbackOnly()
	{
		QCOMPARE(RfbTestSupport::listeningAddresses(m_webgate.port()),
				 (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}));
		QVERIFY(m_webgate.log().contains("on 127.0.0.1 and ::1 only"));
	}

	void portInUse()
	{
		WebgateTest::ServerRun second;
		second.setValue(QStringLiteral("Webgate/HttpServerPort"), m_webgate.port());
		QVERIFY(second.start(false));
		QVERIFY(second.process().waitForFinished(WebgateTest::StartTimeout));
		QCOMPARE(second.process().exitCode(), 255);
		QVERIFY((second.process().readAllStandardOutput() + second.process().readAllStandardError()).contains(
			QStringLiteral("Failed to start Webgate server at port %1").arg(m_webgate.port()).toUtf8()));
	}

	// a service manager ends the server with SIGTERM, a terminal with SIGINT: it closes its Web API connection to
	// the talvo-server and an idle client's socket, frees the port and ends normally
	void shutdownSignal_data()
	{
		QTest::addColumn<int>("signalNumber");

		QTest::newRow("SIGTERM") << int(SIGTERM);
		QTest::newRow("SIGINT") << int(SIGINT);
	}

	void shutdownSignal()
	{
		QFETCH(int, signalNumber);

		WebgateTest::ServerRun webgate;
		webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_talvoServer.serverPort());
		webgate.setEnvironment(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("4"));
		QVERIFY(webgate.start());

		const auto login = curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Expect:"),
								 QStringLiteral("--data-binary"), QStringLiteral("@") + m_webgate.filePath(QStringLiteral("login.json")),
								 webgate.url(QStringLiteral("authentication/127.0.0.1"))});
		QCOMPARE(login.status, 200);

		QTcpSocket idleClient;
		idleClient.connectToHost(QHostAddress::LocalHost, quint16(webgate.port()));
		QVERIFY(idleClient.waitForConnected(WebgateTest::StartTimeout));

		QCOMPARE(::kill(pid_t(webgate.process().processId()), signalNumber), 0);
		QVERIFY(webgate.process().waitForFinished(WebgateTest::StopTimeout));
		QCOMPARE(webgate.process().exitStatus(), QProcess::NormalExit);
		QCOMPARE(webgate.process().exitCode(), 0);
		QVERIFY(RfbTestSupport::listeningAddresses(webgate.port()).isEmpty());
		QVERIFY2(webgate.log().contains(QStringLiteral("Webgate server shutdown on signal %1").arg(signalNumber).toUtf8()),
				 webgate.log().constData());
	}

private:
	static QByteArray authenticationBody(const QString& keyName, const QByteArray& keyData)
	{
		return QJsonDocument(QJsonObject{
			{QStringLiteral("method"), WebgateTest::KeyFileMethod},
			{QStringLiteral("credentials"), QJsonObject{{QStringLiteral("keyname"), keyName},
														{QStringLiteral("keydata"), QString::fromUtf8(keyData)}}}
		}).toJson(QJsonDocument::Compact);
	}

	bool writeBody(const QString& name, const QByteArray& body)
	{
		QFile file(m_webgate.filePath(name));
		return file.open(QFile::WriteOnly) && file.write(body) == body.size();
	}

	WebgateTest::Reply post(const QString& path, const QString& bodyFile)
	{
		return curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Expect:"),
					 QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
					 QStringLiteral("--data-binary"), QStringLiteral("@") + m_webgate.filePath(bodyFile),
					 m_webgate.url(path)});
	}

	ServerTest::ServerRun m_talvoServer;
	WebgateTest::ServerRun m_webgate;
	Crypto::PrivateKey m_key;
	QByteArray m_keyData;

};


QTEST_GUILESS_MAIN(tst_WebgateServer)

#include "tst_WebgateServer.moc"
