// The configurator's page "Web API": the HTTP server, its connection limits and its TLS files.
#pragma once

#include "ConfigurationPage.h"

class QLineEdit;
class WebgateConfiguration;

namespace Ui {
class WebgateConfigurationPage;
}

class WebgateConfigurationPage : public ConfigurationPage
{
	Q_OBJECT
public:
	explicit WebgateConfigurationPage(WebgateConfiguration& configuration, QWidget* parent = nullptr);
	~WebgateConfigurationPage() override;

	void initWidgetsFromProperties() override;
	void bindWidgetsToProperties() override;
	void applySettings() override;

private:
	void browseFile(QLineEdit* lineEdit);

	WebgateConfiguration& m_configuration;
	Ui::WebgateConfigurationPage* m_ui;

};
