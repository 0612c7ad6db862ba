// The configurator's page of the local directory: the stored locations and the computers of the current one.
#pragma once

#include "ConfigurationPage.h"
#include "NetworkObject.h"

class LocalDirectoryConfiguration;

namespace Ui {
class LocalDirectoryConfigurationPage;
}

class LocalDirectoryConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	// item data of the tables' rows
	static constexpr int UidRole = Qt::UserRole;
	static constexpr int ParentUidRole = Qt::UserRole + 5;

	explicit LocalDirectoryConfigurationPage(LocalDirectoryConfiguration& configuration, QWidget* parent = nullptr);
	~LocalDirectoryConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void addLocation();
	void updateLocation();
	void removeLocation();
	void moveLocationUp();
	void moveLocationDown();
	void addComputer();
	void updateComputer();
	void removeComputer();
	void moveComputerUp();
	void moveComputerDown();

private:
	void populateLocations();
	void populateComputers();

	NetworkObject currentLocationObject() const;
	NetworkObject currentComputerObject() const;

	LocalDirectoryConfiguration& m_configuration;
	Ui::LocalDirectoryConfigurationPage* m_ui;
	bool m_populating{false};

};
