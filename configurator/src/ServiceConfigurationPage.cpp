#include <QMessageBox>

#include "ConfigurationUiMapping.h"
#include "PluginManager.h"
#include "ServiceConfigurationPage.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServiceControl.h"
#include "VncServerPluginInterface.h"

#include "ui_ServiceConfigurationPage.h"


ServiceConfigurationPage::ServiceConfigurationPage(QWidget* parent) :
	ConfigurationPage(parent),
	m_ui(new Ui::ServiceConfigurationPage)
{
	m_ui->setupUi(this);

	connect(m_ui->vncServerPlugin, &QComboBox::currentIndexChanged,
			this, &ServiceConfigurationPage::updateVncServerPluginConfigurationWidget);
	connect(m_ui->startService, &QPushButton::clicked, this, &ServiceConfigurationPage::startService);
	connect(m_ui->stopService, &QPushButton::clicked, this, &ServiceConfigurationPage::stopService);

	using Configuration::UiMapping;
	for (auto* widget : std::initializer_list<QWidget*>{m_ui->networkPortNumbersGroupBox, m_ui->miscSettingsGroupBox,
														 m_ui->sessionMetaDataGroupBox, m_ui->serverConnectionLimitLabel})
	{
		UiMapping::setFlags(widget, Configuration::Property::Flag::Advanced);
	}

	updateServiceControl();

	populateVncServerPlugins();

	connect(&m_serviceStateTimer, &QTimer::timeout, this, &ServiceConfigurationPage::updateServiceControl);
	m_serviceStateTimer.start(ServiceStatePollingInterval);
}



ServiceConfigurationPage::~ServiceConfigurationPage()
{
	delete m_ui;
}



#define INIT_WIDGET(widget, property) \
	Configuration::UiMapping::initWidgetFromProperty(config.property##Property(), m_ui->widget); \
	Configuration::UiMapping::setFlags(m_ui->widget, config.property##Property().flags());

#define BIND_WIDGET(widget, property) \
	Configuration::UiMapping::connectWidgetToProperty(config.property##Property(), m_ui->widget);

#define FOREACH_SERVICE_PAGE_WIDGET(OP) \
	OP(isTrayIconHidden, isTrayIconHidden) \
	OP(failedAuthenticationNotificationsEnabled, failedAuthenticationNotificationsEnabled) \
	OP(remoteConnectionNotificationsEnabled, remoteConnectionNotificationsEnabled) \
	OP(serverConnectionLimit, serverConnectionLimit) \
	OP(autostartService, autostartService) \
	OP(activeSessionModeEnabled, activeSessionModeEnabled) \
	OP(multiSessionModeEnabled, multiSessionModeEnabled) \
	OP(maximumSessionCount, maximumSessionCount) \
	OP(talvoServerPort, talvoServerPort) \
	OP(vncServerPort, vncServerPort) \
	OP(featureWorkerManagerPort, featureWorkerManagerPort) \
	OP(demoServerPort, demoServerPort) \
	OP(isFirewallExceptionEnabled, isFirewallExceptionEnabled) \
	OP(localConnectOnly, localConnectOnly) \
	OP(clipboardSynchronizationDisabled, clipboardSynchronizationDisabled) \
	OP(sessionMetaDataContent, sessionMetaDataContent) \
	OP(sessionMetaDataEnvironmentVariable, sessionMetaDataEnvironmentVariable) \
	OP(sessionMetaDataRegistryKey, sessionMetaDataRegistryKey)

void ServiceConfigurationPage::initWidgetsFromProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_SERVICE_PAGE_WIDGET(INIT_WIDGET)

	// An exclusive group ignores unchecking its checked button, so the local mode, which stands
	// for neither key being set, is checked explicitly.
	if (config.activeSessionModeEnabled() == false && config.multiSessionModeEnabled() == false)
	{
		m_ui->localSessionModeEnabled->setChecked(true);
	}

	// The plugin's widget is filled when it is made: the same plugin selected again gets a new
	// one, so that it shows the values just reloaded or imported.
	const auto previousPluginIndex = m_ui->vncServerPlugin->currentIndex();
	INIT_WIDGET(vncServerPlugin, vncServerPlugin)
	if (m_ui->vncServerPlugin->currentIndex() == previousPluginIndex)
	{
		updateVncServerPluginConfigurationWidget();
	}
}



void ServiceConfigurationPage::bindWidgetsToProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_SERVICE_PAGE_WIDGET(BIND_WIDGET)
	BIND_WIDGET(vncServerPlugin, vncServerPlugin)
}

#undef FOREACH_SERVICE_PAGE_WIDGET
#undef BIND_WIDGET
#undef INIT_WIDGET



void ServiceConfigurationPage::applySettings()
{
	TalvoServiceControl serviceControl(this);

	if (serviceControl.isServiceRunning() &&
		QMessageBox::question(this, tr("Restart Lumeno Service"),
							  tr("All settings were saved successfully. In order to take effect the Lumeno service needs to be restarted. Restart it now?"),
							  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes)
	{
		serviceControl.restartService();
	}
}



void ServiceConfigurationPage::startService()
{
	TalvoServiceControl(this).startService();

	updateServiceControl();
}



void ServiceConfigurationPage::stopService()
{
	TalvoServiceControl(this).stopService();

	updateServiceControl();
}



void ServiceConfigurationPage::updateServiceControl()
{
	const auto running = TalvoServiceControl(this).isServiceRunning();

	m_ui->startService->setEnabled(running == false);
	m_ui->stopService->setEnabled(running);
	m_ui->serviceState->setText(running ? tr("Running") : tr("Stopped"));
}



void ServiceConfigurationPage::updateVncServerPluginConfigurationWidget()
{
	delete m_vncServerPluginConfigurationWidget;
	m_vncServerPluginConfigurationWidget = nullptr;

	const auto uid = m_ui->vncServerPlugin->currentData().toUuid();
	if (auto* plugin = m_vncServerPlugins.value(uid))
	{
		m_vncServerPluginConfigurationWidget = plugin->newConfigurationWidget();
		if (m_vncServerPluginConfigurationWidget)
		{
			m_ui->vncServerGroupBoxLayout->addWidget(m_vncServerPluginConfigurationWidget);
		}
	}

	Q_EMIT widgetsChanged();
}



void ServiceConfigurationPage::populateVncServerPlugins()
{
	const auto plugins = TalvoCore::pluginManager().pluginObjects();
	for (auto* pluginObject : plugins)
	{
		if (pluginObject == nullptr)
		{
			continue;
		}

		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject);
		auto* vncServerPluginInterface = qobject_cast<VncServerPluginInterface*>(pluginObject);
		if (pluginInterface && vncServerPluginInterface)
		{
			m_vncServerPlugins[pluginInterface->uid()] = vncServerPluginInterface;
			m_ui->vncServerPlugin->addItem(pluginInterface->description(), pluginInterface->uid());
		}
	}
}
