#include "BuiltinFeatures.h"
#include "ConfigurationUiMapping.h"
#include "FeatureManager.h"
#include "FileSystemBrowser.h"
#include "MasterConfigurationPage.h"
#include "MonitoringMode.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

#include "ui_MasterConfigurationPage.h"

namespace {

// the features an administrator can switch off or run by double click: the console's own, no groups of others
bool isMasterFeature(const Feature& feature)
{
	return feature.testFlag(Feature::Flag::Master) && feature.testFlag(Feature::Flag::Meta) == false;
}

}


MasterConfigurationPage::MasterConfigurationPage(QWidget* parent) :
	ConfigurationPage(parent),
	m_ui(new Ui::MasterConfigurationPage)
{
	m_ui->setupUi(this);

	Configuration::UiMapping::setFlags(m_ui->advancedSettingsGroupBox, Configuration::Property::Flag::Advanced);

	const auto browseDirectory = [this](QLineEdit* lineEdit) {
		FileSystemBrowser browser(FileSystemBrowser::ExistingDirectory, this);
		browser.setExpandPath(true);
		browser.setShrinkPath(true);
		browser.exec(lineEdit, {}, {});
	};
	connect(m_ui->openUserConfigurationDirectory, &QToolButton::clicked, this,
			[=]() { browseDirectory(m_ui->userConfigurationDirectory); });
	connect(m_ui->openScreenshotDirectory, &QToolButton::clicked, this,
			[=]() { browseDirectory(m_ui->screenshotDirectory); });
	connect(m_ui->openConfigurationTemplatesDirectory, &QToolButton::clicked, this,
			[=]() { browseDirectory(m_ui->configurationTemplatesDirectory); });

	connect(m_ui->guestUserProperty, &QComboBox::currentIndexChanged, this,
			[this](int index) { m_ui->guestUserValue->setEnabled(index > 0); });
	connect(m_ui->guestUserIdentityExtensionType, &QComboBox::currentIndexChanged, this,
			[this](int index) { m_ui->guestUserIdentityExtensionValue->setEnabled(index > 0); });
	connect(m_ui->showCurrentLocationOnly, &QCheckBox::toggled, m_ui->allowAddingHiddenLocations, &QCheckBox::setEnabled);

	connect(m_ui->disableFeatureButton, &QToolButton::clicked, this, &MasterConfigurationPage::disableFeature);
	connect(m_ui->allFeaturesListWidget, &QListWidget::itemDoubleClicked, this, &MasterConfigurationPage::disableFeature);
	connect(m_ui->enableFeatureButton, &QToolButton::clicked, this, &MasterConfigurationPage::enableFeature);
	connect(m_ui->disabledFeaturesListWidget, &QListWidget::itemDoubleClicked, this, &MasterConfigurationPage::enableFeature);

	populateFeatureComboBox();
}



MasterConfigurationPage::~MasterConfigurationPage()
{
	delete m_ui;
}



#define INIT_WIDGET(widget, property) \
	Configuration::UiMapping::initWidgetFromProperty(config.property##Property(), m_ui->widget); \
	Configuration::UiMapping::setFlags(m_ui->widget, config.property##Property().flags());

#define BIND_WIDGET(widget, property) \
	Configuration::UiMapping::connectWidgetToProperty(config.property##Property(), m_ui->widget);

#define FOREACH_MASTER_PAGE_WIDGET(OP) \
	OP(userConfigurationDirectory, userConfigurationDirectory) \
	OP(screenshotDirectory, screenshotDirectory) \
	OP(configurationTemplatesDirectory, configurationTemplatesDirectory) \
	OP(computerMonitoringUpdateInterval, computerMonitoringUpdateInterval) \
	OP(computerMonitoringImageQuality, computerMonitoringImageQuality) \
	OP(remoteScreenImageQuality, remoteScreenImageQuality) \
	OP(computerMonitoringThumbnailSpacing, computerMonitoringThumbnailSpacing) \
	OP(computerDisplayRoleContent, computerDisplayRoleContent) \
	OP(computerUidRoleContent, computerUidRoleContent) \
	OP(computerMonitoringGridSizingMode, computerMonitoringGridSizingMode) \
	OP(computerMonitoringVisibilityMode, computerMonitoringVisibilityMode) \
	OP(computerMonitoringSortOrder, computerMonitoringSortOrder) \
	OP(computerMonitoringAspectRatio, computerMonitoringAspectRatio) \
	OP(computerMonitoringBackgroundColor, computerMonitoringBackgroundColor) \
	OP(computerMonitoringTextColor, computerMonitoringTextColor) \
	OP(accessControlForMasterEnabled, accessControlForMasterEnabled) \
	OP(autoAdjustMonitoringIconSize, autoAdjustMonitoringIconSize) \
	OP(autoSelectCurrentLocation, autoSelectCurrentLocation) \
	OP(showCurrentLocationOnly, showCurrentLocationOnly) \
	OP(allowAddingHiddenLocations, allowAddingHiddenLocations) \
	OP(expandLocations, expandLocations) \
	OP(hideLocalComputer, hideLocalComputer) \
	OP(hideOwnSession, hideOwnSession) \
	OP(hideEmptyLocations, hideEmptyLocations) \
	OP(hideComputerFilter, hideComputerFilter) \
	OP(computerDoubleClickFeature, computerDoubleClickFeature) \
	OP(enforceSelectedModeForClients, enforceSelectedModeForClients) \
	OP(autoOpenComputerSelectPanel, autoOpenComputerSelectPanel) \
	OP(confirmUnsafeActions, confirmUnsafeActions) \
	OP(showFeatureWindowsOnSameScreen, showFeatureWindowsOnSameScreen) \
	OP(computerNameSource, computerNameSource) \
	OP(guestUserProperty, guestUserProperty) \
	OP(guestUserValue, guestUserValue) \
	OP(guestUserIdentityExtensionType, guestUserIdentityExtensionType) \
	OP(guestUserIdentityExtensionValue, guestUserIdentityExtensionValue)

void MasterConfigurationPage::initWidgetsFromProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_MASTER_PAGE_WIDGET(INIT_WIDGET)

	m_disabledFeatures = config.disabledFeatures();
	refreshFeatureLists();
}



void MasterConfigurationPage::bindWidgetsToProperties()
{
	const auto& config = TalvoCore::config();

	FOREACH_MASTER_PAGE_WIDGET(BIND_WIDGET)
}

#undef FOREACH_MASTER_PAGE_WIDGET
#undef BIND_WIDGET
#undef INIT_WIDGET



void MasterConfigurationPage::applySettings()
{
}



void MasterConfigurationPage::enableFeature()
{
	const auto items = m_ui->disabledFeaturesListWidget->selectedItems();
	for (const auto* item : items)
	{
		m_disabledFeatures.removeAll(item->data(Qt::UserRole).toString());
	}

	TalvoCore::config().setDisabledFeatures(m_disabledFeatures);

	refreshFeatureLists();
}



void MasterConfigurationPage::disableFeature()
{
	const auto items = m_ui->allFeaturesListWidget->selectedItems();
	for (const auto* item : items)
	{
		const auto featureUid = item->data(Qt::UserRole).toString();
		m_disabledFeatures.removeAll(featureUid);
		m_disabledFeatures.append(featureUid);
	}

	TalvoCore::config().setDisabledFeatures(m_disabledFeatures);

	refreshFeatureLists();
}



void MasterConfigurationPage::populateFeatureComboBox()
{
	m_ui->computerDoubleClickFeature->addItem(tr("<no feature>"), QUuid());
	m_ui->computerDoubleClickFeature->insertSeparator(1);

	const auto& features = TalvoCore::featureManager().features();
	for (const auto& feature : features)
	{
		if (isMasterFeature(feature))
		{
			m_ui->computerDoubleClickFeature->addItem(QIcon(feature.iconUrl()), feature.displayName(), feature.uid());
		}
	}
}



void MasterConfigurationPage::refreshFeatureLists()
{
	m_ui->allFeaturesListWidget->setUpdatesEnabled(false);
	m_ui->disabledFeaturesListWidget->setUpdatesEnabled(false);

	m_ui->allFeaturesListWidget->clear();
	m_ui->disabledFeaturesListWidget->clear();

	// the monitoring mode is the console's normal state, never something to switch off
	const auto monitoringModeUid = TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid();

	const auto& features = TalvoCore::featureManager().features();
	for (const auto& feature : features)
	{
		if (isMasterFeature(feature) == false || feature.uid() == monitoringModeUid)
		{
			continue;
		}

		auto* item = new QListWidgetItem(QIcon(feature.iconUrl()), feature.displayName());
		const auto featureUid = feature.uid().toString();
		item->setData(Qt::UserRole, featureUid);
		if (m_disabledFeatures.contains(featureUid))
		{
			m_ui->disabledFeaturesListWidget->addItem(item);
		}
		else
		{
			m_ui->allFeaturesListWidget->addItem(item);
		}
	}

	m_ui->allFeaturesListWidget->setUpdatesEnabled(true);
	m_ui->disabledFeaturesListWidget->setUpdatesEnabled(true);
}
