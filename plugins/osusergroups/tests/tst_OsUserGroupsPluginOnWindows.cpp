// The OS user groups backend on Windows, inside a whole core object: it answers through the Windows
// platform plugin's user functions, with what Wine's system holds (no local groups listed, every user in
// Administrators), and the access decisions rest on those answers.
#include <QTest>

#include "AccessControlProvider.h"
#include "LocalAccount.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

namespace {

const Plugin::Uid OsUserGroupsUid(QStringLiteral("2917cdeb-ac13-4099-8715-20368254a367"));

QObject* pluginObject(Plugin::Uid uid)
{
	for (auto* object : TalvoCore::pluginManager().pluginObjects())
	{
		const auto* plugin = qobject_cast<PluginInterface*>(object);
		if (plugin && plugin->uid() == uid)
		{
			return object;
		}
	}
	return nullptr;
}

}


class tst_OsUserGroupsPluginOnWindows : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_backend = qobject_cast<UserGroupsBackendInterface*>(pluginObject(OsUserGroupsUid));
		QVERIFY2(m_backend != nullptr, "the osusergroups plugin was not loaded");

		TalvoCore::config().setUserGroupsBackend({});
		TalvoCore::userGroupsBackendManager().reloadConfiguration();
		QCOMPARE(TalvoCore::userGroupsBackendManager().configuredBackend(), m_backend);
	}

	void groups()
	{
		const auto user = LocalAccount::userName();

		QCOMPARE(m_backend->userGroups(false), QStringList());
		QCOMPARE(m_backend->groupsOfUser(user, false), QStringList{QStringLiteral("Administrators")});
		QCOMPARE(m_backend->userGroupSecurityIdentifier(QStringLiteral("Administrators")), QStringLiteral("S-1-5-32-544"));
		QCOMPARE(m_backend->userGroupSecurityIdentifier(QStringLiteral("NoSuchTalvoGroup")), QString());
	}

	// the decisions reach the system's groups through the configured backend
	void accessDecisions_data()
	{
		QTest::addColumn<QString>("authorizedGroup");
		QTest::addColumn<QString>("groupPattern");
		QTest::addColumn<bool>("authorized");
		QTest::addColumn<bool>("member");

		QTest::newRow("the user's group") << "Administrators" << "Administrators" << true << true;
		QTest::newRow("the user's group by pattern") << "Administrators" << "/Admin.*/" << true << true;
		QTest::newRow("another group") << "Users" << "Users" << false << false;
	}

	void accessDecisions()
	{
		QFETCH(QString, authorizedGroup);
		QFETCH(QString, groupPattern);
		QFETCH(bool, authorized);
		QFETCH(bool, member);

		const auto user = LocalAccount::userName();
		auto& config = TalvoCore::config();
		config.setAuthorizedUserGroups({authorizedGroup});
		config.setAccessRestrictedToUserGroups(true);

		AccessControlProvider provider;
		QCOMPARE(provider.processAuthorizedGroups(user), authorized);
		QCOMPARE(provider.checkAccess(user, QStringLiteral("127.0.0.1"), {}).access,
				 authorized ? AccessControlProvider::Verdict::Admitted : AccessControlProvider::Verdict::Refused);
		QCOMPARE(provider.isMemberOfUserGroup(user, groupPattern), member);

		config.setAccessRestrictedToUserGroups(false);
	}

private:
	UserGroupsBackendInterface* m_backend{nullptr};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_OsUserGroupsPluginOnWindows>(argc, argv);
}

#include "tst_OsUserGroupsPluginOnWindows.moc"
