// The configurator's page for the teacher's console: directories, the monitoring view, the remote screen,
// computer names and guest users, behaviour at start and of locations and features, and the disabled features.
#pragma once

#include <QStringList>

#include "ConfigurationPage.h"

namespace Ui {
class MasterConfigurationPage;
}

class MasterConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit MasterConfigurationPage(QWidget* parent = nullptr);
	~MasterConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private Q_SLOTS:
	void enableFeature();
	void disableFeature();

private:
	void populateFeatureComboBox();
	void refreshFeatureLists();

	Ui::MasterConfigurationPage* m_ui;
	QStringList m_disabledFeatures;

};
