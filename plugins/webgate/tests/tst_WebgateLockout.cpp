// Failed authentications through "talvo-cli webgate runserver" in front of real talvo-servers, one for keys and
// one for logons, asked with curl: five failures as one key name or user from one address lock out that
// name from that address only, with an authentication error that says why; the same name from another
// address and other names from the same address are served at once.
#include <QTest>

#include <future>
#include <unistd.h>

#include "ServerTestSupport.h"
#include "TestUser.h"
#include "WebgateTestSupport.h"

namespace {

using WebgateTest::curl;

const auto KeyName = QStringLiteral("webgate");
// stands for the test user's name in a row
const auto TheUser = QStringLiteral("<user>");
constexpr int Failures = 5;
// log-on checks wait for the server's per-connection keys and the platform's delay after a wrong password
constexpr int AuthenticationTimeout = 60;

}


class tst_WebgateLockout : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (WebgateTest::curlProgram().isEmpty())
		{
			QSKIP("curl is not installed");
		}

		m_keyServer.setMethod(ServerTest::Method::KeyFile);
		m_keyData = m_keyServer.installKey(KeyName).toPEM().toByteArray();
		QVERIFY(m_keyServer.start());
		m_wrongKeyData = Crypto::PrivateKey::generate(2048).toPEM().toByteArray();

		if (::geteuid() == 0)
		{
			m_user = std::make_unique<TestUser>();
			QVERIFY(m_user->isValid());
			m_logonServer.setMethod(ServerTest::Method::Logon);
			QVERIFY(m_logonServer.start());
		}

		m_webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_keyServer.serverPort());
		m_webgate.setValue(QStringLiteral("Webgate/ConnectionAuthenticationTimeout"), AuthenticationTimeout);
		QVERIFY(m_webgate.start());
	}

	void lockout_data()
	{
		QTest::addColumn<bool>("logon");
		QTest::addColumn<QString>("attackerAddress");
		QTest::addColumn<QString>("attackerName");
		QTest::addColumn<QString>("clientAddress");
		QTest::addColumn<bool>("served");

		// every row on addresses of its own: a lock-out lasts longer than the test
		QTest::newRow("keys as another name, then the key from the same address")
			<< false << "127.0.0.1" << "intruder" << "127.0.0.1" << true;
		QTest::newRow("keys as the name, then the key from another address")
			<< false << "127.0.0.2" << KeyName << "127.0.0.3" << true;
		QTest::newRow("keys as the name, then the key from the same address")
			<< false << "127.0.0.4" << KeyName << "127.0.0.4" << false;
		QTest::newRow("keys as the name in capitals, then the key from the same address")
			<< false << "127.0.0.5" << KeyName.toUpper() << "127.0.0.5" << false;
		QTest::newRow("passwords of another user, then the user's from the same address")
			<< true << "127.0.0.6" << "talvonobody" << "127.0.0.6" << true;
		QTest::newRow("passwords of the user, then the user's from another address")
			<< true << "127.0.0.7" << TheUser << "127.0.0.8" << true;
		QTest::newRow("passwords of the user, then the user's from the same address")
			<< true << "127.0.0.9" << TheUser << "127.0.0.9" << false;
	}

	void lockout()
	{
		QFETCH(bool, logon);
		QFETCH(QString, attackerAddress);
		QFETCH(QString, attackerName);
		QFETCH(QString, clientAddress);
		QFETCH(bool, served);

		if (logon && m_user == nullptr)
		{
			QSKIP("creating a test user for the platform's log-on check needs root");
		}
		if (attackerName == TheUser)
		{
			attackerName = m_user->name();
		}

		const auto wrongBody = logon ? WebgateTest::logonBody(attackerName, QStringLiteral("wrong-password"))
									 : WebgateTest::keyLoginBody(attackerName, m_wrongKeyData);
		const auto rightBody = logon ? WebgateTest::logonBody(m_user->name(), m_user->password()) : WebgateTest::keyLoginBody(KeyName, m_keyData);
		const auto host = logon ? QStringLiteral("127.0.0.1:%1").arg(m_logonServer.serverPort()) : QStringLiteral("127.0.0.1");

		// at once, as an attacker would, and so that the platform's delays after wrong passwords overlap
		std::vector<std::future<WebgateTest::Reply>> attempts;
		for (int i = 0; i < Failures; ++i)
		{
			attempts.push_back(std::async(std::launch::async, [&]() { return authenticate(attackerAddress, host, wrongBody); }));
		}
		for (auto& attempt : attempts)
		{
			const auto reply = attempt.get();
			QCOMPARE(reply.status, 401);
			QCOMPARE(reply.json()[QStringLiteral("error")][QStringLiteral("code")].toInt(), 6);
			QVERIFY(reply.json()[QStringLiteral("error")].toObject().contains(QStringLiteral("details")) == false);
		}

		const auto reply = authenticate(clientAddress, host, rightBody);
		if (served)
		{
			QCOMPARE(reply.status, 200);
			QVERIFY(reply.json().contains(QStringLiteral("connection-uid")));
			return;
		}

		QCOMPARE(reply.status, 401);
		const auto error = reply.json()[QStringLiteral("error")].toObject();
		QCOMPARE(error[QStringLiteral("code")].toInt(), 6);
		QCOMPARE(error[QStringLiteral("message")].toString(), QStringLiteral("Authentication failed"));
		const auto details = error[QStringLiteral("details")].toString();
		QVERIFY2(details.startsWith(QStringLiteral("Too many failed authentications as %1 %2 from this address; try again in ")
										.arg(logon ? QStringLiteral("user") : QStringLiteral("key"),
											 logon ? m_user->name() : KeyName)), qPrintable(details));
		QVERIFY2(details.endsWith(QStringLiteral(" s")), qPrintable(details));
	}

private:
	WebgateTest::Reply authenticate(const QString& source, const QString& host, const QByteArray& body)
	{
		QTemporaryDir directory;
		QFile file(directory.filePath(QStringLiteral("body.json")));
		if (file.open(QFile::WriteOnly) == false || file.write(body) != body.size())
		{
			return {};
		}
		file.close();
		return curl({QStringLiteral("--interface"), source, QStringLiteral("-X"), QStringLiteral("POST"),
					 QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
					 QStringLiteral("--data-binary"), QStringLiteral("@") + file.fileName(),
					 m_webgate.url(QStringLiteral("authentication/") + host)});
	}

	ServerTest::ServerRun m_keyServer;
	ServerTest::ServerRun m_logonServer;
	std::unique_ptr<TestUser> m_user;
	WebgateTest::ServerRun m_webgate;
	QByteArray m_keyData;
	QByteArray m_wrongKeyData;

};


QTEST_GUILESS_MAIN(tst_WebgateLockout)

#include "tst_WebgateLockout.moc"
