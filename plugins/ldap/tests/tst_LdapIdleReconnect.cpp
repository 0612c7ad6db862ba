// A search on a connection that slapd dropped as idle is repeated once over a new connection.
#include <QTest>

#include "ConfigurationObject.h"
#include "LdapClient.h"
#include "LdapConfiguration.h"
#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

// slapd's idle time-out plus its check interval and a loaded machine
constexpr int IdleDropTimeout = 30000;

const QString AliceDn = QStringLiteral("uid=alice,ou=People,dc=talvo,dc=test");

}


class tst_LdapIdleReconnect : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
	}

	void retryAfterIdleDrop()
	{
		Slapd slapd(m_certificates);
		QVERIFY2(slapd.start(), slapd.error().constData());

		Configuration::Object object;
		LdapConfiguration configuration(&object);
		configuration.setServerHost(QStringLiteral("127.0.0.1"));
		configuration.setServerPort(slapd.port());

		LdapClient client(configuration);
		QCOMPARE(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base), QStringList{AliceDn});

		QVERIFY2(slapd.waitForLog("closed (idletimeout)", IdleDropTimeout), slapd.log().constData());

		const MessageRecorder recorder;
		QCOMPARE(client.queryDistinguishedNames(AliceDn, {}, LdapClient::Scope::Base), QStringList{AliceDn});
		QCOMPARE(client.lastQueryFailed(), false);
		QCOMPARE(client.connectionState(), LdapClient::ConnectionState::Bound);
		QCOMPARE(recorder.count(QtWarningMsg, QStringLiteral("LDAP search failed with code")), 1);
	}

private:
	TestCertificates m_certificates;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapIdleReconnect>(argc, argv);
}

#include "tst_LdapIdleReconnect.moc"
