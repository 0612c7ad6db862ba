// The configurator's page of the file courier's settings.
#pragma once

#include "ConfigurationPage.h"

class FileCourierConfiguration;

namespace Ui {
class FileCourierConfigurationPage;
}

class FileCourierConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit FileCourierConfigurationPage(FileCourierConfiguration& configuration, QWidget* parent = nullptr);
	~FileCourierConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private:
	FileCourierConfiguration& m_configuration;
	Ui::FileCourierConfigurationPage* m_ui;

};
