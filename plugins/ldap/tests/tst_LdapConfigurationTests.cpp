// The test buttons of the LDAP configuration page against a real slapd, a port nobody listens on and a
// listener that never answers: every message box (title, text, icon) is captured and every input dialog
// answered by the test. Each test runs on the values on the page, typed there or stored.
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ConfigurationObject.h"
#include "LdapConfiguration.h"
#include "LdapConfigurationPage.h"
#include "LdapTestServer.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;
using Icon = QMessageBox::Icon;

const QString Group = QStringLiteral("LDAP");
const QString Cancel = QStringLiteral("<cancel>");
constexpr int ShortQueryTimeout = 500;
// what slapd may take to write a line of its log
constexpr int LogTimeout = 10000;

// a box as the test expects it: its text is compared whole, or only its start where it ends in "..."
struct Box
{
	QString title;
	Icon icon;
	QString text;
};

using Boxes = QList<Box>;

const QString ErrorPrefix = QStringLiteral("LDAP error description: ");

}

Q_DECLARE_METATYPE(Box)


class tst_LdapConfigurationTests : public QObject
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
		SlapdOptions options;
		options.extraDatabases = true;
		m_slapd = std::make_unique<Slapd>(m_certificates, options);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
		QVERIFY(m_closedPort.port() != 0);
	}

	void init()
	{
		m_object = std::make_unique<Configuration::Object>();
		m_configuration = std::make_unique<LdapConfiguration>(m_object.get());
		m_page = std::make_unique<LdapConfigurationPage>(*m_configuration);
	}

	void cleanup()
	{
		m_page.reset();
		m_configuration.reset();
		m_object.reset();
	}

	void buttons_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<Settings>("typed");
		QTest::addColumn<QString>("button");
		QTest::addColumn<QStringList>("inputs");
		QTest::addColumn<Boxes>("boxes");

		const Settings none;
		// a port on which nothing listens
		const auto stopped = Settings{{QStringLiteral("ServerPort"), -1}};
		const auto credentials = [](const QString& password) {
			return Settings{{QStringLiteral("useBindCredentials"), true}, {QStringLiteral("bindDn"), RootDn},
							{QStringLiteral("bindPassword"), password}};
		};
		const auto secondTree = Settings{{QStringLiteral("BaseDN"), SecondBaseDn}};
		const Box bound{QStringLiteral("LDAP bind successful"), Icon::Information,
						QStringLiteral("Successfully connected to the LDAP server and performed an LDAP bind. "
									   "The basic LDAP settings are configured correctly.")};
		const Box bindFailed{QStringLiteral("LDAP bind failed"), Icon::Critical,
							 QStringLiteral("Could not bind to the LDAP server. Please check the server parameters and "
											"bind credentials.\n\n") + ErrorPrefix + QStringLiteral("...")};
		const Box connectionFailed{QStringLiteral("LDAP connection failed"), Icon::Critical,
								   QStringLiteral("Could not connect to the LDAP server. Please check the server "
												  "parameters.\n\n") + ErrorPrefix + QStringLiteral("...")};
		const auto objectsFound = [](const QString& text) {
			return Box{QStringLiteral("LDAP test successful"), Icon::Information, text};
		};
		const auto objectsMissing = [](const QString& objects, const QString& parameters) {
			return Box{QStringLiteral("LDAP test failed"), Icon::Critical,
					   QStringLiteral("Could not query any %1. Please check the parameter(s) %2 and enter the name of an "
									  "existing object.\n\n").arg(objects, parameters) + QStringLiteral("...")};
		};

		QTest::newRow("anonymous bind") << none << none << "testBindInteractively" << QStringList() << Boxes{bound};
		QTest::newRow("bind with the typed credentials")
			<< none << credentials(RootPassword) << "testBindInteractively" << QStringList() << Boxes{bound};
		QTest::newRow("wrong password") << none << credentials(QStringLiteral("wrong")) << "testBindInteractively"
										<< QStringList() << Boxes{bindFailed};
		QTest::newRow("slapd stopped") << stopped << none << "testBindInteractively" << QStringList() << Boxes{connectionFailed};
		QTest::newRow("slapd stopped: the tree test does not run")
			<< stopped << Settings{{QStringLiteral("userTree"), QStringLiteral("ou=People")}} << "testUserTree" << QStringList()
			<< Boxes{connectionFailed};
		QTest::newRow("slapd stopped: the filter test reports its own failure")
			<< stopped << none << "testUsersFilter" << QStringList()
			<< Boxes{{QStringLiteral("LDAP filter test failed"), Icon::Critical,
					  QStringLiteral("Could not query any users using the configured filter. Please check the LDAP filter "
									 "for users.\n\n") + ErrorPrefix + QStringLiteral("...")}};
		QTest::newRow("slapd stopped: no user to list groups of")
			<< stopped << none << "testGroupsOfUser" << QStringList{QStringLiteral("alice")}
			<< Boxes{{QStringLiteral("User not found"), Icon::Warning,
					  QStringLiteral("Could not find a user with the name \"alice\". Please check the username or the "
									 "user tree parameter.")}};

		QTest::newRow("base DN") << none << none << "testBaseDn" << QStringList()
								 << Boxes{{QStringLiteral("LDAP base DN test successful"), Icon::Information,
										   QStringLiteral("The LDAP base DN has been queried successfully. The following "
														  "entries were found:\n\n") + BaseDn}};
		QTest::newRow("naming context")
			<< Settings{{QStringLiteral("QueryNamingContext"), true}, {QStringLiteral("NamingContextAttribute"), QStringLiteral("namingContexts")}}
			<< none << "testNamingContext" << QStringList()
			<< Boxes{{QStringLiteral("LDAP naming context test successful"), Icon::Information,
					  QStringLiteral("The LDAP naming context has been queried successfully. The following base DN was "
									 "found:\n") + BaseDn}};
		QTest::newRow("no naming context value")
			<< Settings{{QStringLiteral("QueryNamingContext"), true}} << none << "testNamingContext" << QStringList()
			<< Boxes{{QStringLiteral("LDAP naming context test failed"), Icon::Critical,
					  QStringLiteral("Could not query the base DN via naming contexts. Please check the naming context "
									 "attribute parameter.\n\n")}};

		QTest::newRow("user tree") << secondTree << Settings{{QStringLiteral("userTree"), QStringLiteral("ou=People")}}
								   << "testUserTree" << QStringList()
								   << Boxes{{QStringLiteral("LDAP user tree test successful"), Icon::Information,
											 QStringLiteral("The user tree has been queried successfully and 4 entries were found.")}};
		QTest::newRow("empty user tree")
			<< secondTree << Settings{{QStringLiteral("userTree"), QStringLiteral("ou=Nobody")}} << "testUserTree" << QStringList()
			<< Boxes{{QStringLiteral("LDAP user tree test failed"), Icon::Critical,
					  QStringLiteral("Could not query any entries in configured user tree. Please check the parameter "
									 "\"User tree\".\n\n...")}};

		const auto people = Settings{{QStringLiteral("BaseDN"), SecondBaseDn}, {QStringLiteral("UserTree"), QStringLiteral("ou=People")},
									 {QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")}};
		QTest::newRow("four users in three lines")
			<< people << none << "testUserLoginNameAttribute" << QStringList{QStringLiteral("*")}
			// in the order slapd returns them
			<< Boxes{objectsFound(QStringLiteral("4 user objects have been queried successfully:\n\n"
												 "uid=student1,ou=People,o=x.y\nuid=student2,ou=People,o=x.y\n"
												 "uid=teacher1,ou=People,o=x.y\n[...]"))};
		QTest::newRow("an asterisk is a wildcard")
			<< people << none << "testUserLoginNameAttribute" << QStringList{QStringLiteral("te*")}
			<< Boxes{objectsFound(QStringLiteral("1 user objects have been queried successfully:\n\nuid=teacher1,ou=People,o=x.y"))};
		QTest::newRow("a parenthesis matches nothing")
			<< people << none << "testUserLoginNameAttribute" << QStringList{QStringLiteral("(")}
			<< Boxes{objectsMissing(QStringLiteral("user objects"), QStringLiteral("\"User login name attribute\""))};
		QTest::newRow("a DN with percent signs shows intact")
			<< people << none << "testUserLoginNameAttribute" << QStringList{QStringLiteral("grade*")}
			<< Boxes{objectsFound(QStringLiteral("1 user objects have been queried successfully:\n\nuid=grade%1%2,ou=People,o=x.y"))};

		const auto directory = Settings{{QStringLiteral("BaseDN"), BaseDn}, {QStringLiteral("UserTree"), QStringLiteral("ou=People")},
										{QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")},
										{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
										{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")},
										{QStringLiteral("RecursiveSearchOperations"), true},
										{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")},
										{QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")},
										{QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("cn")},
										{QStringLiteral("ComputerMacAddressAttribute"), QStringLiteral("macAddress")},
										{QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)")}};
		const auto withFqdn = [&directory](bool fqdn) {
			auto settings = directory;
			settings.insert(QStringLiteral("ComputerHostNameAsFQDN"), fqdn);
			return settings;
		};
		QTest::newRow("FQDN configured, a simple name entered")
			<< withFqdn(true) << none << "testComputerHostNameAttribute" << QStringList{QStringLiteral("pc1")}
			<< Boxes{{QStringLiteral("Invalid hostname"), Icon::Critical,
					  QStringLiteral("You configured computer hostnames to be stored as fully qualified domain names (FQDN) "
									 "but entered a hostname without domain.")}};
		QTest::newRow("simple names configured, an FQDN entered")
			<< withFqdn(false) << none << "testComputerHostNameAttribute" << QStringList{QStringLiteral("pc1.school.example")}
			<< Boxes{{QStringLiteral("Invalid hostname"), Icon::Critical,
					  QStringLiteral("You configured computer hostnames to be stored as simple hostnames without a domain "
									 "name but entered a hostname with a domain name part.")}};
		QTest::newRow("computer by host name")
			<< withFqdn(false) << none << "testComputerHostNameAttribute" << QStringList{QStringLiteral("pc1")}
			<< Boxes{objectsFound(QStringLiteral("1 computer objects have been queried successfully:\n\n"
												 "cn=pc1,ou=Lab1,ou=Computers,dc=talvo,dc=test"))};
		QTest::newRow("group members") << directory << none << "testGroupMemberAttribute" << QStringList{QStringLiteral("teachers")}
									   << Boxes{objectsFound(QStringLiteral("2 group members have been queried successfully:\n\n"
																			"uid=alice,ou=People,dc=talvo,dc=test\n"
																			"uid=bob,ou=People,dc=talvo,dc=test"))};
		QTest::newRow("no such group") << directory << none << "testGroupMemberAttribute" << QStringList{QStringLiteral("nobody")}
									   << Boxes{{QStringLiteral("Group not found"), Icon::Warning,
												 QStringLiteral("Could not find a group with the name \"nobody\". Please check "
																"the group name or the group tree parameter.")}};
		QTest::newRow("groups of a user") << directory << none << "testGroupsOfUser" << QStringList{QStringLiteral("alice")}
										  << Boxes{objectsFound(QStringLiteral("1 groups of user have been queried successfully:\n\n"
																			   "cn=teachers,ou=Groups,dc=talvo,dc=test"))};
		QTest::newRow("no MAC address")
			<< directory << none << "testComputerMacAddressAttribute"
			<< QStringList{QStringLiteral("cn=Room 101,ou=Rooms,dc=talvo,dc=test")}
			<< Boxes{objectsMissing(QStringLiteral("computer MAC addresses"), QStringLiteral("\"Computer MAC address attribute\""))};
		QTest::newRow("MAC address") << directory << none << "testComputerMacAddressAttribute"
									 << QStringList{QStringLiteral("cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test")}
									 << Boxes{objectsFound(QStringLiteral("1 computer MAC addresses have been queried "
																		  "successfully:\n\n00:11:22:33:44:03"))};
		QTest::newRow("locations") << directory << none << "testLocations" << QStringList()
								   << Boxes{objectsFound(QStringLiteral("2 location entries have been queried successfully:\n\n"
																		"Room 101\nRoom 102"))};
		QTest::newRow("location names with a wildcard")
			<< directory << none << "testLocationNameAttribute" << QStringList{QStringLiteral("Room 1*2")}
			<< Boxes{objectsFound(QStringLiteral("1 computer locations have been queried successfully:\n\nRoom 102"))};
		QTest::newRow("location entries") << directory << none << "testLocationEntries" << QStringList{QStringLiteral("Room 101")}
										  << Boxes{objectsFound(QStringLiteral("2 location entries have been queried successfully:\n\n"
																			   "cn=pc1,ou=Lab1,ou=Computers,dc=talvo,dc=test\n"
																			   "cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test"))};
		QTest::newRow("users filter") << directory << none << "testUsersFilter" << QStringList()
									  << Boxes{{QStringLiteral("LDAP filter test successful"), Icon::Information,
												QStringLiteral("6 users have been queried successfully using the configured filter.")}};
		auto fromAttribute = directory;
		fromAttribute.insert(QStringLiteral("QueryUserGroupsFromUserAttribute"), true);
		fromAttribute.insert(QStringLiteral("UserGroupsAttribute"), QStringLiteral("departmentNumber"));
		QTest::newRow("no user groups from the user attribute")
			<< fromAttribute << none << "testUserGroups" << QStringList()
			<< Boxes{objectsMissing(QStringLiteral("user groups"),
									QStringLiteral("\"User tree\" and \"Query user groups from user attribute\""))};

		const auto treeFound = [](const QString& tree, int count) {
			return Box{QStringLiteral("LDAP %1 test successful").arg(tree), Icon::Information,
					   QStringLiteral("The %1 has been queried successfully and %2 entries were found.").arg(tree).arg(count)};
		};
		QTest::newRow("group tree") << directory << none << "testGroupTree" << QStringList() << Boxes{treeFound("group tree", 4)};
		// the tree itself, the labs and the computers
		QTest::newRow("computer tree") << directory << none << "testComputerTree" << QStringList()
									   << Boxes{treeFound("computer tree", 6)};
		QTest::newRow("computer group tree") << directory << none << "testComputerGroupTree" << QStringList()
											 << Boxes{treeFound("computer group tree", 2)};

		const auto filterFound = [](int count, const QString& objects) {
			return Box{QStringLiteral("LDAP filter test successful"), Icon::Information,
					   QStringLiteral("%1 %2 have been queried successfully using the configured filter.").arg(count).arg(objects)};
		};
		auto groupOfNames = directory;
		groupOfNames.insert(QStringLiteral("UserGroupsFilter"), QStringLiteral("(objectClass=groupOfNames)"));
		QTest::newRow("user groups filter") << groupOfNames << none << "testUserGroupsFilter" << QStringList()
											<< Boxes{filterFound(3, "user groups")};
		QTest::newRow("computers filter") << directory << none << "testComputersFilter" << QStringList()
										  << Boxes{filterFound(3, "computers")};
		QTest::newRow("computer groups filter") << directory << none << "testComputerGroupsFilter" << QStringList()
												<< Boxes{filterFound(2, "computer groups")};
		auto byContainer = directory;
		byContainer.insert(QStringLiteral("RecursiveSearchOperations"), false);
		byContainer.insert(QStringLiteral("ComputerLocationsByContainer"), true);
		byContainer.insert(QStringLiteral("LocationNameAttribute"), QStringLiteral("ou"));
		byContainer.insert(QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)"));
		QTest::newRow("computer containers filter") << byContainer << none << "testComputerContainersFilter" << QStringList()
													<< Boxes{filterFound(2, "computer containers")};

		QTest::newRow("computer by display name")
			<< directory << none << "testComputerDisplayNameAttribute" << QStringList{QStringLiteral("pc2")}
			<< Boxes{objectsFound(QStringLiteral("1 computer objects have been queried successfully:\n\n"
												 "cn=pc2,ou=Lab1,ou=Computers,dc=talvo,dc=test"))};
		QTest::newRow("groups of a computer")
			<< directory << none << "testGroupsOfComputer" << QStringList{QStringLiteral("pc3")}
			<< Boxes{objectsFound(QStringLiteral("1 groups of computer have been queried successfully:\n\n"
												 "cn=Room 102,ou=Rooms,dc=talvo,dc=test"))};
		QTest::newRow("no such computer") << directory << none << "testGroupsOfComputer" << QStringList{QStringLiteral("pc9")}
										  << Boxes{{QStringLiteral("Computer not found"), Icon::Warning,
													QStringLiteral("Could not find a computer with the hostname \"pc9\". Please "
																   "check the hostname or the computer tree parameter.")}};
		auto byAttribute = directory;
		byAttribute.insert(QStringLiteral("ComputerLocationsByAttribute"), true);
		byAttribute.insert(QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l"));
		QTest::newRow("location attribute with a wildcard")
			<< byAttribute << none << "testComputerLocationAttribute" << QStringList{QStringLiteral("Room*")}
			<< Boxes{objectsFound(QStringLiteral("2 computer locations have been queried successfully:\n\nRoom 101\nRoom 102"))};
		auto groupsAttribute = directory;
		groupsAttribute.insert(QStringLiteral("QueryUserGroupsFromUserAttribute"), true);
		groupsAttribute.insert(QStringLiteral("UserGroupsAttribute"), QStringLiteral("ou"));
		QTest::newRow("groups from the user attribute")
			<< groupsAttribute << none << "testUserGroupsAttribute" << QStringList{QStringLiteral("anna")}
			<< Boxes{objectsFound(QStringLiteral("2 groups of user have been queried successfully:\n\nteachers\nstaff"))};
		// in the order slapd returns them
		QTest::newRow("all user groups")
			<< directory << none << "testUserGroups" << QStringList()
			<< Boxes{objectsFound(QStringLiteral("4 user groups have been queried successfully:\n\n"
												 "cn=staff,ou=Groups,dc=talvo,dc=test\ncn=students,ou=Groups,dc=talvo,dc=test\n"
												 "cn=teachers,ou=Groups,dc=talvo,dc=test\n[...]"))};

		// cancelled or empty, every test that asks ends without a word
		for (const auto* button : {"testUserLoginNameAttribute", "testGroupMemberAttribute", "testComputerDisplayNameAttribute",
								   "testComputerHostNameAttribute", "testComputerMacAddressAttribute",
								   "testComputerLocationAttribute", "testLocationNameAttribute", "testUserGroupsAttribute",
								   "testGroupsOfUser", "testGroupsOfComputer", "testComputerObjectByIpAddress",
								   "testLocationEntries"})
		{
			// the location attribute's test button is enabled in attribute mode only
			auto settings = directory;
			settings.insert(QStringLiteral("ComputerLocationsByAttribute"), qstrcmp(button, "testComputerLocationAttribute") == 0);
			QTest::addRow("%s cancelled", button) << settings << none << button << QStringList{Cancel} << Boxes();
			QTest::addRow("%s empty", button) << settings << none << button << QStringList{QString()} << Boxes();
		}
	}

	void buttons()
	{
		QFETCH(Settings, settings);
		QFETCH(Settings, typed);
		QFETCH(QString, button);
		QFETCH(QStringList, inputs);
		QFETCH(Boxes, boxes);

		store(settings);
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		type(typed);

		const auto logBefore = m_slapd->log();
		const auto answered = click(button, inputs, boxes.size());
		QCOMPARE(answered.dialogs, inputs.size());
		QCOMPARE(answered.unexpected, 0);

		QCOMPARE(answered.boxes.size(), boxes.size());
		for (int index = 0; index < boxes.size(); ++index)
		{
			const auto& shown = answered.boxes.at(index);
			const auto& expected = boxes.at(index);
			QCOMPARE(shown.title, expected.title);
			QCOMPARE(shown.icon, expected.icon);
			QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
			if (expected.text.endsWith(QLatin1String("...")))
			{
				QVERIFY2(shown.text.startsWith(expected.text.chopped(3)), qPrintable(shown.text));
			}
			else
			{
				QCOMPARE(shown.text, expected.text);
			}
		}

		// what reached slapd
		const auto log = m_slapd->log().mid(logBefore.size());
		const auto tag = QByteArray(QTest::currentDataTag());
		if (tag.startsWith("FQDN") || tag.startsWith("simple names") || inputs.value(0) == Cancel ||
			(inputs.isEmpty() == false && inputs.constFirst().isEmpty()))
		{
			// nothing queried, not even a connection made
			QVERIFY2(log.contains(" ACCEPT ") == false && log.contains(" SRCH ") == false, log.constData());
		}
		if (tag == "a parenthesis matches nothing")
		{
			QVERIFY2(log.contains(R"x(filter="(uid=\28)")x"), log.constData());
			// slapd logs the search's result after it has sent it
			QVERIFY2(QTest::qWaitFor([&]() { return m_slapd->log().mid(logBefore.size()).contains("nentries=0"); }, LogTimeout),
					 m_slapd->log().mid(logBefore.size()).constData());
		}
		if (tag == "an asterisk is a wildcard")
		{
			QVERIFY2(log.contains(R"x(filter="(uid=te*)")x"), log.constData());
		}
	}

	// A server that accepts and never answers: the bind fails once the query timeout has passed, and the
	// page goes on answering.
	void silentServer()
	{
		SilentServer silent;
		QVERIFY(silent.listen());
		store({{QStringLiteral("ServerPort"), silent.port()}, {QStringLiteral("QueryTimeout"), ShortQueryTimeout}});
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
		m_page->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));

		QElapsedTimer timer;
		timer.start();
		const auto answered = click(QStringLiteral("testBindInteractively"), {}, 1);
		QVERIFY2(timer.elapsed() >= ShortQueryTimeout, qPrintable(QString::number(timer.elapsed())));
		QCOMPARE(answered.boxes.size(), 1);
		QCOMPARE(answered.boxes.constFirst().title, QStringLiteral("LDAP bind failed"));
		QCOMPARE(answered.boxes.constFirst().icon, Icon::Critical);

		// the window answers again: typed keys reach the page and its settings
		auto* host = m_page->findChild<QLineEdit*>(QStringLiteral("serverHost"));
		host->setFocus();
		QTest::keyClicks(host, QStringLiteral("x"));
		QCOMPARE(m_configuration->serverHost(), QStringLiteral("127.0.0.1x"));
	}

private:
	struct Answered
	{
		QList<ModalDialogAnswerer::MessageBox> boxes;
		int dialogs{0};
		int unexpected{0};
	};

	// Clicks the button with its input dialogs answered in turn (Cancel cancels) and its boxes confirmed.
	Answered click(const QString& button, const QStringList& inputs, int boxes)
	{
		auto pending = inputs;
		ModalDialogAnswerer answerer([&pending](QDialog* dialog) {
			auto* input = qobject_cast<QInputDialog*>(dialog);
			if (input == nullptr || pending.isEmpty())
			{
				return false;
			}
			const auto text = pending.takeFirst();
			if (text == Cancel)
			{
				return false;
			}
			input->setTextValue(text);
			return true;
		});
		for (int box = 0; box < boxes; ++box)
		{
			answerer.answerMessageBox(QMessageBox::Ok);
		}

		m_page->findChild<QPushButton*>(button)->click();

		Answered answered;
		answered.boxes = answerer.takeMessageBoxes();
		answered.dialogs = int(answerer.takeDialogs().size());
		answered.unexpected = answerer.unexpectedDialogs();
		return answered;
	}

	void store(const Settings& settings)
	{
		const Settings server{{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")},
							  {QStringLiteral("ServerPort"), m_slapd->port()},
							  {QStringLiteral("BaseDN"), BaseDn}};
		auto all = server;
		all.insert(settings);
		if (all.value(QStringLiteral("ServerPort")).toInt() < 0)
		{
			all.insert(QStringLiteral("ServerPort"), m_closedPort.port());
		}
		for (auto entry = all.cbegin(); entry != all.cend(); ++entry)
		{
			m_object->setValue(entry.key(), entry.value(), Group);
		}
	}

	// as typed on the page, so that the tests run on values that were never stored
	void type(const Settings& typed)
	{
		for (auto entry = typed.cbegin(); entry != typed.cend(); ++entry)
		{
			auto* widget = m_page->findChild<QWidget*>(entry.key());
			QVERIFY2(widget, qPrintable(entry.key()));
			if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
			{
				lineEdit->setText(entry.value().toString());
			}
			else if (auto* button = qobject_cast<QAbstractButton*>(widget))
			{
				button->setChecked(entry.value().toBool());
			}
		}
	}

	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	const ClosedPort m_closedPort;
	std::unique_ptr<Configuration::Object> m_object;
	std::unique_ptr<LdapConfiguration> m_configuration;
	std::unique_ptr<LdapConfigurationPage> m_page;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapConfigurationTests, QApplication>(argc, argv, TalvoCore::Component::Configurator,
																	  ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_LdapConfigurationTests.moc"
