// Access restricted to an LDAP group, end to end: a real talvo-server with the ldap plugin as its user groups
// backend and a slapd with the classroom's users; a scripted console signs in with a key made for the run under
// the user name it chooses in the handshake and is admitted or refused.
#include <QTest>

#include "LdapTestServer.h"
#include "ServerTestSupport.h"

using namespace LdapTest;
using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString LdapUid = QStringLiteral("{6f0a491e-c1c6-4338-8244-f823b0bf8670}");
const QString AuthorizedGroup = QStringLiteral("cn=teachers,ou=Groups");
const QString Refusal = QStringLiteral("Accessing user not member of an authorized user group");
constexpr int ServerInitSize = 24;

}


class tst_LdapAccessControl : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty() ||
			ldapmodifyProgram().isEmpty())
		{
			QSKIP("slapd, slapadd, ldapmodify and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		m_slapd->addEntries(ClassroomUsersLdif);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
		QVERIFY2(m_slapd->modify(ClassroomMembershipsLdif), m_slapd->error().constData());
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(m_key.isNull() == false);
	}

	void authorizedGroup_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("loginNameAttribute");
		QTest::addColumn<bool>("admitted");

		QTest::newRow("teacher") << QStringLiteral("teacher1") << QStringLiteral("uid") << true;
		QTest::newRow("teacher with a domain") << QStringLiteral("SCHOOL\\teacher1") << QStringLiteral("uid") << true;
		QTest::newRow("student") << QStringLiteral("student1") << QStringLiteral("uid") << false;
		QTest::newRow("no user name") << QString() << QStringLiteral("uid") << false;
		// without the attribute no user is found, and none lends the teacher its groups
		QTest::newRow("teacher, no login name attribute") << QStringLiteral("teacher1") << QString() << false;
	}

	void authorizedGroup()
	{
		QFETCH(QString, user);
		QFETCH(QString, loginNameAttribute);
		QFETCH(bool, admitted);

		ServerRun server;
		server.setMethod(Method::KeyFile);
		QVERIFY(server.installPublicKey(KeyName, m_key));
		server.setValue(QStringLiteral("UserGroups/Backend"), LdapUid);
		server.setValue(QStringLiteral("AccessControl/AccessRestrictedToUserGroups"), true);
		server.setValue(QStringLiteral("AccessControl/AuthorizedUserGroups"), QStringList{AuthorizedGroup});
		server.setValue(QStringLiteral("LDAP/ServerHost"), QStringLiteral("127.0.0.1"));
		server.setValue(QStringLiteral("LDAP/ServerPort"), m_slapd->port());
		server.setValue(QStringLiteral("LDAP/BaseDN"), BaseDn);
		server.setValue(QStringLiteral("LDAP/UserTree"), QStringLiteral("ou=People"));
		server.setValue(QStringLiteral("LDAP/GroupTree"), QStringLiteral("ou=Groups"));
		server.setValue(QStringLiteral("LDAP/UserLoginNameAttribute"), loginNameAttribute);
		server.setValue(QStringLiteral("LDAP/GroupMemberAttribute"), QStringLiteral("member"));
		server.setValue(QStringLiteral("LDAP/UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)"));
		QVERIFY(server.start());

		Console console;
		QList<int> authTypes;
		QVERIFY(console.connectTo(server.serverPort()));
		QVERIFY(console.negotiate(authTypes));
		QVERIFY(authTypes.contains(KeyFileAuth));
		QVERIFY(console.chooseAuthType(KeyFileAuth, user));
		QVERIFY(console.authenticateWithKey(KeyName, m_key));
		QVERIFY(console.receiveSecurityResult());

		QByteArray serverInit;
		if (admitted)
		{
			QVERIFY2(console.initialize(serverInit), server.log().right(3000).constData());
			QVERIFY(serverInit.left(ServerInitSize) != QByteArray(ServerInitSize, 0));
			QVERIFY(server.log().contains("Access control failed for") == false);
			return;
		}

		console.socket().write(QByteArray(1, 1));
		QVERIFY(console.readExactly(ServerInitSize, serverInit));
		QCOMPARE(serverInit, QByteArray(ServerInitSize, 0));
		QByteArray type;
		QVERIFY(console.readExactly(1, type));
		QCOMPARE(int(type.at(0)), 41);
		QVariantList featureMessage;
		QVERIFY(console.readFeatureMessage(featureMessage));
		QCOMPARE(featureMessage.value(2).toMap().value(QStringLiteral("0")).toString(), Refusal);
		QVERIFY(server.waitForLog("Access control failed for"));
	}

private:
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	Crypto::PrivateKey m_key;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_LdapAccessControl test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_LdapAccessControl.moc"
