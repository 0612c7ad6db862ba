// The configurator's first page: user interface, authentication with its test, the directory and user
// groups backends, and logging, with the clearing of all log files.
#pragma once

#include "ConfigurationPage.h"

namespace Ui {
class GeneralConfigurationPage;
}

class GeneralConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit GeneralConfigurationPage(QWidget* parent = nullptr);
	~GeneralConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private:
	void populateLanguages();
	void populateUserGroupsBackends();
	void populateNetworkObjectDirectories();
	void updateUserGroupsBackendDependencies();
	void openLogFileDirectory();
	void testAuthentication();
	bool testLogonAuthentication();
	bool testKeyFileAuthentication();
	void clearLogFiles();

	Ui::GeneralConfigurationPage* m_ui;

};
