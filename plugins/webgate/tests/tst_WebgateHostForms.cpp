// The host texts of the Web API's routes, asked with curl against "talvo-cli webgate runserver": every form the core's
// host parser reads (names, IPv4, IPv6 bare and in brackets, each with or without port) reaches the server it
// names, the empty host the local computer's, and every text that parser refuses answers "Invalid data". The
// local computer's talvo-server offers only logons and the second session's, on a port of its own, only keys,
// so each answer tells which of the two was reached.
#include <QImage>
#include <QTest>

#include "ServerTestSupport.h"
#include "WebgateTestSupport.h"

namespace {

using WebgateTest::curl;

const auto KeyName = QStringLiteral("webgate");
const auto SecondSessionSize = QSize(800, 600);
// the port of the second session's server in a row's host text
const auto SecondPort = QStringLiteral("<second>");
// a port nothing listens on in a row's host text
const auto ClosedPort = QStringLiteral("<closed>");
constexpr int FramebufferWaitTimeout = 20000;

const auto InvalidData = QByteArrayLiteral(R"({"error":{"code":1,"message":"Invalid data"}})");
const auto NotOffered = QByteArrayLiteral(R"({"error":{"code":5,"message":"Authentication method not offered by server"}})");

QByteArray methodsAnswer(const QString& method)
{
	return QStringLiteral(R"({"methods":["%1"]})").arg(method).toUtf8();
}

}


class tst_WebgateHostForms : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (WebgateTest::curlProgram().isEmpty())
		{
			QSKIP("curl is not installed");
		}

		m_localServer.setMethod(ServerTest::Method::Logon);
		QVERIFY(m_localServer.start());

		m_secondSession.setMethod(ServerTest::Method::KeyFile);
		const auto key = m_secondSession.installKey(KeyName);
		m_secondSession.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"),
									   QStringLiteral("%1x%2").arg(SecondSessionSize.width()).arg(SecondSessionSize.height()));
		QVERIFY(m_secondSession.start());
		QVERIFY(RfbTestSupport::listeningAddresses(m_secondSession.serverPort()).contains(QStringLiteral("::")));

		m_closedPort = RfbTestSupport::freePort();
		QVERIFY(m_closedPort > 0);

		m_webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_localServer.serverPort());
		m_webgate.setValue(QStringLiteral("Webgate/ConnectionAuthenticationTimeout"), 10);
		QVERIFY(m_webgate.start());

		QVERIFY(writeBody(QStringLiteral("login.json"), WebgateTest::keyLoginBody(KeyName, key.toPEM().toByteArray())));
	}

	void authenticationMethods_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");

		const auto local = methodsAnswer(WebgateTest::LogonMethod);
		const auto second = methodsAnswer(WebgateTest::KeyFileMethod);

		QTest::newRow("empty host") << "" << 200 << local;
		QTest::newRow("name") << "localhost" << 200 << local;
		QTest::newRow("name in upper case") << "LOCALHOST" << 200 << local;
		QTest::newRow("IPv4") << "127.0.0.1" << 200 << local;
		QTest::newRow("bare IPv6") << "::1" << 200 << local;
		QTest::newRow("bracketed IPv6") << "[::1]" << 200 << local;
		QTest::newRow("name and port") << "localhost:<second>" << 200 << second;
		QTest::newRow("IPv4 and port") << "127.0.0.1:<second>" << 200 << second;
		QTest::newRow("bracketed IPv6 and port") << "[::1]:<second>" << 200 << second;
		QTest::newRow("bare IPv4-mapped IPv6 and port") << "::ffff:127.0.0.1:<second>" << 200 << second;
		QTest::newRow("percent-encoded bracketed IPv6 and port") << "%5B%3A%3A1%5D%3A<second>" << 200 << second;

		QTest::newRow("port 0") << "127.0.0.1:0" << 400 << InvalidData;
		QTest::newRow("port 65536") << "127.0.0.1:65536" << 400 << InvalidData;
		QTest::newRow("port not a number") << "127.0.0.1:vnc" << 400 << InvalidData;
		QTest::newRow("colon without port") << "127.0.0.1:" << 400 << InvalidData;
		QTest::newRow("port without host") << ":<second>" << 400 << InvalidData;
		QTest::newRow("two ports") << "localhost:<second>:1" << 400 << InvalidData;
		QTest::newRow("unclosed bracket") << "[::1" << 400 << InvalidData;
		QTest::newRow("bracket and colon without port") << "[::1]:" << 400 << InvalidData;
		QTest::newRow("port behind bracket without colon") << "[::1]<second>" << 400 << InvalidData;
		QTest::newRow("name in brackets") << "[localhost]:<second>" << 400 << InvalidData;
		QTest::newRow("user in front of host") << "admin@localhost" << 400 << InvalidData;
		QTest::newRow("blank in name") << "local%20host" << 400 << InvalidData;
	}

	void authenticationMethods()
	{
		QFETCH(QString, host);
		QFETCH(int, status);
		QFETCH(QByteArray, body);

		const auto reply = curl({QStringLiteral("--globoff"), m_webgate.url(QStringLiteral("authentication/") + hostText(host))});
		QCOMPARE(reply.status, status);
		QCOMPARE(reply.contentType, QByteArrayLiteral("application/json"));
		QCOMPARE(reply.body, body);
	}

	void hostState_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");

		const auto online = QByteArrayLiteral(R"({"state":"online"})");

		QTest::newRow("IPv4") << "127.0.0.1" << 200 << online;
		QTest::newRow("bracketed IPv6") << "[::1]" << 200 << online;
		QTest::newRow("IPv4 and port") << "127.0.0.1:<second>" << 200 << online;
		QTest::newRow("bracketed IPv6 and port") << "[::1]:<second>" << 200 << online;
		// the port of the text is the one probed: closed, the computer only answers the ping
		QTest::newRow("port without server") << "127.0.0.1:<closed>" << 200 << QByteArrayLiteral("up");

		QTest::newRow("port 0") << "127.0.0.1:0" << 400 << InvalidData;
		QTest::newRow("unclosed bracket") << "[::1" << 400 << InvalidData;
		QTest::newRow("user in front of host") << "admin@127.0.0.1" << 400 << InvalidData;
	}

	void hostState()
	{
		QFETCH(QString, host);
		QFETCH(int, status);
		QFETCH(QByteArray, body);

		if (body == "up" && QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
		{
			QSKIP("no ping program installed");
		}

		const auto reply = curl({QStringLiteral("--globoff"), m_webgate.url(QStringLiteral("hoststate/") + hostText(host))});
		QCOMPARE(reply.status, status);
		QCOMPARE(reply.body, body);
	}

	// a login names its host the same ways; the connection it opens serves the screen of the server named
	void authentication_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<int>("status");
		QTest::addColumn<QByteArray>("body");

		QTest::newRow("IPv4 and port") << "127.0.0.1:<second>" << 200 << QByteArray();
		QTest::newRow("bracketed IPv6 and port") << "[::1]:<second>" << 200 << QByteArray();
		QTest::newRow("empty host") << "" << 400 << NotOffered;
		QTest::newRow("bracketed IPv6") << "[::1]" << 400 << NotOffered;
		QTest::newRow("bracketed port 0") << "[::1]:0" << 400 << InvalidData;
		QTest::newRow("user in front of host") << "admin@127.0.0.1:<second>" << 400 << InvalidData;
	}

	void authentication()
	{
		QFETCH(QString, host);
		QFETCH(int, status);
		QFETCH(QByteArray, body);

		const auto path = QStringLiteral("authentication/") + hostText(host);
		const auto login = curl({QStringLiteral("--globoff"), QStringLiteral("-X"), QStringLiteral("POST"),
								 QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"),
								 QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
								 QStringLiteral("@") + m_webgate.filePath(QStringLiteral("login.json")), m_webgate.url(path)});
		QCOMPARE(login.status, status);
		if (status != 200)
		{
			QCOMPARE(login.body, body);
			return;
		}

		const auto header = QStringLiteral("Connection-Uid: ") + login.json()[QStringLiteral("connection-uid")].toString();

		WebgateTest::Reply image;
		const QDeadlineTimer deadline(FramebufferWaitTimeout);
		do
		{
			image = curl({m_webgate.url(QStringLiteral("framebuffer")), QStringLiteral("-H"), header});
		}
		while (image.status == 503 && deadline.hasExpired() == false);
		QCOMPARE(image.status, 200);
		QCOMPARE(QImage::fromData(image.body, "PNG").size(), SecondSessionSize);

		// the host of the path plays no part in the closing: the empty one does as well
		const auto close = curl({QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("-H"), header,
								 m_webgate.url(QStringLiteral("authentication/"))});
		QCOMPARE(close.status, 200);
		QCOMPARE(close.body, QByteArrayLiteral("{}"));
		QCOMPARE(curl({m_webgate.url(QStringLiteral("user")), QStringLiteral("-H"), header}).status, 401);
	}

private:
	QString hostText(QString host) const
	{
		return host.replace(SecondPort, QString::number(m_secondSession.serverPort()))
				   .replace(ClosedPort, QString::number(m_closedPort));
	}

	bool writeBody(const QString& name, const QByteArray& body)
	{
		QFile file(m_webgate.filePath(name));
		return file.open(QFile::WriteOnly) && file.write(body) == body.size();
	}

	ServerTest::ServerRun m_localServer;
	ServerTest::ServerRun m_secondSession;
	WebgateTest::ServerRun m_webgate;
	int m_closedPort{0};

};


QTEST_GUILESS_MAIN(tst_WebgateHostForms)

#include "tst_WebgateHostForms.moc"
