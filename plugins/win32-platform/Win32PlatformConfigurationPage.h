// The configurator's page "Windows": the settings of the Windows platform plugin.
#pragma once

#include <memory>

#include "ConfigurationPage.h"
#include "Win32PlatformConfiguration.h"

namespace Ui {
class Win32PlatformConfigurationPage;
}

class Win32PlatformConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	Win32PlatformConfigurationPage();
	~Win32PlatformConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private:
	std::unique_ptr<Ui::Win32PlatformConfigurationPage> m_ui;
	Win32PlatformConfiguration m_configuration;

};
