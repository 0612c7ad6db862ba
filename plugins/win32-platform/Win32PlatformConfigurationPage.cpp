#include "ConfigurationUiMapping.h"
#include "TalvoConfiguration.h"
#include "Win32PlatformConfigurationPage.h"

#include "ui_Win32PlatformConfigurationPage.h"

// the page's icon lives in the static library of the plugin's classes, whose resources nothing else
// pulls in; Q_INIT_RESOURCE has to run outside of any namespace
static void initWin32PlatformResources()
{
	Q_INIT_RESOURCE(win32platform);
}



Win32PlatformConfigurationPage::Win32PlatformConfigurationPage() :
	ConfigurationPage(nullptr),
	m_ui(std::make_unique<Ui::Win32PlatformConfigurationPage>()),
	m_configuration(&TalvoCore::config())
{
	initWin32PlatformResources();

	m_ui->setupUi(this);

	Configuration::UiMapping::setFlags(this, Configuration::Property::Flag::Advanced);
}



Win32PlatformConfigurationPage::~Win32PlatformConfigurationPage() = default;



void Win32PlatformConfigurationPage::initWidgetsFromProperties()
{
	using Configuration::UiMapping;
	constexpr auto Advanced = Configuration::Property::Flag::Advanced;

#define INIT_WIDGET_FROM_PROPERTY(widget) \
	UiMapping::initWidgetFromProperty(m_configuration.widget##Property(), m_ui->widget); \
	UiMapping::setFlags(m_ui->widget, Advanced);

	INIT_WIDGET_FROM_PROPERTY(isSoftwareSASEnabled)
	INIT_WIDGET_FROM_PROPERTY(interferingWindowsHandling)
	INIT_WIDGET_FROM_PROPERTY(disableSSPIBasedUserAuthentication)
	INIT_WIDGET_FROM_PROPERTY(hideDesktopForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(hideTaskbarForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(hideStartMenuForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(useCustomPowerSchemeForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(useInterceptionDriver)
	INIT_WIDGET_FROM_PROPERTY(disableTouchDevicesForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(disableKeyboardDevicesForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(disableMouseDevicesForScreenGuard)
	INIT_WIDGET_FROM_PROPERTY(logonInputStartDelay)
	INIT_WIDGET_FROM_PROPERTY(logonKeyPressInterval)
	INIT_WIDGET_FROM_PROPERTY(logonConfirmLegalNotice)

#undef INIT_WIDGET_FROM_PROPERTY
}



void Win32PlatformConfigurationPage::bindWidgetsToProperties()
{
	using Configuration::UiMapping;

#define CONNECT_WIDGET_TO_PROPERTY(widget) \
	UiMapping::connectWidgetToProperty(m_configuration.widget##Property(), m_ui->widget);

	CONNECT_WIDGET_TO_PROPERTY(isSoftwareSASEnabled)
	CONNECT_WIDGET_TO_PROPERTY(interferingWindowsHandling)
	CONNECT_WIDGET_TO_PROPERTY(disableSSPIBasedUserAuthentication)
	CONNECT_WIDGET_TO_PROPERTY(hideDesktopForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(hideTaskbarForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(hideStartMenuForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(useCustomPowerSchemeForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(useInterceptionDriver)
	CONNECT_WIDGET_TO_PROPERTY(disableTouchDevicesForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(disableKeyboardDevicesForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(disableMouseDevicesForScreenGuard)
	CONNECT_WIDGET_TO_PROPERTY(logonInputStartDelay)
	CONNECT_WIDGET_TO_PROPERTY(logonKeyPressInterval)
	CONNECT_WIDGET_TO_PROPERTY(logonConfirmLegalNotice)

#undef CONNECT_WIDGET_TO_PROPERTY
}



void Win32PlatformConfigurationPage::applySettings()
{
	// the properties are written as the widgets change
}
