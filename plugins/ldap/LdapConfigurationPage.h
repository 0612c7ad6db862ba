// The configurator's page of the LDAP settings: its four tabs, the bindings, the browse buttons and the tests
// that run the values on the page against the directory.
#pragma once

#include "ConfigurationPage.h"

class LdapConfiguration;
class LdapDirectory;
class QLineEdit;

namespace Ui {
class LdapConfigurationPage;
}

class LdapConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	// more results than this are shortened in a message
	static constexpr int ShownResultCount = 3;

	explicit LdapConfigurationPage(LdapConfiguration& configuration, QWidget* parent = nullptr);
	~LdapConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

	static QString formatResultList(const QStringList& results);

private:
	void connectBrowseButtons();
	void connectTestButtons();
	void showUnboundChoices();
	void browseCACertificateFile();

	void browseBaseDn();
	void browseObjectTree(QLineEdit* lineEdit);
	void browseAttribute(QLineEdit* lineEdit, const QString& tree);

	bool testBind(bool quiet);
	void testBaseDn();
	void testNamingContext();
	void testUserTree();
	void testGroupTree();
	void testComputerTree();
	void testComputerGroupTree();

	void testUserLoginNameAttribute();
	void testGroupMemberAttribute();
	void testComputerDisplayNameAttribute();
	void testComputerHostNameAttribute();
	void testComputerMacAddressAttribute();
	void testComputerLocationAttribute();
	void testLocationNameAttribute();

	void testUsersFilter();
	void testUserGroupsFilter();
	void testComputersFilter();
	void testComputerGroupsFilter();
	void testComputerContainersFilter();

	void testUserGroupsAttribute();
	void testUserGroups();
	void testGroupsOfUser();
	void testGroupsOfComputer();
	void testComputerObjectByIpAddress();
	void testLocationEntries();
	void testLocations();

	QString askFor(const QString& title, const QString& label);
	void testGroupsOfFirstUser(const QString& userName, const QStringList& parameterNames);

	void reportTreeTestResult(const QString& treeName, int count, const QString& parameterName,
							  const QString& errorDescription);
	void reportFilterTestResult(const QString& objectsName, int count, const QString& errorDescription);
	void reportObjectQueryResult(const QString& objectsName, const QStringList& parameterNames,
								 const QStringList& results, LdapDirectory& directory);

	LdapConfiguration& m_configuration;
	Ui::LdapConfigurationPage* m_ui;

};
