// The access-control page and its rule editor with the ldap plugin as user groups backend and directory, on a
// slapd of the test's own: groups as relative DNs, the user-groups test for a teacher and a student, the
// editor's groups and locations, and an initialisation while slapd is stopped that writes nothing. With
// TALVO_CONFIGURATOR_PAGE_SHOTS naming a directory it leaves PNGs of the page and the editor there.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "AccessControlPage.h"
#include "AccessControlRuleEditDialog.h"
#include "GeneralConfigurationPage.h"
#include "LdapTestServer.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "UserGroupsBackendManager.h"

using namespace LdapTest;

namespace {

const QString Group = QStringLiteral("LDAP");
const QUuid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));
const QString Teachers = QStringLiteral("cn=teachers,ou=Groups");
const QString Students = QStringLiteral("cn=students,ou=Groups");
const QString AllStaff = QStringLiteral("cn=all-staff,ou=Groups");

template<class T>
T* child(const QObject* parent, const QString& name)
{
	return parent->findChild<T*>(name);
}

QStringList texts(const QListWidget* list)
{
	QStringList items;
	for (int row = 0; row < list->count(); ++row)
	{
		items.append(list->item(row)->text());
	}
	return items;
}

QStringList texts(const QComboBox* box)
{
	QStringList items;
	for (int index = 0; index < box->count(); ++index)
	{
		items.append(box->itemText(index));
	}
	return items;
}

}


class tst_AccessControlPageLdap : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (s_slapd == nullptr)
		{
			QSKIP("slapd, slapadd, ldapmodify and openssl are needed");
		}
		QVERIFY2(s_slapd->isRunning(), s_slapd->error().constData());
	}

	void init()
	{
		auto& config = TalvoCore::config();
		config.setAccessControlRules({});
		config.setAuthorizedUserGroups({});
		config.setAccessRestrictedToUserGroups(false);
		config.setAccessControlRulesProcessingEnabled(false);
	}

	// the general page offers the plugin as backend and as directory
	void generalPageOffersLdap()
	{
		GeneralConfigurationPage page;
		const auto* backends = child<QComboBox>(&page, QStringLiteral("userGroupsBackend"));
		const auto* directories = child<QComboBox>(&page, QStringLiteral("networkObjectDirectoryPlugin"));
		QVERIFY(backends && directories);
		QVERIFY(texts(backends).contains(QStringLiteral("LDAP/AD (load users and groups from LDAP/AD)")));
		QVERIFY(texts(directories).contains(QStringLiteral("LDAP/AD (load computers and locations from LDAP/AD)")));
		QCOMPARE(backends->itemData(backends->findText(QStringLiteral("LDAP/AD (load users and groups from LDAP/AD)"))).toUuid(),
				 LdapUid);
	}

	// Relative DNs in both lists; a stored group that LDAP no longer has is dropped.
	void listsShowRelativeDns()
	{
		auto& config = TalvoCore::config();
		config.setAccessRestrictedToUserGroups(true);
		config.setAuthorizedUserGroups({Teachers, QStringLiteral("cn=vanished,ou=Groups")});

		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		QCOMPARE(texts(child<QListWidget>(&page, QStringLiteral("accessGroupsList"))), QStringList{Teachers});
		auto others = texts(child<QListWidget>(&page, QStringLiteral("allGroupsList")));
		others.sort();
		QCOMPARE(others, (QStringList{AllStaff, Students}));
		QCOMPARE(config.authorizedUserGroups(), QStringList{Teachers});
	}

	void userGroupsTest()
	{
		auto& config = TalvoCore::config();
		config.setAccessRestrictedToUserGroups(true);
		config.setAuthorizedUserGroups({Teachers});

		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		const QList<QPair<QString, bool>> users{{QStringLiteral("teacher1"), true},
												{QStringLiteral("SCHOOL\\teacher1"), true},
												{QStringLiteral("student1"), false}};
		for (const auto& [user, allowed] : users)
		{
			auto answerer = std::make_unique<ModalDialogAnswerer>([user](QDialog* dialog) {
				if (auto* edit = dialog->findChild<QLineEdit*>())
				{
					edit->setText(user);
				}
				return true;
			});
			answerer->answerMessageBox(QMessageBox::Ok);
			child<QPushButton>(&page, QStringLiteral("testUserGroupsAccessControlButton"))->click();
			const auto boxes = answerer->takeMessageBoxes();
			QCOMPARE(boxes.size(), 1);
			QCOMPARE(boxes.first().title, allowed ? QStringLiteral("Access allowed") : QStringLiteral("Access denied"));
		}
	}

	void editorListsGroupsAndLocations()
	{
		auto& config = TalvoCore::config();
		config.setAccessControlRulesProcessingEnabled(true);
		config.setAccessControlRules(QJsonArray{QJsonObject{
			{QStringLiteral("Name"), QStringLiteral("Teachers in Room 101")},
			{QStringLiteral("Description"), QStringLiteral("teachers from the LDAP group, in an LDAP location")},
			{QStringLiteral("Action"), 1},
			{QStringLiteral("Parameters"),
			 QJsonArray{QJsonObject{{QStringLiteral("Condition"), 1}, {QStringLiteral("Enabled"), true},
									{QStringLiteral("Subject"), 1}, {QStringLiteral("Argument"), Teachers}}}}}});

		AccessControlRule rule(config.accessControlRules().at(0));
		AccessControlRuleEditDialog dialog(rule);
		QCOMPARE(texts(child<QComboBox>(&dialog, QStringLiteral("groupsComboBox"))), (QStringList{AllStaff, Students, Teachers}));
		QCOMPARE(texts(child<QComboBox>(&dialog, QStringLiteral("locationsComboBox"))),
				 (QStringList{QStringLiteral("Room 101"), QStringLiteral("Room 102")}));
		QCOMPARE(child<QComboBox>(&dialog, QStringLiteral("groupsComboBox"))->currentText(), Teachers);

		const auto directory = qEnvironmentVariable("TALVO_CONFIGURATOR_PAGE_SHOTS");
		if (directory.isEmpty())
		{
			return;
		}
		config.setAccessRestrictedToUserGroups(true);
		config.setAuthorizedUserGroups({Teachers});
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.resize(page.sizeHint());
		page.show();
		child<QComboBox>(&dialog, QStringLiteral("locationsComboBox"))->setCurrentIndex(0);
		dialog.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		QVERIFY(page.grab().save(directory + QStringLiteral("/access-control-page-ldap.png")));
		QVERIFY(dialog.grab().save(directory + QStringLiteral("/access-control-rule-editor-ldap.png")));
	}

	// With slapd gone every answer is empty: the stored groups and everything else stay as they are.
	void slapdStoppedWritesNothing()
	{
		auto& config = TalvoCore::config();
		config.setAccessRestrictedToUserGroups(true);
		config.setAuthorizedUserGroups({Teachers, Students});
		s_slapd->stop();

		QSignalSpy changes(&config, &Configuration::Object::configurationChanged);
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		QCOMPARE(changes.count(), 0);
		QCOMPARE(config.authorizedUserGroups(), (QStringList{Teachers, Students}));
		QVERIFY(config.isAccessRestrictedToUserGroups());
	}

public:
	// started before the core object, which makes the configured directory once, at its start
	static Slapd* s_slapd;

};

Slapd* tst_AccessControlPageLdap::s_slapd = nullptr;


// The ldap settings are in the store before the core object starts: it reads them for its directory then.
static bool startSlapd(TestCertificates& certificates, std::unique_ptr<Slapd>& slapd)
{
	if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty() ||
		ldapmodifyProgram().isEmpty())
	{
		return true;
	}
	slapd = std::make_unique<Slapd>(certificates);
	slapd->addEntries(ClassroomUsersLdif);
	if (certificates.create() == false || slapd->start() == false || slapd->modify(ClassroomMembershipsLdif) == false)
	{
		qCritical() << certificates.error() << slapd->error();
		return false;
	}

	QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
					   QCoreApplication::applicationName());
	const QVariantMap values{{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")},
							 {QStringLiteral("ServerPort"), slapd->port()},
							 {QStringLiteral("BaseDN"), BaseDn},
							 {QStringLiteral("UserTree"), QStringLiteral("ou=People")},
							 {QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")},
							 {QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")},
							 {QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")},
							 {QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)")},
							 {QStringLiteral("UserGroupsFilter"), QStringLiteral("(objectClass=groupOfNames)")},
							 {QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
							 {QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")}};
	for (auto it = values.constBegin(); it != values.constEnd(); ++it)
	{
		settings.setValue(Group + QLatin1Char('/') + it.key(), it.value());
	}
	settings.setValue(QStringLiteral("UserGroups/Backend"), LdapUid.toString());
	settings.setValue(QStringLiteral("NetworkObjectDirectory/Plugin"), LdapUid.toString());
	settings.sync();
	tst_AccessControlPageLdap::s_slapd = slapd.get();
	return settings.status() == QSettings::NoError;
}


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	TestCertificates certificates;
	std::unique_ptr<Slapd> slapd;
	return runSandboxedTest<tst_AccessControlPageLdap, QApplication>(
		argc, argv, TalvoCore::Component::Configurator, ChildLogLevel::Quiet,
		[&](const ConfigurationTestEnvironment&) { return startSlapd(certificates, slapd); });
}

#include "tst_AccessControlPageLdap.moc"
