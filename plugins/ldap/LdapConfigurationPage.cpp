#include <QButtonGroup>
#include <QRadioButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "ConfigurationUiMapping.h"
#include "LdapBrowseDialog.h"
#include "LdapClient.h"
#include "LdapConfiguration.h"
#include "LdapConfigurationPage.h"
#include "LdapDirectory.h"
#include "TalvoCore.h"

#include "ui_LdapConfigurationPage.h"

// The bound widgets in the order both binding operations take them; the bind password has rules of its own.
#define FOREACH_LDAP_PAGE_BINDING(OP) \
	OP(serverHost, serverHostProperty) \
	OP(serverPort, serverPortProperty) \
	OP(connectionSecurity, connectionSecurityProperty) \
	OP(tlsVerifyMode, tlsVerifyModeProperty) \
	OP(tlsCACertificateFile, tlsCACertificateFileProperty) \
	OP(useBindCredentials, useBindCredentialsProperty) \
	OP(bindDn, bindDnProperty) \
	OP(bindPassword, bindPasswordProperty) \
	OP(queryNamingContext, queryNamingContextProperty) \
	OP(queryTimeout, queryTimeoutProperty) \
	OP(baseDn, baseDnProperty) \
	OP(namingContextAttribute, namingContextAttributeProperty) \
	OP(userTree, userTreeProperty) \
	OP(groupTree, groupTreeProperty) \
	OP(computerTree, computerTreeProperty) \
	OP(computerGroupTree, computerGroupTreeProperty) \
	OP(recursiveSearchOperations, recursiveSearchOperationsProperty) \
	OP(userLoginNameAttribute, userLoginNameAttributeProperty) \
	OP(groupMemberAttribute, groupMemberAttributeProperty) \
	OP(computerDisplayNameAttribute, computerDisplayNameAttributeProperty) \
	OP(computerHostNameAttribute, computerHostNameAttributeProperty) \
	OP(computerHostNameAsFQDN, computerHostNameAsFQDNProperty) \
	OP(computerMacAddressAttribute, computerMacAddressAttributeProperty) \
	OP(locationNameAttribute, locationNameAttributeProperty) \
	OP(usersFilter, usersFilterProperty) \
	OP(userGroupsFilter, userGroupsFilterProperty) \
	OP(computersFilter, computersFilterProperty) \
	OP(queryNestedUserGroups, queryNestedUserGroupsProperty) \
	OP(queryUserGroupsFromUserAttribute, queryUserGroupsFromUserAttributeProperty) \
	OP(userGroupsAttribute, userGroupsAttributeProperty) \
	OP(mapContainerStructureToLocations, mapContainerStructureToLocationsProperty) \
	OP(identifyGroupMembersByNameAttribute, identifyGroupMembersByNameAttributeProperty) \
	OP(computerGroupsFilter, computerGroupsFilterProperty) \
	OP(computerContainersFilter, computerContainersFilterProperty) \
	OP(computerLocationsByContainer, computerLocationsByContainerProperty) \
	OP(computerLocationsByAttribute, computerLocationsByAttributeProperty) \
	OP(computerLocationAttribute, computerLocationAttributeProperty)

namespace {

template<class Property, class Widget>
void initWidget(const Property& property, Widget* widget)
{
	Configuration::UiMapping::initWidgetFromProperty(property, widget);
}

// The stored password never goes back onto the screen: the field only says whether there is one, and
// whatever is typed into it replaces it. Emptying it must not write an empty password.
void initWidget(const Configuration::TypedProperty<Configuration::Password>& property, QLineEdit* widget)
{
	{
		const QSignalBlocker blocker(widget);
		widget->clear();
	}
	widget->setEchoMode(QLineEdit::Password);
	widget->setPlaceholderText(property.value().encrypted().isEmpty() ? QString()
																	  : LdapConfigurationPage::tr("(stored, type to replace)"));
}

constexpr int CustomCertificateIndex = int(LdapClient::TLSVerifyMode::TLSVerifyCustomCert);

QString quoted(const QStringList& names)
{
	QStringList result;
	result.reserve(names.size());
	for (const auto& name : names)
	{
		result.append(QStringLiteral("\"%1\"").arg(name));
	}
	return result.join(LdapConfigurationPage::tr(" %1 ").arg(LdapConfigurationPage::tr("and")));
}

}


LdapConfigurationPage::LdapConfigurationPage(LdapConfiguration& configuration, QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::LdapConfigurationPage)
{
	m_ui->setupUi(this);

	Configuration::UiMapping::setFlags(m_ui->queryTimeoutLabel, Configuration::Property::Flag::Advanced);

	connectBrowseButtons();
	connectTestButtons();

	connect(m_ui->browseCACertificateFile, &QPushButton::clicked, this, &LdapConfigurationPage::browseCACertificateFile);
	connect(m_ui->tlsVerifyMode, &QComboBox::currentIndexChanged, this,
			[this](int index) { m_ui->tlsCACertificateFile->setEnabled(index == CustomCertificateIndex); });

	static const QRegularExpression browseButtonName(QStringLiteral("browse.*"));
	static const QRegularExpression testButtonName(QStringLiteral("test.*"));
	const auto browseButtons = findChildren<QPushButton*>(browseButtonName);
	for (auto* button : browseButtons)
	{
		button->setToolTip(tr("Browse"));
	}
	const auto testButtons = findChildren<QPushButton*>(testButtonName);
	for (auto* button : testButtons)
	{
		button->setToolTip(tr("Test"));
	}
}



LdapConfigurationPage::~LdapConfigurationPage()
{
	delete m_ui;
}



void LdapConfigurationPage::initWidgetsFromProperties()
{
#define LDAP_PAGE_INIT_WIDGET(widget, property) \
	initWidget(m_configuration.property(), m_ui->widget); \
	Configuration::UiMapping::setFlags(m_ui->widget, m_configuration.property().flags());

	FOREACH_LDAP_PAGE_BINDING(LDAP_PAGE_INIT_WIDGET)
#undef LDAP_PAGE_INIT_WIDGET

	showUnboundChoices();
}



void LdapConfigurationPage::bindWidgetsToProperties()
{
#define LDAP_PAGE_BIND_WIDGET(widget, property) \
	Configuration::UiMapping::connectWidgetToProperty(m_configuration.property(), m_ui->widget);

	FOREACH_LDAP_PAGE_BINDING(LDAP_PAGE_BIND_WIDGET)
#undef LDAP_PAGE_BIND_WIDGET
}



void LdapConfigurationPage::applySettings()
{
}



QString LdapConfigurationPage::formatResultList(const QStringList& results)
{
	if (results.size() > ShownResultCount)
	{
		return QStringLiteral("%1\n[...]").arg(results.mid(0, ShownResultCount).join(QLatin1Char('\n')));
	}
	return results.join(QLatin1Char('\n'));
}



void LdapConfigurationPage::connectBrowseButtons()
{
	connect(m_ui->browseBaseDn, &QPushButton::clicked, this, &LdapConfigurationPage::browseBaseDn);

	const std::initializer_list<std::pair<QPushButton*, QLineEdit*>> trees{
		{m_ui->browseUserTree, m_ui->userTree},
		{m_ui->browseGroupTree, m_ui->groupTree},
		{m_ui->browseComputerTree, m_ui->computerTree},
		{m_ui->browseComputerGroupTree, m_ui->computerGroupTree}};
	for (const auto& [button, lineEdit] : trees)
	{
		connect(button, &QPushButton::clicked, this, [this, lineEdit = lineEdit]() { browseObjectTree(lineEdit); });
	}

	using TreeReader = QString (LdapConfiguration::*)() const;
	const std::initializer_list<std::tuple<QPushButton*, QLineEdit*, TreeReader>> attributes{
		{m_ui->browseUserLoginNameAttribute, m_ui->userLoginNameAttribute, &LdapConfiguration::userTree},
		{m_ui->browseGroupMemberAttribute, m_ui->groupMemberAttribute, &LdapConfiguration::groupTree},
		{m_ui->browseComputerDisplayNameAttribute, m_ui->computerDisplayNameAttribute, &LdapConfiguration::computerTree},
		{m_ui->browseComputerHostNameAttribute, m_ui->computerHostNameAttribute, &LdapConfiguration::computerTree},
		{m_ui->browseComputerMacAddressAttribute, m_ui->computerMacAddressAttribute, &LdapConfiguration::computerTree},
		{m_ui->browseComputerLocationAttribute, m_ui->computerLocationAttribute, &LdapConfiguration::computerTree},
		{m_ui->browseLocationNameAttribute, m_ui->locationNameAttribute, &LdapConfiguration::computerTree},
		{m_ui->browseUserGroupsAttribute, m_ui->userGroupsAttribute, &LdapConfiguration::userTree}};
	for (const auto& [button, lineEdit, tree] : attributes)
	{
		// the tree as it is when the button is clicked
		connect(button, &QPushButton::clicked, this, [this, lineEdit = lineEdit, tree = tree]() {
			browseAttribute(lineEdit, (m_configuration.*tree)());
		});
	}
}



void LdapConfigurationPage::connectTestButtons()
{
	connect(m_ui->testBindInteractively, &QPushButton::clicked, this, [this]() { testBind(false); });

	using Test = void (LdapConfigurationPage::*)();
	const std::initializer_list<std::pair<QPushButton*, Test>> afterBind{
		{m_ui->testBaseDn, &LdapConfigurationPage::testBaseDn},
		{m_ui->testNamingContext, &LdapConfigurationPage::testNamingContext},
		{m_ui->testUserTree, &LdapConfigurationPage::testUserTree},
		{m_ui->testGroupTree, &LdapConfigurationPage::testGroupTree},
		{m_ui->testComputerTree, &LdapConfigurationPage::testComputerTree},
		{m_ui->testComputerGroupTree, &LdapConfigurationPage::testComputerGroupTree}};
	for (const auto& [button, test] : afterBind)
	{
		connect(button, &QPushButton::clicked, this, [this, test = test]() {
			if (testBind(true))
			{
				(this->*test)();
			}
		});
	}

	const std::initializer_list<std::pair<QPushButton*, Test>> direct{
		{m_ui->testUserLoginNameAttribute, &LdapConfigurationPage::testUserLoginNameAttribute},
		{m_ui->testGroupMemberAttribute, &LdapConfigurationPage::testGroupMemberAttribute},
		{m_ui->testComputerDisplayNameAttribute, &LdapConfigurationPage::testComputerDisplayNameAttribute},
		{m_ui->testComputerHostNameAttribute, &LdapConfigurationPage::testComputerHostNameAttribute},
		{m_ui->testComputerMacAddressAttribute, &LdapConfigurationPage::testComputerMacAddressAttribute},
		{m_ui->testComputerLocationAttribute, &LdapConfigurationPage::testComputerLocationAttribute},
		{m_ui->testLocationNameAttribute, &LdapConfigurationPage::testLocationNameAttribute},
		{m_ui->testUsersFilter, &LdapConfigurationPage::testUsersFilter},
		{m_ui->testUserGroupsFilter, &LdapConfigurationPage::testUserGroupsFilter},
		{m_ui->testComputersFilter, &LdapConfigurationPage::testComputersFilter},
		{m_ui->testComputerGroupsFilter, &LdapConfigurationPage::testComputerGroupsFilter},
		{m_ui->testComputerContainersFilter, &LdapConfigurationPage::testComputerContainersFilter},
		{m_ui->testUserGroupsAttribute, &LdapConfigurationPage::testUserGroupsAttribute},
		{m_ui->testUserGroups, &LdapConfigurationPage::testUserGroups},
		{m_ui->testGroupsOfUser, &LdapConfigurationPage::testGroupsOfUser},
		{m_ui->testGroupsOfComputer, &LdapConfigurationPage::testGroupsOfComputer},
		{m_ui->testComputerObjectByIpAddress, &LdapConfigurationPage::testComputerObjectByIpAddress},
		{m_ui->testLocationEntries, &LdapConfigurationPage::testLocationEntries},
		{m_ui->testLocations, &LdapConfigurationPage::testLocations}};
	for (const auto& [button, test] : direct)
	{
		connect(button, &QPushButton::clicked, this, test);
	}
}



void LdapConfigurationPage::showUnboundChoices()
{
	// An exclusive group keeps its checked button when that one is set to false, so after loading
	// settings in which no bound button's setting is true the old choice would still show: check the unbound one.
	const std::initializer_list<std::pair<QRadioButton*, bool>> groups{
		{m_ui->anonymousBind, m_configuration.useBindCredentials()},
		{m_ui->isFixedBaseDn, m_configuration.queryNamingContext()},
		{m_ui->identifyGroupMembersByDN, m_configuration.identifyGroupMembersByNameAttribute()},
		{m_ui->computerLocationsByGroups,
		 m_configuration.computerLocationsByContainer() || m_configuration.computerLocationsByAttribute()}};
	for (const auto& [unbound, anyBoundSet] : groups)
	{
		if (anyBoundSet == false)
		{
			unbound->setChecked(true);
		}
	}
}



void LdapConfigurationPage::browseCACertificateFile()
{
	const auto fileName = QFileDialog::getOpenFileName(this, tr("Custom CA certificate file"), QString(),
													   tr("Certificate files (*.pem)"));
	if (fileName.isEmpty() == false)
	{
		m_ui->tlsCACertificateFile->setText(fileName);
	}
}



void LdapConfigurationPage::browseBaseDn()
{
	const auto result = LdapBrowseDialog(m_configuration, this).browseBaseDn(m_configuration.baseDn());
	if (result.isEmpty() == false)
	{
		m_ui->baseDn->setText(result);
	}
}



void LdapConfigurationPage::browseObjectTree(QLineEdit* lineEdit)
{
	const auto start = LdapClient::absoluteDn(lineEdit->text(), m_configuration.baseDn());
	const auto result = LdapBrowseDialog(m_configuration, this).browseDn(start);
	if (result.isEmpty() == false)
	{
		lineEdit->setText(LdapClient::relativeDn(result, m_configuration.baseDn()));
	}
}



void LdapConfigurationPage::browseAttribute(QLineEdit* lineEdit, const QString& tree)
{
	const auto start = LdapClient::absoluteDn(tree, m_configuration.baseDn());
	const auto result = LdapBrowseDialog(m_configuration, this).browseAttribute(start);
	if (result.isEmpty() == false)
	{
		lineEdit->setText(result);
	}
}



bool LdapConfigurationPage::testBind(bool quiet)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing bind";
	}

	const LdapClient client(m_configuration);

	switch (client.connectionState())
	{
	case LdapClient::ConnectionState::NotConnected:
		QMessageBox::critical(this, tr("LDAP connection failed"),
							  tr("Could not connect to the LDAP server. Please check the server parameters.\n\n%1")
								  .arg(client.errorDescriptionText()));
		return false;
	case LdapClient::ConnectionState::Connected:
		QMessageBox::critical(this, tr("LDAP bind failed"),
							  tr("Could not bind to the LDAP server. Please check the server parameters "
								 "and bind credentials.\n\n%1")
								  .arg(client.errorDescriptionText()));
		return false;
	case LdapClient::ConnectionState::Bound:
		break;
	}

	if (quiet == false)
	{
		QMessageBox::information(this, tr("LDAP bind successful"),
								 tr("Successfully connected to the LDAP server and performed an LDAP bind. "
									"The basic LDAP settings are configured correctly."));
	}
	return true;
}



void LdapConfigurationPage::testBaseDn()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing base DN";
	}

	LdapClient client(m_configuration);
	const auto entries = client.baseDnEntries();

	if (entries.isEmpty())
	{
		QMessageBox::critical(this, tr("LDAP base DN test failed"),
							  tr("Could not query the configured base DN. Please check the base DN parameter.\n\n%1")
								  .arg(client.errorDescriptionText()));
		return;
	}

	QMessageBox::information(this, tr("LDAP base DN test successful"),
							 tr("The LDAP base DN has been queried successfully. The following entries were found:\n\n%1")
								 .arg(entries.join(QLatin1Char('\n'))));
}



void LdapConfigurationPage::testNamingContext()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing naming context";
	}

	LdapClient client(m_configuration);
	const auto baseDn = client.fetchNamingContexts().value(0);

	if (baseDn.isEmpty())
	{
		QMessageBox::critical(this, tr("LDAP naming context test failed"),
							  tr("Could not query the base DN via naming contexts. Please check the naming context "
								 "attribute parameter.\n\n%1")
								  .arg(client.errorDescriptionText()));
		return;
	}

	QMessageBox::information(this, tr("LDAP naming context test successful"),
							 tr("The LDAP naming context has been queried successfully. The following base DN was "
								"found:\n%1")
								 .arg(baseDn));
}



void LdapConfigurationPage::testUserTree()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing user tree";
	}

	LdapDirectory directory(m_configuration);
	directory.disableAttributes();
	directory.disableFilters();
	const auto count = directory.users().size();

	reportTreeTestResult(tr("user tree"), int(count), m_ui->userTreeLabel->text(),
						 directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testGroupTree()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing group tree";
	}

	LdapDirectory directory(m_configuration);
	directory.disableAttributes();
	directory.disableFilters();
	const auto count = directory.groups().size();

	reportTreeTestResult(tr("group tree"), int(count), m_ui->groupTreeLabel->text(),
						 directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testComputerTree()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer tree";
	}

	LdapDirectory directory(m_configuration);
	directory.disableAttributes();
	directory.disableFilters();
	const auto count = directory.computersByHostName().size();

	reportTreeTestResult(tr("computer tree"), int(count), m_ui->computerTreeLabel->text(),
						 directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testComputerGroupTree()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer group tree";
	}

	LdapDirectory directory(m_configuration);
	directory.disableAttributes();
	directory.disableFilters();
	const auto count = directory.computerGroups().size();

	reportTreeTestResult(tr("computer group tree"), int(count), m_ui->computerGroupTreeLabel->text(),
						 directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testUserLoginNameAttribute()
{
	const auto userName = askFor(tr("Enter username"),
								 tr("Please enter a user login name (wildcards allowed) which to query:"));
	if (userName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing user login attribute for" << userName;
	}

	LdapDirectory directory(m_configuration);
	directory.disableFilters();
	directory.allowWildcards();

	reportObjectQueryResult(tr("user objects"), {m_ui->userLoginNameAttributeLabel->text()}, directory.users(userName),
							directory);
}



void LdapConfigurationPage::testGroupMemberAttribute()
{
	const auto groupName = askFor(tr("Enter group name"), tr("Please enter a group name whose members to query:"));
	if (groupName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing group member attribute for" << groupName;
	}

	LdapDirectory directory(m_configuration);
	directory.disableFilters();

	const auto groups = directory.groups(groupName);
	if (groups.isEmpty())
	{
		QMessageBox::warning(this, tr("Group not found"),
							 tr("Could not find a group with the name \"%1\". Please check the group name or the "
								"group tree parameter.")
								 .arg(groupName));
		return;
	}

	reportObjectQueryResult(tr("group members"), {m_ui->groupMemberAttributeLabel->text()},
							directory.groupMembers(groups.constFirst()), directory);
}



void LdapConfigurationPage::testComputerDisplayNameAttribute()
{
	const auto displayName = askFor(tr("Enter computer display name"), tr("Please enter a computer display name to query:"));
	if (displayName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer display name attribute";
	}

	LdapDirectory directory(m_configuration);
	directory.disableFilters();

	reportObjectQueryResult(tr("computer objects"), {m_ui->computerDisplayNameAttributeLabel->text()},
							directory.computersByDisplayName(displayName), directory);
}



void LdapConfigurationPage::testComputerHostNameAttribute()
{
	const auto hostName = askFor(tr("Enter computer name"), tr("Please enter a computer hostname to query:"));
	if (hostName.isEmpty())
	{
		return;
	}

	const auto hasDomain = hostName.contains(QLatin1Char('.'));
	if (m_configuration.computerHostNameAsFQDN() && hasDomain == false)
	{
		QMessageBox::critical(this, tr("Invalid hostname"),
							  tr("You configured computer hostnames to be stored as fully qualified domain names "
								 "(FQDN) but entered a hostname without domain."));
		return;
	}
	if (m_configuration.computerHostNameAsFQDN() == false && hasDomain)
	{
		QMessageBox::critical(this, tr("Invalid hostname"),
							  tr("You configured computer hostnames to be stored as simple hostnames without a "
								 "domain name but entered a hostname with a domain name part."));
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer hostname attribute";
	}

	LdapDirectory directory(m_configuration);
	directory.disableFilters();

	reportObjectQueryResult(tr("computer objects"), {m_ui->computerHostNameAttributeLabel->text()},
							directory.computersByHostName(hostName), directory);
}



void LdapConfigurationPage::testComputerMacAddressAttribute()
{
	const auto computerDn = askFor(tr("Enter computer DN"),
								   tr("Please enter the DN of a computer whose MAC address to query:"));
	if (computerDn.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer MAC address attribute";
	}

	LdapDirectory directory(m_configuration);
	directory.disableFilters();

	const auto macAddress = directory.computerMacAddress(computerDn);
	const auto results = macAddress.isEmpty() ? QStringList() : QStringList{macAddress};

	reportObjectQueryResult(tr("computer MAC addresses"), {m_ui->computerMacAddressAttributeLabel->text()}, results,
							directory);
}



void LdapConfigurationPage::testComputerLocationAttribute()
{
	const auto locationName = askFor(tr("Enter computer location name"),
									 tr("Please enter the name of a computer location (wildcards allowed):"));
	if (locationName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer location attribute for" << locationName;
	}

	LdapDirectory directory(m_configuration);
	directory.allowWildcards();

	reportObjectQueryResult(tr("computer locations"), {m_ui->computerLocationAttributeLabel->text()},
							directory.computerLocations(locationName), directory);
}



void LdapConfigurationPage::testLocationNameAttribute()
{
	const auto locationName = askFor(tr("Enter location name"),
									 tr("Please enter the name of a computer location (wildcards allowed):"));
	if (locationName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing location name attribute for" << locationName;
	}

	LdapDirectory directory(m_configuration);
	directory.allowWildcards();

	reportObjectQueryResult(tr("computer locations"), {m_ui->locationNameAttributeLabel->text()},
							directory.computerLocations(locationName), directory);
}



void LdapConfigurationPage::testUsersFilter()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing users filter";
	}

	LdapDirectory directory(m_configuration);
	const auto count = directory.users().size();

	reportFilterTestResult(tr("users"), int(count), directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testUserGroupsFilter()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing user groups filter";
	}

	LdapDirectory directory(m_configuration);
	const auto count = directory.userGroups().size();

	reportFilterTestResult(tr("user groups"), int(count), directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testComputersFilter()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computers filter";
	}

	LdapDirectory directory(m_configuration);
	const auto count = directory.computersByHostName().size();

	reportFilterTestResult(tr("computers"), int(count), directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testComputerGroupsFilter()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer groups filter";
	}

	LdapDirectory directory(m_configuration);
	const auto count = directory.computerGroups().size();

	reportFilterTestResult(tr("computer groups"), int(count), directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testComputerContainersFilter()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer containers filter";
	}

	LdapDirectory directory(m_configuration);
	const auto count = directory.computerLocations().size();

	reportFilterTestResult(tr("computer containers"), int(count), directory.client().errorDescriptionText());
}



void LdapConfigurationPage::testUserGroupsAttribute()
{
	const auto userName = askFor(tr("Enter username"),
								 tr("Please enter a user login name whose group memberships to query:"));
	if (userName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing user groups attribute for user" << userName;
	}

	testGroupsOfFirstUser(userName, {m_ui->userGroupsAttribute->text()});
}



void LdapConfigurationPage::testUserGroups()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Querying all user groups";
	}

	LdapDirectory directory(m_configuration);
	const auto groups = directory.userGroups();

	const auto parameterNames = m_configuration.queryUserGroupsFromUserAttribute()
									? QStringList{m_ui->userTreeLabel->text(), m_ui->queryUserGroupsFromUserAttribute->text()}
									: QStringList{m_ui->groupTreeLabel->text(), m_ui->userGroupsFilter->text(),
												  m_ui->groupMemberIdentification->title()};
	reportObjectQueryResult(tr("user groups"), parameterNames, groups, directory);
}



void LdapConfigurationPage::testGroupsOfUser()
{
	const auto userName = askFor(tr("Enter username"),
								 tr("Please enter a user login name whose group memberships to query:"));
	if (userName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing groups of user" << userName;
	}

	testGroupsOfFirstUser(userName, {m_ui->userLoginNameAttributeLabel->text(), m_ui->groupMemberAttributeLabel->text()});
}



void LdapConfigurationPage::testGroupsOfComputer()
{
	const auto hostName = askFor(tr("Enter hostname"),
								 tr("Please enter a computer hostname whose group memberships to query:"));
	if (hostName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing groups of computer for" << hostName;
	}

	LdapDirectory directory(m_configuration);

	const auto computers = directory.computersByHostName(hostName);
	if (computers.isEmpty())
	{
		QMessageBox::warning(this, tr("Computer not found"),
							 tr("Could not find a computer with the hostname \"%1\". Please check the hostname or "
								"the computer tree parameter.")
								 .arg(hostName));
		return;
	}

	reportObjectQueryResult(tr("groups of computer"),
							{m_ui->computerHostNameAttributeLabel->text(), m_ui->groupMemberAttributeLabel->text()},
							directory.groupsOfComputer(computers.constFirst()), directory);
}



void LdapConfigurationPage::testComputerObjectByIpAddress()
{
	const auto address = askFor(tr("Enter computer IP address"),
								tr("Please enter a computer IP address which to resolve to an computer object:"));
	if (address.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing computer object resolve by IP address" << address;
	}

	LdapDirectory directory(m_configuration);

	const auto hostName = directory.hostToLdapFormat(address);
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Resolved IP address to computer name" << hostName;
	}

	if (hostName.isEmpty())
	{
		QMessageBox::critical(this, tr("Hostname lookup failed"),
							  tr("Could not lookup hostname for IP address %1. Please check your DNS server settings.")
								  .arg(address));
		return;
	}

	reportObjectQueryResult(tr("computers"), {m_ui->computerHostNameAttributeLabel->text()},
							directory.computersByHostName(hostName), directory);
}



void LdapConfigurationPage::testLocationEntries()
{
	const auto locationName = askFor(tr("Enter location name"),
									 tr("Please enter the name of a location whose entries to query:"));
	if (locationName.isEmpty())
	{
		return;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Testing location entries for" << locationName;
	}

	LdapDirectory directory(m_configuration);

	reportObjectQueryResult(tr("location entries"),
							{m_ui->computerLocationsIdentifications->title(), m_ui->locationNameAttributeLabel->text(),
							 m_ui->computerGroupsFilterLabel->text()},
							directory.computerLocationEntries(locationName), directory);
}



void LdapConfigurationPage::testLocations()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "[TEST][LDAP] Querying all locations";
	}

	LdapDirectory directory(m_configuration);

	reportObjectQueryResult(tr("location entries"),
							{m_ui->computerGroupsFilterLabel->text(), m_ui->computerLocationsIdentifications->title()},
							directory.computerLocations(), directory);
}



QString LdapConfigurationPage::askFor(const QString& title, const QString& label)
{
	return QInputDialog::getText(this, title, label, QLineEdit::Normal, QString());
}



void LdapConfigurationPage::testGroupsOfFirstUser(const QString& userName, const QStringList& parameterNames)
{
	LdapDirectory directory(m_configuration);

	const auto users = directory.users(userName);
	if (users.isEmpty())
	{
		QMessageBox::warning(this, tr("User not found"),
							 tr("Could not find a user with the name \"%1\". Please check the username or the user "
								"tree parameter.")
								 .arg(userName));
		return;
	}

	reportObjectQueryResult(tr("groups of user"), parameterNames, directory.groupsOfUser(users.constFirst()), directory);
}



void LdapConfigurationPage::reportTreeTestResult(const QString& treeName, int count, const QString& parameterName,
												 const QString& errorDescription)
{
	// every placeholder in one pass, so that a percent sign in a name is never taken for one
	if (count > 0)
	{
		QMessageBox::information(this, tr("LDAP %1 test successful").arg(treeName),
								 tr("The %1 has been queried successfully and %2 entries were found.")
									 .arg(treeName, QString::number(count)));
		return;
	}

	QMessageBox::critical(this, tr("LDAP %1 test failed").arg(treeName),
						  tr("Could not query any entries in configured %1. Please check the parameter \"%2\".\n\n%3")
							  .arg(treeName, parameterName, errorDescription));
}



void LdapConfigurationPage::reportFilterTestResult(const QString& objectsName, int count,
												   const QString& errorDescription)
{
	if (count > 0)
	{
		QMessageBox::information(this, tr("LDAP filter test successful"),
								 tr("%1 %2 have been queried successfully using the configured filter.")
									 .arg(QString::number(count), objectsName));
		return;
	}

	QMessageBox::critical(this, tr("LDAP filter test failed"),
						  tr("Could not query any %1 using the configured filter. Please check the LDAP filter for "
							 "%1.\n\n%2")
							  .arg(objectsName, errorDescription));
}



void LdapConfigurationPage::reportObjectQueryResult(const QString& objectsName, const QStringList& parameterNames,
													const QStringList& results, LdapDirectory& directory)
{
	if (results.isEmpty())
	{
		QMessageBox::critical(this, tr("LDAP test failed"),
							  tr("Could not query any %1. Please check the parameter(s) %2 and enter the name of an "
								 "existing object.\n\n%3")
								  .arg(objectsName, quoted(parameterNames), directory.client().errorDescriptionText()));
		return;
	}

	QMessageBox::information(this, tr("LDAP test successful"),
							 tr("%1 %2 have been queried successfully:\n\n%3")
								 .arg(QString::number(results.size()), objectsName, formatResultList(results)));
}
