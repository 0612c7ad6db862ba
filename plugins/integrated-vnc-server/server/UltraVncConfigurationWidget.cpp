#include "ConfigurationUiMapping.h"
#include "UltraVncConfiguration.h"
#include "UltraVncConfigurationWidget.h"

#include "ui_UltraVncConfigurationWidget.h"

UltraVncConfigurationWidget::UltraVncConfigurationWidget(UltraVncConfiguration* configuration, QWidget* parent) :
	QWidget(parent),
	m_ui(new Ui::UltraVncConfigurationWidget),
	m_configuration(configuration)
{
	m_ui->setupUi(this);

	using Configuration::Property;
	using Configuration::UiMapping;

	UiMapping::setFlags(m_ui->ultraVncMaxCpuLabel, Property::Flag::Advanced);
	UiMapping::setFlags(m_ui->ultraVncMaxCpu, Property::Flag::Advanced);

	const auto& captureLayeredWindows = m_configuration->captureLayeredWindowsProperty();
	const auto& multiMonitorSupport = m_configuration->multiMonitorSupportProperty();
	const auto& pollFullScreen = m_configuration->pollFullScreenProperty();
	const auto& lowAccuracy = m_configuration->lowAccuracyProperty();
	const auto& deskDupEngine = m_configuration->deskDupEngineProperty();
	const auto& maxCpu = m_configuration->maxCPUProperty();

	// filled before binding, so that showing a value clamped to the spin box's range stores nothing
	UiMapping::initWidgetFromProperty(captureLayeredWindows, m_ui->ultraVncCaptureLayeredWindows);
	UiMapping::setFlags(m_ui->ultraVncCaptureLayeredWindows, captureLayeredWindows.flags());
	UiMapping::initWidgetFromProperty(multiMonitorSupport, m_ui->ultraVncMultiMonitorSupportEnabled);
	UiMapping::setFlags(m_ui->ultraVncMultiMonitorSupportEnabled, multiMonitorSupport.flags());
	UiMapping::initWidgetFromProperty(pollFullScreen, m_ui->ultraVncPollFullScreen);
	UiMapping::setFlags(m_ui->ultraVncPollFullScreen, pollFullScreen.flags());
	UiMapping::initWidgetFromProperty(lowAccuracy, m_ui->ultraVncLowAccuracy);
	UiMapping::setFlags(m_ui->ultraVncLowAccuracy, lowAccuracy.flags());
	UiMapping::initWidgetFromProperty(deskDupEngine, m_ui->ultraVncDeskDupEngineEnabled);
	UiMapping::setFlags(m_ui->ultraVncDeskDupEngineEnabled, deskDupEngine.flags());
	UiMapping::initWidgetFromProperty(maxCpu, m_ui->ultraVncMaxCpu);
	UiMapping::setFlags(m_ui->ultraVncMaxCpu, maxCpu.flags());

	UiMapping::connectWidgetToProperty(captureLayeredWindows, m_ui->ultraVncCaptureLayeredWindows);
	UiMapping::connectWidgetToProperty(multiMonitorSupport, m_ui->ultraVncMultiMonitorSupportEnabled);
	UiMapping::connectWidgetToProperty(pollFullScreen, m_ui->ultraVncPollFullScreen);
	UiMapping::connectWidgetToProperty(lowAccuracy, m_ui->ultraVncLowAccuracy);
	UiMapping::connectWidgetToProperty(deskDupEngine, m_ui->ultraVncDeskDupEngineEnabled);
	UiMapping::connectWidgetToProperty(maxCpu, m_ui->ultraVncMaxCpu);
}

UltraVncConfigurationWidget::~UltraVncConfigurationWidget()
{
	delete m_ui;
}
