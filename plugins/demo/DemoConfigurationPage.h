// The configurator's page "Demo server": the demonstration's tunables.
#pragma once

#include "ConfigurationPage.h"

class DemoConfiguration;

namespace Ui {
class DemoConfigurationPage;
}

class DemoConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit DemoConfigurationPage(DemoConfiguration& configuration, QWidget* parent = nullptr);
	~DemoConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private:
	DemoConfiguration& m_configuration;
	Ui::DemoConfigurationPage* m_ui;

};
