// The OS user groups backend inside a whole core object: its selection as default and the machine's real groups.
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include "AccessControlProvider.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendInterface.h"
#include "UserGroupsBackendManager.h"

namespace {

constexpr int CommandTimeout = 30000;

const Plugin::Uid OsUserGroupsUid(QStringLiteral("2917cdeb-ac13-4099-8715-20368254a367"));

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
	QProcess process;
	process.start(program, arguments);
	if (process.waitForFinished(CommandTimeout) == false)
	{
		process.kill();
		process.waitForFinished(CommandTimeout);
		return false;
	}
	if (output)
	{
		*output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
	}
	return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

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

QSet<QString> toSet(const QStringList& list)
{
	return {list.begin(), list.end()};
}

}


class tst_OsUserGroupsPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_object = pluginObject(OsUserGroupsUid);
		QVERIFY2(m_object != nullptr, "the osusergroups plugin was not loaded");
		m_backend = qobject_cast<UserGroupsBackendInterface*>(m_object);
		QVERIFY(m_backend != nullptr);

		if (::geteuid() != 0)
		{
			return;
		}

		const auto prefix = QStringLiteral("talvo-acl-%1").arg(::getpid());
		m_primaryGroup = prefix + QStringLiteral("-staff");
		m_extraGroup = prefix + QStringLiteral("-teachers");
		m_user = prefix + QStringLiteral("-user");

		removeFixture();
		QVERIFY(run(QStringLiteral("groupadd"), {m_primaryGroup}));
		QVERIFY(run(QStringLiteral("groupadd"), {m_extraGroup}));
		QVERIFY(run(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"),
												QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"),
												QStringLiteral("-g"), m_primaryGroup,
												QStringLiteral("-G"), m_extraGroup, m_user}));
		m_fixtureCreated = true;
	}

	void cleanupTestCase()
	{
		if (m_fixtureCreated)
		{
			QVERIFY(removeFixture());
		}
	}

	void identity()
	{
		const auto* plugin = qobject_cast<PluginInterface*>(m_object);
		QVERIFY(plugin != nullptr);
		QCOMPARE(plugin->vendor(), QStringLiteral("Brantholm"));
		QCOMPARE(plugin->flags(), Plugin::Flags(Plugin::PluginFlag::ProvidesDefaultImplementation));
		QCOMPARE(m_backend->backendTitle(), QStringLiteral("Default (OS user groups)"));
	}

	void defaultBackend_data()
	{
		QTest::addColumn<QUuid>("configuredBackend");

		QTest::newRow("none configured") << QUuid();
		QTest::newRow("unknown backend") << QUuid(QStringLiteral("b6b0e5d2-5a04-4a55-9ac1-3f4f4e0f27aa"));
		QTest::newRow("named explicitly") << OsUserGroupsUid;
	}

	void defaultBackend()
	{
		QFETCH(QUuid, configuredBackend);

		TalvoCore::config().setUserGroupsBackend(configuredBackend);
		TalvoCore::userGroupsBackendManager().reloadConfiguration();

		QCOMPARE(TalvoCore::userGroupsBackendManager().configuredBackend(), m_backend);
		QVERIFY(TalvoCore::userGroupsBackendManager().availableBackends().contains(OsUserGroupsUid));
	}

	void userGroups_data()
	{
		QTest::addColumn<bool>("queryDomainGroups");

		QTest::newRow("local") << false;
		QTest::newRow("with domain") << true;
	}

	void userGroups()
	{
		QFETCH(bool, queryDomainGroups);

		QString output;
		QVERIFY(run(QStringLiteral("getent"), {QStringLiteral("group")}, &output));
		QSet<QString> expected;
		for (const auto& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
		{
			expected.insert(line.section(QLatin1Char(':'), 0, 0));
		}

		const auto groups = m_backend->userGroups(queryDomainGroups);
		QCOMPARE(toSet(groups), expected);
		QVERIFY(groups.contains(QStringLiteral("root")));

		if (m_fixtureCreated)
		{
			QVERIFY(groups.contains(m_primaryGroup));
			QVERIFY(groups.contains(m_extraGroup));
		}
	}

	void groupsOfCreatedUser()
	{
		skipUnlessFixture();

		QCOMPARE(toSet(m_backend->groupsOfUser(m_user, false)), toSet({m_primaryGroup, m_extraGroup}));
		QCOMPARE(toSet(m_backend->groupsOfUser(m_user, true)), toSet({m_primaryGroup, m_extraGroup}));

		QTest::ignoreMessage(QtWarningMsg, QStringLiteral("could not look up user \"%1-gone\"").arg(m_user).toUtf8());
		QCOMPARE(m_backend->groupsOfUser(m_user + QStringLiteral("-gone"), false), QStringList());
	}

	void securityIdentifier()
	{
		skipUnlessFixture();

		QString output;
		QVERIFY(run(QStringLiteral("getent"), {QStringLiteral("group"), m_extraGroup}, &output));
		QCOMPARE(m_backend->userGroupSecurityIdentifier(m_extraGroup), output.section(QLatin1Char(':'), 2, 2));

		const auto unknownGroup = m_extraGroup + QStringLiteral("-gone");
		QTest::ignoreMessage(QtWarningMsg, QStringLiteral("could not look up group \"%1\"").arg(unknownGroup).toUtf8());
		QCOMPARE(m_backend->userGroupSecurityIdentifier(unknownGroup), QString());
	}

	void reloadConfigurationChangesNothing()
	{
		const auto before = m_backend->userGroups(false);
		for (int i = 0; i < 3; ++i)
		{
			m_backend->reloadConfiguration();
		}
		QCOMPARE(m_backend->userGroups(false), before);
	}

	// the decisions reach the real groups through the configured backend
	void accessDecisions_data()
	{
		QTest::addColumn<QString>("authorizedGroup");
		QTest::addColumn<QString>("groupPattern");
		QTest::addColumn<bool>("authorized");
		QTest::addColumn<bool>("member");

		// %1 stands for the prefix of the groups created for the test
		QTest::newRow("secondary group") << QStringLiteral("teachers") << QStringLiteral("/%1-teach.*/") << true << true;
		QTest::newRow("primary group") << QStringLiteral("staff") << QStringLiteral("%1-st*") << true << true;
		QTest::newRow("other group") << QStringLiteral("other") << QStringLiteral("/teach.*/") << false << false;
	}

	void accessDecisions()
	{
		skipUnlessFixture();

		QFETCH(QString, authorizedGroup);
		QFETCH(QString, groupPattern);
		QFETCH(bool, authorized);
		QFETCH(bool, member);

		const auto prefix = m_primaryGroup.section(QLatin1Char('-'), 0, 2);
		auto& config = TalvoCore::config();
		config.setUserGroupsBackend({});
		TalvoCore::userGroupsBackendManager().reloadConfiguration();
		config.setAuthorizedUserGroups({prefix + QLatin1Char('-') + authorizedGroup});
		config.setAccessRestrictedToUserGroups(true);

		AccessControlProvider provider;
		QCOMPARE(provider.processAuthorizedGroups(m_user), authorized);
		QCOMPARE(provider.checkAccess(m_user, QStringLiteral("127.0.0.1"), {}).access,
				 authorized ? AccessControlProvider::Verdict::Admitted : AccessControlProvider::Verdict::Refused);
		QCOMPARE(provider.isMemberOfUserGroup(m_user, groupPattern.arg(prefix)), member);

		config.setAccessRestrictedToUserGroups(false);
	}

private:
	void skipUnlessFixture()
	{
		if (m_fixtureCreated == false)
		{
			QSKIP("creating groups and users needs root; run as root to test against real groups");
		}
	}

	bool removeFixture()
	{
		// each may be missing; what counts is that none is left
		run(QStringLiteral("userdel"), {m_user});
		run(QStringLiteral("groupdel"), {m_extraGroup});
		run(QStringLiteral("groupdel"), {m_primaryGroup});
		return run(QStringLiteral("getent"), {QStringLiteral("passwd"), m_user}) == false &&
			   run(QStringLiteral("getent"), {QStringLiteral("group"), m_extraGroup}) == false &&
			   run(QStringLiteral("getent"), {QStringLiteral("group"), m_primaryGroup}) == false;
	}

	QObject* m_object{nullptr};
	UserGroupsBackendInterface* m_backend{nullptr};
	QString m_primaryGroup;
	QString m_extraGroup;
	QString m_user;
	bool m_fixtureCreated{false};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_OsUserGroupsPlugin, QGuiApplication>(argc, argv);
}

#include "tst_OsUserGroupsPlugin.moc"
