// The ldap plugin as user groups backend against a real slapd: groups as DNs relative to the base DN, the groups
// of a user by login name, and no groups where the user is not found as exactly one entry.
#include <QTest>

#include "LdapPlugin.h"
#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

const QString Group = QStringLiteral("LDAP");
const QString EmptyUserDn = QStringLiteral("empty user DN for user");

// two users with one login name, the first of them a teacher
const QByteArray TwinsLdif = R"(
dn: uid=twin,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: twin
cn: Twin One
sn: One

dn: uid=twin,ou=Former,ou=People,dc=talvo,dc=test
objectClass: inetOrgPerson
uid: twin
cn: Twin Two
sn: Two
)";

const QByteArray TwinMembershipLdif = R"(dn: cn=teachers,ou=Groups,dc=talvo,dc=test
changetype: modify
add: member
member: uid=twin,ou=People,dc=talvo,dc=test
)";

}


class tst_LdapUserGroupsBackend : public QObject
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
		m_slapd->addEntries(ClassroomUsersLdif + TwinsLdif);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
		QVERIFY2(m_slapd->modify(ClassroomMembershipsLdif + '\n' + TwinMembershipLdif), m_slapd->error().constData());
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(Group, {});
	}

	void userGroups_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("groups");

		QTest::newRow("groups of names") << Settings()
										 << QStringList{"cn=teachers,ou=Groups", "cn=students,ou=Groups", "cn=all-staff,ou=Groups"};
		// a base DN in other letters than the server's DNs
		QTest::newRow("base DN in capitals") << Settings{{QStringLiteral("BaseDN"), QStringLiteral("DC=Talvo,DC=Test")}}
											 << QStringList{"cn=teachers,ou=Groups", "cn=students,ou=Groups", "cn=all-staff,ou=Groups"};
		QTest::newRow("from the users' attribute")
			<< Settings{{QStringLiteral("QueryUserGroupsFromUserAttribute"), true}, {QStringLiteral("UserGroupsAttribute"), QStringLiteral("ou")}}
			<< QStringList{"teachers", "staff"};
	}

	void userGroups()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, groups);

		configure(settings);
		LdapPlugin plugin;
		auto found = plugin.userGroups(false);
		found.sort();
		groups.sort();
		QCOMPARE(found, groups);
	}

	void groupsOfUser_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QStringList>("groups");
		QTest::addColumn<QString>("warning");

		const Settings none;
		QTest::newRow("teacher") << none << QStringLiteral("teacher1") << QStringList{"cn=teachers,ou=Groups"} << QString();
		QTest::newRow("teacher with a domain") << none << QStringLiteral("SCHOOL\\teacher1") << QStringList{"cn=teachers,ou=Groups"}
											   << QString();
		QTest::newRow("student") << none << QStringLiteral("student1") << QStringList{"cn=students,ou=Groups"} << QString();
		QTest::newRow("nested group not followed") << none << QStringLiteral("alice")
																 << QStringList{"cn=teachers,ou=Groups"} << QString();
		QTest::newRow("unknown user") << none << QStringLiteral("nobody") << QStringList() << EmptyUserDn + QStringLiteral(" \"nobody\"");
		// an empty name is no filter: every user would match and the first one's groups be taken
		QTest::newRow("empty name") << none << QString() << QStringList() << EmptyUserDn;
		QTest::newRow("domain only") << none << QStringLiteral("SCHOOL\\") << QStringList() << EmptyUserDn;
		QTest::newRow("no login name attribute") << Settings{{QStringLiteral("UserLoginNameAttribute"), QString()}}
												 << QStringLiteral("teacher1") << QStringList() << EmptyUserDn;
		QTest::newRow("name of two users") << Settings{{QStringLiteral("RecursiveSearchOperations"), true}}
										   << QStringLiteral("twin") << QStringList()
										   << QStringLiteral("several users match the name \"twin\"");
		QTest::newRow("groups from the user's attribute")
			<< Settings{{QStringLiteral("QueryUserGroupsFromUserAttribute"), true}, {QStringLiteral("UserGroupsAttribute"), QStringLiteral("ou")}}
			<< QStringLiteral("anna") << QStringList{"teachers", "staff"} << QString();
	}

	void groupsOfUser()
	{
		QFETCH(Settings, settings);
		QFETCH(QString, user);
		QFETCH(QStringList, groups);
		QFETCH(QString, warning);

		configure(settings);
		LdapPlugin plugin;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(plugin.groupsOfUser(user, false), groups);

		const auto warnings = recorder.texts(QtWarningMsg).join(QLatin1Char('\n'));
		if (warning.isEmpty())
		{
			QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
		}
		else
		{
			QVERIFY2(warnings.contains(warning), qPrintable(warnings));
		}
	}

	// The DNs stay relative to the base DN the plugin's client found first, whatever the settings say later.
	void reloadConfiguration()
	{
		configure({});
		LdapPlugin plugin;
		QVERIFY(plugin.userGroups(false).contains(QStringLiteral("cn=teachers,ou=Groups")));

		TalvoCore::config().setValue(QStringLiteral("BaseDN"), QStringLiteral("ou=Groups,dc=talvo,dc=test"), Group);
		TalvoCore::config().setValue(QStringLiteral("GroupTree"), QString(), Group);
		plugin.reloadConfiguration();

		auto groups = plugin.userGroups(false);
		groups.sort();
		QCOMPARE(groups, QStringList({"cn=all-staff,ou=Groups", "cn=students,ou=Groups", "cn=teachers,ou=Groups"}));
	}

	void securityIdentifier()
	{
		configure({});
		LdapPlugin plugin;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(plugin.userGroupSecurityIdentifier(QStringLiteral("cn=teachers,ou=Groups")), QString());
		QVERIFY2(recorder.all().contains(QStringLiteral("resolving security identifiers from LDAP groups not supported")),
				 qPrintable(recorder.all()));
	}

private:
	void configure(const Settings& settings)
	{
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"), Group);
		config.setValue(QStringLiteral("ServerPort"), m_slapd->port(), Group);
		config.setValue(QStringLiteral("BaseDN"), BaseDn, Group);
		config.setValue(QStringLiteral("UserTree"), QStringLiteral("ou=People"), Group);
		config.setValue(QStringLiteral("GroupTree"), QStringLiteral("ou=Groups"), Group);
		config.setValue(QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid"), Group);
		config.setValue(QStringLiteral("GroupMemberAttribute"), QStringLiteral("member"), Group);
		config.setValue(QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)"), Group);
		config.setValue(QStringLiteral("UserGroupsFilter"), QStringLiteral("(objectClass=groupOfNames)"), Group);
		for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
		{
			config.setValue(it.key(), it.value(), Group);
		}
	}

	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapUserGroupsBackend>(argc, argv);
}

#include "tst_LdapUserGroupsBackend.moc"
