#include "ConfigurationUiMapping.h"
#include "ForeignVncServerConfiguration.h"
#include "ForeignVncServerConfigurationWidget.h"

#include "ui_ForeignVncServerConfigurationWidget.h"


ForeignVncServerConfigurationWidget::ForeignVncServerConfigurationWidget(ForeignVncServerConfiguration* configuration,
																	   QWidget* parent) :
	QWidget(parent),
	m_ui(new Ui::ForeignVncServerConfigurationWidget),
	m_configuration(configuration)
{
	m_ui->setupUi(this);

	using Configuration::UiMapping;

	const auto& serverPort = m_configuration->serverPortProperty();
	const auto& password = m_configuration->passwordProperty();

	// filled before binding, so that showing a port clamped to the range stores nothing
	UiMapping::initWidgetFromProperty(serverPort, m_ui->serverPort);
	UiMapping::initWidgetFromProperty(password, m_ui->password);
	UiMapping::setFlags(m_ui->serverPort, serverPort.flags());
	UiMapping::setFlags(m_ui->password, password.flags());

	UiMapping::connectWidgetToProperty(serverPort, m_ui->serverPort);
	UiMapping::connectWidgetToProperty(password, m_ui->password);
}



ForeignVncServerConfigurationWidget::~ForeignVncServerConfigurationWidget()
{
	delete m_ui;
}
