#include "ConfigurationUiMapping.h"
#include "DemoConfiguration.h"
#include "DemoConfigurationPage.h"

#include "ui_DemoConfigurationPage.h"

DemoConfigurationPage::DemoConfigurationPage(DemoConfiguration& configuration, QWidget* parent) :
	ConfigurationPage(parent),
	m_configuration(configuration),
	m_ui(new Ui::DemoConfigurationPage)
{
	m_ui->setupUi(this);

	Configuration::UiMapping::setFlags(this, Configuration::Property::Flag::Advanced);
}



DemoConfigurationPage::~DemoConfigurationPage()
{
	delete m_ui;
}



void DemoConfigurationPage::initWidgetsFromProperties()
{
	using Configuration::UiMapping;
	constexpr auto Advanced = Configuration::Property::Flag::Advanced;

	UiMapping::initWidgetFromProperty(m_configuration.slowDownThumbnailUpdatesProperty(), m_ui->slowDownThumbnailUpdates);
	UiMapping::setFlags(m_ui->slowDownThumbnailUpdates, Advanced);
	UiMapping::initWidgetFromProperty(m_configuration.bandwidthLimitProperty(), m_ui->bandwidthLimit);
	UiMapping::setFlags(m_ui->bandwidthLimit, Advanced);
	UiMapping::initWidgetFromProperty(m_configuration.framebufferUpdateIntervalProperty(), m_ui->framebufferUpdateInterval);
	UiMapping::setFlags(m_ui->framebufferUpdateInterval, Advanced);
	UiMapping::initWidgetFromProperty(m_configuration.keyFrameIntervalProperty(), m_ui->keyFrameInterval);
	UiMapping::setFlags(m_ui->keyFrameInterval, Advanced);
	UiMapping::initWidgetFromProperty(m_configuration.memoryLimitProperty(), m_ui->memoryLimit);
	UiMapping::setFlags(m_ui->memoryLimit, Advanced);
}



void DemoConfigurationPage::bindWidgetsToProperties()
{
	using Configuration::UiMapping;

	UiMapping::connectWidgetToProperty(m_configuration.slowDownThumbnailUpdatesProperty(), m_ui->slowDownThumbnailUpdates);
	UiMapping::connectWidgetToProperty(m_configuration.bandwidthLimitProperty(), m_ui->bandwidthLimit);
	UiMapping::connectWidgetToProperty(m_configuration.framebufferUpdateIntervalProperty(), m_ui->framebufferUpdateInterval);
	UiMapping::connectWidgetToProperty(m_configuration.keyFrameIntervalProperty(), m_ui->keyFrameInterval);
	UiMapping::connectWidgetToProperty(m_configuration.memoryLimitProperty(), m_ui->memoryLimit);
}



void DemoConfigurationPage::applySettings()
{
}
