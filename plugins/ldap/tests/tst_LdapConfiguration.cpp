// The LDAP settings: their keys, defaults and flags, and the upgrade of settings stored by older plugin versions.
#include <QRegularExpression>
#include <QTest>

#include "ConfigurationObject.h"
#include "LdapConfiguration.h"
#include "LdapPlugin.h"
#include "MessageRecorder.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

const QString Group = QStringLiteral("LDAP");
const Plugin::Uid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));

const QStringList FilterKeys{QStringLiteral("ComputerContainersFilter"), QStringLiteral("ComputerGroupsFilter"),
							 QStringLiteral("ComputersFilter"), QStringLiteral("UserGroupsFilter"),
							 QStringLiteral("UsersFilter")};

const QList<std::pair<QString, QString>> RenamedKeys{
	{QStringLiteral("UserLoginAttribute"), QStringLiteral("UserLoginNameAttribute")},
	{QStringLiteral("ComputerRoomMembersByAttribute"), QStringLiteral("ComputerLocationsByAttribute")},
	{QStringLiteral("ComputerRoomMembersByContainer"), QStringLiteral("ComputerLocationsByContainer")},
	{QStringLiteral("ComputerRoomAttribute"), QStringLiteral("ComputerLocationAttribute")},
	{QStringLiteral("ComputerRoomNameAttribute"), QStringLiteral("LocationNameAttribute")}};

bool isHex(const QString& text)
{
	static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
	return hex.match(text).hasMatch();
}

PluginInterface* ldapPlugin()
{
	return TalvoCore::pluginManager().pluginInterface(LdapUid);
}

}


class tst_LdapConfiguration : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(ldapPlugin(), "the ldap plugin was not loaded");
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(Group, {});
	}

	void keysInOrder()
	{
		Configuration::Object object;
		const LdapConfiguration configuration(&object);

		QStringList keys;
		QList<Configuration::Property::Flags> flags;
		for (const auto* child : object.children())
		{
			const auto* property = qobject_cast<const Configuration::Property*>(child);
			if (property)
			{
				QCOMPARE(property->parentKey(), Group);
				keys.append(property->key());
				flags.append(property->flags());
			}
		}

		const QStringList expected{
			QStringLiteral("ServerHost"), QStringLiteral("ServerPort"), QStringLiteral("ConnectionSecurity"),
			QStringLiteral("TLSVerifyMode"), QStringLiteral("TLSCACertificateFile"), QStringLiteral("UseBindCredentials"),
			QStringLiteral("BindDN"), QStringLiteral("BindPassword"), QStringLiteral("QueryNamingContext"),
			QStringLiteral("QueryTimeout"), QStringLiteral("BaseDN"), QStringLiteral("NamingContextAttribute"),
			QStringLiteral("UserTree"), QStringLiteral("GroupTree"), QStringLiteral("ComputerTree"),
			QStringLiteral("ComputerGroupTree"), QStringLiteral("RecursiveSearchOperations"),
			QStringLiteral("UserLoginNameAttribute"), QStringLiteral("GroupMemberAttribute"),
			QStringLiteral("ComputerDisplayNameAttribute"), QStringLiteral("ComputerHostNameAttribute"),
			QStringLiteral("ComputerHostNameAsFQDN"), QStringLiteral("ComputerMacAddressAttribute"),
			QStringLiteral("LocationNameAttribute"), QStringLiteral("UsersFilter"), QStringLiteral("UserGroupsFilter"),
			QStringLiteral("ComputersFilter"), QStringLiteral("QueryNestedUserGroups"),
			QStringLiteral("QueryUserGroupsFromUserAttribute"), QStringLiteral("UserGroupsAttribute"),
			QStringLiteral("MapContainerStructureToLocations"), QStringLiteral("IdentifyGroupMembersByNameAttribute"),
			QStringLiteral("ComputerGroupsFilter"), QStringLiteral("ComputerContainersFilter"),
			QStringLiteral("ComputerLocationsByContainer"), QStringLiteral("ComputerLocationsByAttribute"),
			QStringLiteral("ComputerLocationAttribute"), QStringLiteral("UserLoginAttribute"),
			QStringLiteral("ComputerRoomMembersByContainer"), QStringLiteral("ComputerRoomMembersByAttribute"),
			QStringLiteral("ComputerRoomAttribute"), QStringLiteral("ComputerRoomNameAttribute")};
		QCOMPARE(keys, expected);

		for (int i = 0; i < keys.size(); ++i)
		{
			const auto expectedFlag = keys[i] == QLatin1String("QueryTimeout") ? Configuration::Property::Flag::Advanced
									  : i >= keys.indexOf(QStringLiteral("UserLoginAttribute"))
										  ? Configuration::Property::Flag::Legacy
										  : Configuration::Property::Flag::Standard;
			QVERIFY2(flags[i] == Configuration::Property::Flags(expectedFlag), qPrintable(keys[i]));
		}
	}

	void defaults()
	{
		Configuration::Object object;
		const LdapConfiguration configuration(&object);

		QCOMPARE(configuration.serverPort(), 389);
		QCOMPARE(configuration.queryTimeout(), 3000);
		QCOMPARE(configuration.computerDisplayNameAttribute(), QStringLiteral("cn"));
		QCOMPARE(configuration.locationNameAttribute(), QStringLiteral("cn"));
		QCOMPARE(configuration.connectionSecurity(), 0);
		QCOMPARE(configuration.tlsVerifyMode(), 0);

		for (const auto* child : object.children())
		{
			const auto* property = qobject_cast<const Configuration::Property*>(child);
			const auto value = property->variantValue();
			if (QStringList{QStringLiteral("ServerPort"), QStringLiteral("QueryTimeout"), QStringLiteral("ConnectionSecurity"),
							QStringLiteral("TLSVerifyMode"), QStringLiteral("ComputerDisplayNameAttribute"),
							QStringLiteral("LocationNameAttribute")}.contains(property->key()))
			{
				continue;
			}
			if (value.typeId() == QMetaType::Bool)
			{
				QVERIFY2(value.toBool() == false, qPrintable(property->key()));
			}
			else
			{
				QVERIFY2(value.toString().isEmpty(), qPrintable(property->key()));
			}
		}
	}

	void readersAndWriters()
	{
		Configuration::Object object;
		LdapConfiguration configuration(&object);

		configuration.setBaseDn(QStringLiteral("dc=talvo,dc=test"));
		configuration.setServerPort(636);
		configuration.setComputerHostNameAsFQDN(true);
		QCOMPARE(object.value(QStringLiteral("BaseDN"), Group, {}).toString(), QStringLiteral("dc=talvo,dc=test"));
		QCOMPARE(object.value(QStringLiteral("ServerPort"), Group, {}).toInt(), 636);

		// a second holder of the same configuration object sees the values at once
		const LdapConfiguration other(&object);
		QCOMPARE(other.baseDn(), QStringLiteral("dc=talvo,dc=test"));
		QCOMPARE(other.computerHostNameAsFQDN(), true);

		object.setValue(QStringLiteral("QueryTimeout"), QStringLiteral("no number"), Group);
		QCOMPARE(other.queryTimeout(), 0);
	}

	void upgradeFilters_data()
	{
		QTest::addColumn<QVersionNumber>("version");
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<QString>("expected");

		QTest::newRow("1.0 wraps a bare filter") << QVersionNumber(1, 0) << QVariant(QStringLiteral("objectClass=person"))
												 << QStringLiteral("(objectClass=person)");
		QTest::newRow("1.0 keeps a wrapped filter") << QVersionNumber(1, 0) << QVariant(QStringLiteral("(objectClass=person)"))
													<< QStringLiteral("(objectClass=person)");
		QTest::newRow("1.0 writes an empty filter back") << QVersionNumber(1, 0) << QVariant(QString()) << QString();
		QTest::newRow("1.0 with nothing stored writes the empty text") << QVersionNumber(1, 0) << QVariant() << QString();
		QTest::newRow("1.1 leaves a bare filter") << QVersionNumber(1, 1) << QVariant(QStringLiteral("objectClass=person"))
												  << QStringLiteral("objectClass=person");
	}

	void upgradeFilters()
	{
		QFETCH(QVersionNumber, version);
		QFETCH(QVariant, stored);
		QFETCH(QString, expected);

		auto& config = TalvoCore::config();
		for (const auto& key : FilterKeys)
		{
			if (stored.isValid())
			{
				config.setValue(key, stored, Group);
			}
		}

		ldapPlugin()->upgrade(version);

		for (const auto& key : FilterKeys)
		{
			QCOMPARE(config.value(key, Group, {}).toString(), expected);
			QCOMPARE(config.hasValue(key, Group), stored.isValid() || version < QVersionNumber(1, 1));
		}
	}

	void upgradePassword_data()
	{
		QTest::addColumn<QVersionNumber>("version");
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<bool>("encrypts");

		QTest::newRow("1.0, plain password") << QVersionNumber(1, 0) << QVariant(QStringLiteral("bind-pw")) << true;
		QTest::newRow("1.0, 63 characters") << QVersionNumber(1, 0) << QVariant(QString(63, QLatin1Char('p'))) << true;
		QTest::newRow("1.0, empty password") << QVersionNumber(1, 0) << QVariant(QString()) << true;
		QTest::newRow("1.0, 64 characters are taken as encrypted") << QVersionNumber(1, 0)
																   << QVariant(QString(64, QLatin1Char('a'))) << false;
		QTest::newRow("1.1 leaves a plain password") << QVersionNumber(1, 1) << QVariant(QStringLiteral("bind-pw")) << false;
		QTest::newRow("1.2 changes nothing") << QVersionNumber(1, 2) << QVariant(QStringLiteral("bind-pw")) << false;
	}

	void upgradePassword()
	{
		QFETCH(QVersionNumber, version);
		QFETCH(QVariant, stored);
		QFETCH(bool, encrypts);

		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("BindPassword"), stored, Group);

		ldapPlugin()->upgrade(version);

		const auto after = config.value(QStringLiteral("BindPassword"), Group, {}).toString();
		if (encrypts == false)
		{
			QCOMPARE(after, stored.toString());
			return;
		}

		QVERIFY(isHex(after));
		QVERIFY(after.size() >= LdapPlugin::EncryptedPasswordMinimumLength);
		const auto plainText = Configuration::Password::fromEncrypted(after).plainText();
		QVERIFY(plainText.has_value());
		QCOMPARE(plainText->toByteArray(), stored.toString().toUtf8());
	}

	void upgradeRenamedKeys_data()
	{
		QTest::addColumn<QVersionNumber>("version");
		QTest::addColumn<bool>("formerStored");
		QTest::addColumn<bool>("copies");

		QTest::newRow("1.0 does not copy") << QVersionNumber(1, 0) << true << false;
		QTest::newRow("1.1 copies stored former keys") << QVersionNumber(1, 1) << true << true;
		// what the plugin manager passes when no version was recorded: keys stored by 1.2 stay
		QTest::newRow("1.1 keeps new keys when no former key is stored") << QVersionNumber(1, 1) << false << false;
		QTest::newRow("1.2 does not copy") << QVersionNumber(1, 2) << true << false;
	}

	void upgradeRenamedKeys()
	{
		QFETCH(QVersionNumber, version);
		QFETCH(bool, formerStored);
		QFETCH(bool, copies);

		auto& config = TalvoCore::config();
		const QMap<QString, QVariant> formerValues{
			{QStringLiteral("UserLoginAttribute"), QStringLiteral("sAMAccountName")},
			{QStringLiteral("ComputerRoomMembersByAttribute"), true},
			{QStringLiteral("ComputerRoomMembersByContainer"), true},
			{QStringLiteral("ComputerRoomAttribute"), QStringLiteral("roomNumber")},
			{QStringLiteral("ComputerRoomNameAttribute"), QStringLiteral("ou")}};
		const QMap<QString, QVariant> newValues{
			{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")},
			{QStringLiteral("ComputerLocationsByAttribute"), false},
			{QStringLiteral("ComputerLocationsByContainer"), false},
			{QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l")},
			{QStringLiteral("LocationNameAttribute"), QStringLiteral("description")}};

		for (const auto& [former, renamed] : RenamedKeys)
		{
			if (formerStored)
			{
				config.setValue(former, formerValues[former], Group);
			}
			config.setValue(renamed, newValues[renamed], Group);
		}

		ldapPlugin()->upgrade(version);

		for (const auto& [former, renamed] : RenamedKeys)
		{
			const auto expected = copies ? formerValues[former] : newValues[renamed];
			QVERIFY2(config.value(renamed, Group, {}).toString() == expected.toString(), qPrintable(renamed));
			// the former keys stay as they were
			QCOMPARE(config.hasValue(former, Group), formerStored);
		}
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_LdapConfiguration>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet,
												   prepareSandboxedConfigurationKey);
}

#include "tst_LdapConfiguration.moc"
