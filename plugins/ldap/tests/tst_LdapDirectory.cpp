// The directory queries against a real slapd: trees, scopes, filters, memberships and the three location modes.
#include <QTest>

#include "ConfigurationObject.h"
#include "LdapConfiguration.h"
#include "LdapDirectory.h"
#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

QString person(const char* uid)
{
	return QStringLiteral("uid=%1,ou=People,dc=talvo,dc=test").arg(QLatin1String(uid));
}

QString group(const char* cn)
{
	return QStringLiteral("cn=%1,ou=Groups,dc=talvo,dc=test").arg(QLatin1String(cn));
}

QString computer(const char* cn, const char* lab)
{
	return QStringLiteral("cn=%1,ou=%2,ou=Computers,dc=talvo,dc=test").arg(QLatin1String(cn), QLatin1String(lab));
}

const QString Special = QStringLiteral("uid=x*()\\5Cy,ou=People,dc=talvo,dc=test");
const QString Dave = QStringLiteral("uid=dave,ou=Former,ou=People,dc=talvo,dc=test");
// in the order slapd returns them
const QStringList DirectPeople{person("bob"), person("anna"), person("alice"), person("carol"), Special};
const QStringList Rooms{QStringLiteral("Room 101"), QStringLiteral("Room 102")};

const Settings ByContainer{{QStringLiteral("ComputerLocationsByContainer"), true},
						   {QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
						   {QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")}};
const Settings ByAttribute{{QStringLiteral("ComputerLocationsByAttribute"), true},
						   {QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l")},
						   {QStringLiteral("RecursiveSearchOperations"), true}};

Settings merged(Settings a, const Settings& b)
{
	a.insert(b);
	return a;
}

}


class tst_LdapDirectory : public QObject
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
		m_slapd = std::make_unique<Slapd>(m_certificates);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void queries_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QString>("argument");
		QTest::addColumn<QStringList>("expected");

		const Settings none;
		const auto recursive = Settings{{QStringLiteral("RecursiveSearchOperations"), true}};

		QTest::newRow("every user, one level") << none << "users" << QString() << DirectPeople;
		QTest::newRow("every user, subtree") << recursive << "users" << QString() << (DirectPeople + QStringList{Dave});
		QTest::newRow("user by login name") << none << "users" << "alice" << QStringList{person("alice")};
		QTest::newRow("special characters match literally") << none << "users" << "x*()\\y" << QStringList{Special};
		QTest::newRow("asterisk matches literally") << none << "users" << "a*" << QStringList();
		QTest::newRow("no login name attribute finds nobody")
			<< Settings{{QStringLiteral("UserLoginNameAttribute"), QString()}} << "users" << "alice" << QStringList();
		QTest::newRow("no login name attribute still lists every user")
			<< Settings{{QStringLiteral("UserLoginNameAttribute"), QString()}} << "users" << QString() << DirectPeople;

		// in the order slapd returns them
		const QStringList allGroups{group("staff"), group("students"), group("teachers"), group("all-staff")};
		const auto groupOfNames = Settings{{QStringLiteral("UserGroupsFilter"), QStringLiteral("(objectClass=groupOfNames)")}};
		QTest::newRow("groups ignore the user groups filter") << groupOfNames << "groups" << QString() << allGroups;
		QTest::newRow("group by name") << none << "groups" << "teachers" << QStringList{group("teachers")};
		QTest::newRow("user groups apply their filter") << groupOfNames << "userGroups" << QString()
														<< allGroups.mid(1);
		const Settings fromAttribute{{QStringLiteral("QueryUserGroupsFromUserAttribute"), true},
									 {QStringLiteral("UserGroupsAttribute"), QStringLiteral("ou")}};
		QTest::newRow("user groups from the user attribute, without duplicates")
			<< fromAttribute << "userGroups" << QString()
			<< QStringList{QStringLiteral("teachers"), QStringLiteral("staff")};

		QTest::newRow("groups of a user by DN") << none << "groupsOfUser" << person("alice") << QStringList{group("teachers")};
		QTest::newRow("groups of a user with special characters")
			<< none << "groupsOfUser" << Special << QStringList{group("students")};
		QTest::newRow("groups of a user from the user's own entry")
			<< fromAttribute << "groupsOfUser" << person("alice") << QStringList{QStringLiteral("teachers")};
		QTest::newRow("groups of a user by login name")
			<< Settings{{QStringLiteral("IdentifyGroupMembersByNameAttribute"), true},
						{QStringLiteral("GroupMemberAttribute"), QStringLiteral("memberUid")}}
			<< "groupsOfUser" << person("anna") << QStringList{group("staff")};
		QTest::newRow("nested groups without member attribute run no query")
			<< Settings{{QStringLiteral("QueryNestedUserGroups"), true}, {QStringLiteral("GroupMemberAttribute"), QString()}}
			<< "groupsOfUser" << person("alice") << QStringList();

		const QStringList room101{computer("pc1", "Lab1"), computer("pc2", "Lab1")};
		QTest::newRow("locations by group") << none << "computerLocations" << QString() << Rooms;
		QTest::newRow("locations by container") << ByContainer << "computerLocations" << QString()
												<< QStringList{QStringLiteral("Lab1"), QStringLiteral("Lab2")};
		QTest::newRow("locations by attribute, sorted without duplicates")
			<< ByAttribute << "computerLocations" << QString() << Rooms;
		QTest::newRow("attribute mode wins") << merged(ByContainer, ByAttribute) << "computerLocations" << QString() << Rooms;
		QTest::newRow("location filter value") << none << "computerLocations" << "Room 102" << Rooms.mid(1);

		QTest::newRow("location entries by group") << none << "computerLocationEntries" << "Room 101" << room101;
		QTest::newRow("location entries by container") << ByContainer << "computerLocationEntries" << "Lab1" << room101;
		QTest::newRow("location entries by attribute") << ByAttribute << "computerLocationEntries" << "Room 101" << room101;
		QTest::newRow("location entries by group, filtered")
			<< Settings{{QStringLiteral("ComputersFilter"), QStringLiteral("(ipHostNumber=192.0.2.2)")},
						{QStringLiteral("RecursiveSearchOperations"), true}}
			<< "computerLocationEntries" << "Room 101" << QStringList{computer("pc2", "Lab1")};
		QTest::newRow("unknown location") << none << "computerLocationEntries" << "Room 999" << QStringList();

		QTest::newRow("locations of a computer by group") << none << "locationsOfComputer" << computer("pc3", "Lab2")
														  << Rooms.mid(1);
		QTest::newRow("locations of a computer by container") << ByContainer << "locationsOfComputer"
															  << computer("pc3", "Lab2") << QStringList{QStringLiteral("Lab2")};
		QTest::newRow("locations of a computer by attribute") << ByAttribute << "locationsOfComputer"
															  << computer("pc3", "Lab2") << Rooms.mid(1);

		QTest::newRow("computers by host name, one level finds none below the labs")
			<< none << "computersByHostName" << "pc1" << QStringList();
		QTest::newRow("computers by host name, subtree") << recursive << "computersByHostName" << "pc1"
														 << QStringList{computer("pc1", "Lab1")};
		QTest::newRow("computers by host name, container mode searches the subtree")
			<< ByContainer << "computersByHostName" << "pc3" << QStringList{computer("pc3", "Lab2")};
		QTest::newRow("group members") << none << "groupMembers" << QStringLiteral("cn=Room 101,ou=Rooms,dc=talvo,dc=test")
									   << room101;
		QTest::newRow("MAC address") << none << "computerMacAddress" << computer("pc1", "Lab1")
									 << QStringList{QStringLiteral("00:11:22:33:44:01")};
		QTest::newRow("host name of no computer") << none << "computerHostName" << QString() << QStringList{QString()};
	}

	void queries()
	{
		QFETCH(Settings, settings);
		QFETCH(QString, operation);
		QFETCH(QString, argument);
		QFETCH(QStringList, expected);

		auto configuration = makeConfiguration(settings);
		LdapDirectory directory(*configuration);
		QCOMPARE(directory.client().connectionState(), LdapClient::ConnectionState::Bound);

		const auto searchesBefore = m_slapd->log().count(" SRCH ");
		const auto result = run(directory, operation, argument);
		if (operation == QLatin1String("computerLocationEntries") && settings.contains(QStringLiteral("ComputersFilter")))
		{
			// a set: no defined order
			auto sorted = result;
			sorted.sort();
			QCOMPARE(sorted, expected);
		}
		else
		{
			QCOMPARE(result, expected);
		}

		if (QTest::currentDataTag() == QByteArray("nested groups without member attribute run no query"))
		{
			QVERIFY(directory.groupMemberFilterAttribute().isEmpty());
			QCOMPARE(m_slapd->log().count(" SRCH "), searchesBefore);
		}
	}

	void nestedGroupsMatchingRule_data()
	{
		QTest::addColumn<QString>("memberAttribute");
		QTest::addColumn<QString>("filterAttribute");

		QTest::newRow("member") << "member" << "member:1.2.840.113556.1.4.1941:";
		QTest::newRow("a rule already given") << "member:1.2.3:" << "member:1.2.3:";
		QTest::newRow("no member attribute") << QString() << QString();
	}

	void nestedGroupsMatchingRule()
	{
		QFETCH(QString, memberAttribute);
		QFETCH(QString, filterAttribute);

		auto configuration = makeConfiguration({{QStringLiteral("QueryNestedUserGroups"), true},
												{QStringLiteral("GroupMemberAttribute"), memberAttribute}});
		LdapDirectory directory(*configuration);
		QCOMPARE(directory.groupMemberFilterAttribute(), filterAttribute);
	}

	void warnings()
	{
		auto configuration = makeConfiguration({{QStringLiteral("UserLoginNameAttribute"), QString()}});
		LdapDirectory directory(*configuration);
		{
			const MessageRecorder recorder;
			QVERIFY(directory.users(QStringLiteral("alice")).isEmpty());
			QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("no user login name attribute")));
		}

		// two users share a login name attribute value
		auto byName = makeConfiguration({{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("ou")}});
		LdapDirectory sharedNames(*byName);
		const MessageRecorder recorder;
		QCOMPARE(sharedNames.users(QStringLiteral("teachers")), QStringList({person("anna"), person("alice")}));
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("several users match")));

		QVERIFY(sharedNames.computerLocationEntries(QStringLiteral("Room 999")).isEmpty());
		QVERIFY(recorder.contains(QtWarningMsg, QStringLiteral("does not resolve to exactly one computer group")));
	}

	void disabledAttributesAndFilters()
	{
		auto configuration = makeConfiguration({{QStringLiteral("ComputersFilter"), QStringLiteral("(cn=pc1)")},
												{QStringLiteral("RecursiveSearchOperations"), true}});
		LdapDirectory directory(*configuration);
		QCOMPARE(directory.computersByDisplayName(QStringLiteral("pc2")), QStringList());

		directory.disableAttributes();
		QCOMPARE(directory.computersByDisplayName(QStringLiteral("pc2")), QStringList{computer("pc1", "Lab1")});

		directory.disableFilters();
		// no attribute and no filter: the computer tree and every object below it
		QCOMPARE(directory.computersByDisplayName().size(), 6);
	}

private:
	std::unique_ptr<LdapConfiguration> makeConfiguration(const Settings& settings)
	{
		m_objects.push_back(std::make_unique<Configuration::Object>());
		auto* object = m_objects.back().get();
		const Settings base{{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")},
							{QStringLiteral("ServerPort"), m_slapd->port()},
							{QStringLiteral("BaseDN"), BaseDn},
							{QStringLiteral("UserTree"), QStringLiteral("ou=People")},
							{QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")},
							{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
							{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")},
							{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")},
							{QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")},
							{QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("cn")},
							{QStringLiteral("ComputerMacAddressAttribute"), QStringLiteral("macAddress")},
							{QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)")}};
		for (const auto& [key, value] : merged(base, settings).asKeyValueRange())
		{
			object->setValue(key, value, QStringLiteral("LDAP"));
		}
		return std::make_unique<LdapConfiguration>(object);
	}

	static QStringList run(LdapDirectory& directory, const QString& operation, const QString& argument)
	{
		using Query = QStringList (LdapDirectory::*)(const QString&);
		using Reader = QString (LdapDirectory::*)(const QString&);
		static const QMap<QString, Query> queries{
			{QStringLiteral("users"), &LdapDirectory::users},
			{QStringLiteral("groups"), &LdapDirectory::groups},
			{QStringLiteral("userGroups"), &LdapDirectory::userGroups},
			{QStringLiteral("groupsOfUser"), &LdapDirectory::groupsOfUser},
			{QStringLiteral("computerLocations"), &LdapDirectory::computerLocations},
			{QStringLiteral("computerLocationEntries"), &LdapDirectory::computerLocationEntries},
			{QStringLiteral("locationsOfComputer"), &LdapDirectory::locationsOfComputer},
			{QStringLiteral("computersByHostName"), &LdapDirectory::computersByHostName},
			{QStringLiteral("groupMembers"), &LdapDirectory::groupMembers}};
		static const QMap<QString, Reader> readers{
			{QStringLiteral("computerMacAddress"), &LdapDirectory::computerMacAddress},
			{QStringLiteral("computerHostName"), &LdapDirectory::computerHostName}};

		if (queries.contains(operation))
		{
			return (directory.*queries[operation])(argument);
		}
		if (readers.contains(operation))
		{
			return {(directory.*readers[operation])(argument)};
		}
		qFatal("unknown operation %s", qPrintable(operation));
	}

	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	std::vector<std::unique_ptr<Configuration::Object>> m_objects;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapDirectory>(argc, argv);
}

#include "tst_LdapDirectory.moc"
