#include <QCheckBox>

#include "PipeWireVncConfiguration.h"
#include "PipeWireVncConfigurationWidget.h"

#include "ui_PipeWireVncConfigurationWidget.h"

namespace {

// the configurator shows or hides settings by these flags
void setPropertyFlags(QWidget* widget, Configuration::Property::Flags flags)
{
	widget->setProperty("ConfigPropertyFlags", QVariant::fromValue(flags));
}

}


PipeWireVncConfigurationWidget::PipeWireVncConfigurationWidget(PipeWireVncConfiguration* configuration,
															   QWidget* parent) :
	QWidget(parent),
	m_ui(new Ui::PipeWireVncConfigurationWidget),
	m_configuration(configuration)
{
	m_ui->setupUi(this);

	setPropertyFlags(this, Configuration::Property::Flag::Advanced);

	// initialised before connecting, so that showing the stored value stores nothing
	m_ui->persistRestoreToken->setChecked(m_configuration->persistRestoreToken());
	setPropertyFlags(m_ui->persistRestoreToken, Configuration::Property::Flag::Advanced);
	m_ui->preauthorizeScreenSharing->setChecked(m_configuration->preauthorizeScreenSharing());
	setPropertyFlags(m_ui->preauthorizeScreenSharing, Configuration::Property::Flag::Advanced);

	connect(m_ui->persistRestoreToken, &QCheckBox::toggled, m_configuration,
			&PipeWireVncConfiguration::setPersistRestoreToken);
	connect(m_ui->preauthorizeScreenSharing, &QCheckBox::toggled, m_configuration,
			&PipeWireVncConfiguration::setPreauthorizeScreenSharing);
}



PipeWireVncConfigurationWidget::~PipeWireVncConfigurationWidget()
{
	delete m_ui;
}
