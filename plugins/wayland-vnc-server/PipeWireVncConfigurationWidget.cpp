#include <QCheckBox>

#include "ConfigurationUiMapping.h"
#include "PipeWireVncConfiguration.h"
#include "PipeWireVncConfigurationWidget.h"

#include "ui_PipeWireVncConfigurationWidget.h"


PipeWireVncConfigurationWidget::PipeWireVncConfigurationWidget(PipeWireVncConfiguration* configuration,
															   QWidget* parent) :
	QWidget(parent),
	m_ui(new Ui::PipeWireVncConfigurationWidget),
	m_configuration(configuration)
{
	m_ui->setupUi(this);

	using Configuration::UiMapping;

	UiMapping::setFlags(this, Configuration::Property::Flag::Advanced);

	UiMapping::initWidgetFromProperty(m_configuration->persistRestoreTokenProperty(), m_ui->persistRestoreToken);
	UiMapping::setFlags(m_ui->persistRestoreToken, Configuration::Property::Flag::Advanced);
	UiMapping::connectWidgetToProperty(m_configuration->persistRestoreTokenProperty(), m_ui->persistRestoreToken);

	UiMapping::initWidgetFromProperty(m_configuration->preauthorizeScreenSharingProperty(),
									  m_ui->preauthorizeScreenSharing);
	UiMapping::setFlags(m_ui->preauthorizeScreenSharing, Configuration::Property::Flag::Advanced);
	UiMapping::connectWidgetToProperty(m_configuration->preauthorizeScreenSharingProperty(),
									   m_ui->preauthorizeScreenSharing);
}



PipeWireVncConfigurationWidget::~PipeWireVncConfigurationWidget()
{
	delete m_ui;
}
