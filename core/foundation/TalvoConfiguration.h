// The machine-wide configuration of the whole system: every shared setting with its default.
#pragma once

#include <QCoreApplication>
#include <QDir>

#include "ConfigurationObject.h"
#include "ConfigurationTypedProperty.h"
#include "Logger.h"
#include "PlatformSessionFunctions.h"
#include "PlatformUserFunctions.h"
#include "RemoteSettingTypes.h"
#include "TalvoCore.h"

// type, getter, setter, key, group, default, flag
#define FOREACH_TALVO_CONFIG_PROPERTY(OP) \
	OP(TalvoCore::ApplicationVersion, applicationVersion, setApplicationVersion, "ApplicationVersion", "Core", TalvoCore::ApplicationVersion::Version_4_0, Hidden) \
	OP(QJsonObject, pluginVersions, setPluginVersions, "PluginVersions", "Core", QVariant(), Hidden) \
	OP(QString, installationID, setInstallationID, "InstallationID", "Core", QString(), Hidden) \
	OP(int, computerStatePollingInterval, setComputerStatePollingInterval, "ComputerStatePollingInterval", "Core", -1, Hidden) \
	OP(bool, useCustomVncConnectionSettings, setUseCustomVncConnectionSettings, "UseCustomSettings", "VncConnection", false, Hidden) \
	OP(int, vncConnectionThreadTerminationTimeout, setVncConnectionThreadTerminationTimeout, "ThreadTerminationTimeout", "VncConnection", 30000, Hidden) \
	OP(int, vncConnectionConnectTimeout, setVncConnectionConnectTimeout, "ConnectTimeout", "VncConnection", 10000, Hidden) \
	OP(int, vncConnectionReadTimeout, setVncConnectionReadTimeout, "ReadTimeout", "VncConnection", 30000, Hidden) \
	OP(int, vncConnectionRetryInterval, setVncConnectionRetryInterval, "ConnectionRetryInterval", "VncConnection", 1000, Hidden) \
	OP(int, vncConnectionMessageWaitTimeout, setVncConnectionMessageWaitTimeout, "MessageWaitTimeout", "VncConnection", 500, Hidden) \
	OP(int, vncConnectionFastFramebufferUpdateInterval, setVncConnectionFastFramebufferUpdateInterval, "FastFramebufferUpdateInterval", "VncConnection", 100, Hidden) \
	OP(int, vncConnectionInitialFramebufferUpdateTimeout, setVncConnectionInitialFramebufferUpdateTimeout, "InitialFramebufferUpdateTimeout", "VncConnection", 10000, Hidden) \
	OP(int, vncConnectionFramebufferUpdateTimeout, setVncConnectionFramebufferUpdateTimeout, "FramebufferUpdateTimeout", "VncConnection", 60000, Hidden) \
	OP(int, vncConnectionSocketKeepaliveIdleTime, setVncConnectionSocketKeepaliveIdleTime, "SocketKeepaliveIdleTime", "VncConnection", 1000, Hidden) \
	OP(int, vncConnectionSocketKeepaliveInterval, setVncConnectionSocketKeepaliveInterval, "SocketKeepaliveInterval", "VncConnection", 500, Hidden) \
	OP(int, vncConnectionSocketKeepaliveCount, setVncConnectionSocketKeepaliveCount, "SocketKeepaliveCount", "VncConnection", 5, Hidden) \
	OP(QString, uiLanguage, setUiLanguage, "Language", "UI", QString(), Standard) \
	OP(TalvoCore::UiStyle, uiStyle, setUiStyle, "Style", "UI", TalvoCore::UiStyle::Fusion, Standard) \
	OP(TalvoCore::UiColorScheme, uiColorScheme, setUiColorScheme, "ColorScheme", "UI", TalvoCore::UiColorScheme::System, Standard) \
	OP(bool, isTrayIconHidden, setTrayIconHidden, "HideTrayIcon", "Service", false, Advanced) \
	OP(bool, failedAuthenticationNotificationsEnabled, setFailedAuthenticationNotificationsEnabled, "FailedAuthenticationNotifications", "Service", true, Standard) \
	OP(bool, remoteConnectionNotificationsEnabled, setRemoteConnectionNotificationsEnabled, "RemoteConnectionNotifications", "Service", false, Standard) \
	OP(bool, activeSessionModeEnabled, setActiveSessionModeEnabled, "ActiveSession", "Service", false, Standard) \
	OP(bool, multiSessionModeEnabled, setMultiSessionModeEnabled, "MultiSession", "Service", false, Standard) \
	OP(int, maximumSessionCount, setMaximumSessionCount, "MaximumSessionCount", "Service", 100, Standard) \
	OP(int, serverConnectionLimit, setServerConnectionLimit, "ServerConnectionLimit", "Service", 128, Advanced) \
	OP(int, serverUnauthenticatedConnectionLimitPerHost, setServerUnauthenticatedConnectionLimitPerHost, "UnauthenticatedConnectionLimitPerHost", "Service", 8, Advanced) \
	OP(bool, autostartService, setAutostartService, "Autostart", "Service", true, Advanced) \
	OP(bool, clipboardSynchronizationDisabled, setClipboardSynchronizationDisabled, "ClipboardSynchronizationDisabled", "Service", false, Advanced) \
	OP(PlatformSessionFunctions::SessionMetaDataContent, sessionMetaDataContent, setSessionMetaDataContent, "SessionMetaDataContent", "Service", PlatformSessionFunctions::SessionMetaDataContent::None, Advanced) \
	OP(QString, sessionMetaDataEnvironmentVariable, setSessionMetaDataEnvironmentVariable, "SessionMetaDataEnvironmentVariable", "Service", QString(), Advanced) \
	OP(QString, sessionMetaDataRegistryKey, setSessionMetaDataRegistryKey, "SessionMetaDataRegistryKey", "Service", QString(), Advanced) \
	OP(Logger::LogLevel, logLevel, setLogLevel, "LogLevel", "Logging", Logger::LogLevel::Warning, Standard) \
	OP(bool, logFileSizeLimitEnabled, setLogFileSizeLimitEnabled, "LogFileSizeLimitEnabled", "Logging", false, Advanced) \
	OP(bool, logFileRotationEnabled, setLogFileRotationEnabled, "LogFileRotationEnabled", "Logging", false, Advanced) \
	OP(bool, logToStdErr, setLogToStdErr, "LogToStdErr", "Logging", true, Advanced) \
	OP(bool, logToSystem, setLogToSystem, "LogToSystem", "Logging", false, Advanced) \
	OP(int, logFileSizeLimit, setLogFileSizeLimit, "LogFileSizeLimit", "Logging", 100, Advanced) \
	OP(int, logFileRotationCount, setLogFileRotationCount, "LogFileRotationCount", "Logging", 10, Advanced) \
	OP(QString, logFileDirectory, setLogFileDirectory, "LogFileDirectory", "Logging", QStringLiteral("%TEMP%"), Standard) \
	OP(QUuid, networkObjectDirectoryPlugin, setNetworkObjectDirectoryPlugin, "Plugin", "NetworkObjectDirectory", QUuid(), Standard) \
	OP(int, networkObjectDirectoryUpdateInterval, setNetworkObjectDirectoryUpdateInterval, "UpdateInterval", "NetworkObjectDirectory", 60, Standard) \
	OP(QUuid, userGroupsBackend, setUserGroupsBackend, "Backend", "UserGroups", QUuid(), Standard) \
	OP(bool, useDomainUserGroups, setUseDomainUserGroups, "UseDomainUserGroups", "UserGroups", false, Standard) \
	OP(QStringList, disabledFeatures, setDisabledFeatures, "DisabledFeatures", "Features", QStringList(), Standard) \
	OP(QUuid, vncServerPlugin, setVncServerPlugin, "Plugin", "VncServer", QUuid(), Standard) \
	OP(int, talvoServerPort, setTalvoServerPort, "TalvoServerPort", "Network", 11100, Advanced) \
	OP(int, vncServerPort, setVncServerPort, "VncServerPort", "Network", 11200, Advanced) \
	OP(int, featureWorkerManagerPort, setFeatureWorkerManagerPort, "FeatureWorkerManagerPort", "Network", 11300, Advanced) \
	OP(int, demoServerPort, setDemoServerPort, "DemoServerPort", "Network", 11400, Advanced) \
	OP(bool, isFirewallExceptionEnabled, setFirewallExceptionEnabled, "FirewallExceptionEnabled", "Network", true, Advanced) \
	OP(bool, localConnectOnly, setLocalConnectOnly, "LocalConnectOnly", "Network", false, Advanced) \
	OP(QString, configurationTemplatesDirectory, setConfigurationTemplatesDirectory, "ConfigurationTemplates", "Directories", QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/Config/Templates")), Standard) \
	OP(QString, userConfigurationDirectory, setUserConfigurationDirectory, "UserConfiguration", "Directories", QDir::toNativeSeparators(QStringLiteral("%APPDATA%/Config")), Standard) \
	OP(QString, screenshotDirectory, setScreenshotDirectory, "Screenshots", "Directories", QDir::toNativeSeparators(QStringLiteral("%APPDATA%/Screenshots")), Standard) \
	OP(int, computerMonitoringUpdateInterval, setComputerMonitoringUpdateInterval, "ComputerMonitoringUpdateInterval", "Master", 1000, Standard) \
	OP(RemoteSettingTypes::Quality, computerMonitoringImageQuality, setComputerMonitoringImageQuality, "ComputerMonitoringImageQuality", "Master", RemoteSettingTypes::Quality::Medium, Standard) \
	OP(RemoteSettingTypes::Quality, remoteScreenImageQuality, setRemoteScreenImageQuality, "RemoteScreenImageQuality", "Master", RemoteSettingTypes::Quality::Highest, Standard) \
	OP(int, computerMonitoringThumbnailSpacing, setComputerMonitoringThumbnailSpacing, "ComputerMonitoringThumbnailSpacing", "Master", 5, Standard) \
	OP(RemoteSettingTypes::DisplayRoleContent, computerDisplayRoleContent, setComputerDisplayRoleContent, "ComputerDisplayRoleContent", "Master", RemoteSettingTypes::DisplayRoleContent::UserAndComputerName, Standard) \
	OP(RemoteSettingTypes::UidRoleContent, computerUidRoleContent, setComputerUidRoleContent, "ComputerUidRoleContent", "Master", RemoteSettingTypes::UidRoleContent::NetworkObjectUid, Advanced) \
	OP(RemoteSettingTypes::GridSizingMode, computerMonitoringGridSizingMode, setComputerMonitoringGridSizingMode, "ComputerMonitoringGridSizingMode", "Master", RemoteSettingTypes::GridSizingMode::FullLengthLabels, Standard) \
	OP(RemoteSettingTypes::VisibilityMode, computerMonitoringVisibilityMode, setComputerMonitoringVisibilityMode, "ComputerMonitoringVisibilityMode", "Master", RemoteSettingTypes::VisibilityMode::Normal, Standard) \
	OP(RemoteSettingTypes::SortOrder, computerMonitoringSortOrder, setComputerMonitoringSortOrder, "ComputerMonitoringSortOrder", "Master", RemoteSettingTypes::SortOrder::ComputerAndUserName, Standard) \
	OP(RemoteSettingTypes::AspectRatio, computerMonitoringAspectRatio, setComputerMonitoringAspectRatio, "ComputerMonitoringAspectRatio", "Master", RemoteSettingTypes::AspectRatio::Auto, Standard) \
	OP(QColor, computerMonitoringBackgroundColor, setComputerMonitoringBackgroundColor, "ComputerMonitoringBackgroundColor", "Master", QColor(Qt::white), Standard) \
	OP(QColor, computerMonitoringTextColor, setComputerMonitoringTextColor, "ComputerMonitoringTextColor", "Master", QColor(Qt::black), Standard) \
	OP(bool, accessControlForMasterEnabled, setAccessControlForMasterEnabled, "AccessControlForMasterEnabled", "Master", false, Standard) \
	OP(bool, autoAdjustMonitoringIconSize, setAutoAdjustMonitoringIconSize, "AutoAdjustMonitoringIconSize", "Master", false, Standard) \
	OP(bool, autoSelectCurrentLocation, setAutoSelectCurrentLocation, "AutoSelectCurrentLocation", "Master", false, Standard) \
	OP(bool, showCurrentLocationOnly, setShowCurrentLocationOnly, "ShowCurrentLocationOnly", "Master", false, Standard) \
	OP(bool, allowAddingHiddenLocations, setAllowAddingHiddenLocations, "AllowAddingHiddenLocations", "Master", false, Standard) \
	OP(bool, expandLocations, setExpandLocations, "ExpandLocations", "Master", false, Standard) \
	OP(bool, hideLocalComputer, setHideLocalComputer, "HideLocalComputer", "Master", false, Standard) \
	OP(bool, hideOwnSession, setHideOwnSession, "HideOwnSession", "Master", false, Standard) \
	OP(bool, hideEmptyLocations, setHideEmptyLocations, "HideEmptyLocations", "Master", false, Standard) \
	OP(bool, hideComputerFilter, setHideComputerFilter, "HideComputerFilter", "Master", false, Standard) \
	OP(QUuid, computerDoubleClickFeature, setComputerDoubleClickFeature, "ComputerDoubleClickFeature", "Master", QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8")), Standard) \
	OP(bool, enforceSelectedModeForClients, setEnforceSelectedModeForClients, "EnforceSelectedModeForClients", "Master", false, Standard) \
	OP(bool, autoOpenComputerSelectPanel, setAutoOpenComputerSelectPanel, "AutoOpenComputerSelectPanel", "Master", false, Standard) \
	OP(bool, confirmUnsafeActions, setConfirmUnsafeActions, "ConfirmUnsafeActions", "Master", false, Standard) \
	OP(bool, showFeatureWindowsOnSameScreen, setShowFeatureWindowsOnSameScreen, "ShowFeatureWindowsOnSameScreen", "Master", false, Standard) \
	OP(RemoteSettingTypes::NameSource, computerNameSource, setComputerNameSource, "ComputerNameSource", "Master", RemoteSettingTypes::NameSource::Default, Advanced) \
	OP(PlatformUserFunctions::UserProperty, guestUserProperty, setGuestUserProperty, "GuestUserProperty", "Master", PlatformUserFunctions::UserProperty::None, Advanced) \
	OP(QString, guestUserValue, setGuestUserValue, "GuestUserValue", "Master", QCoreApplication::translate("TalvoCore", "Guest"), Advanced) \
	OP(RemoteSettingTypes::GuestUserIdentityExtensionType, guestUserIdentityExtensionType, setGuestUserIdentityExtensionType, "GuestUserIdentityExtensionType", "Master", RemoteSettingTypes::GuestUserIdentityExtensionType::None, Advanced) \
	OP(QString, guestUserIdentityExtensionValue, setGuestUserIdentityExtensionValue, "GuestUserIdentityExtensionValue", "Master", QString(), Advanced) \
	OP(TalvoCore::AuthenticationMethod, authenticationMethod, setAuthenticationMethod, "Method", "Authentication", TalvoCore::AuthenticationMethod::LogonAuthentication, Standard) \
	OP(QString, privateKeyBaseDir, setPrivateKeyBaseDir, "PrivateKeyBaseDir", "Authentication", QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/private")), Advanced) \
	OP(QString, publicKeyBaseDir, setPublicKeyBaseDir, "PublicKeyBaseDir", "Authentication", QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/public")), Advanced) \
	OP(QString, defaultKeyFile, setDefaultKeyFile, "DefaultKeyFile", "Authentication", QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/default-key.pem")), Hidden) \
	OP(bool, isAccessRestrictedToUserGroups, setAccessRestrictedToUserGroups, "AccessRestrictedToUserGroups", "AccessControl", false, Standard) \
	OP(bool, isAccessControlRulesProcessingEnabled, setAccessControlRulesProcessingEnabled, "AccessControlRulesProcessingEnabled", "AccessControl", false, Standard) \
	OP(QStringList, authorizedUserGroups, setAuthorizedUserGroups, "AuthorizedUserGroups", "AccessControl", QStringList(), Standard) \
	OP(QJsonArray, accessControlRules, setAccessControlRules, "AccessControlRules", "AccessControl", QVariant(), Standard) \
	OP(QUuid, accessControlUserGroupsBackend, setAccessControlUserGroupsBackend, "UserGroupsBackend", "AccessControl", QUuid(), Standard) \
	OP(bool, accessControlDomainGroupsEnabled, setAccessControlDomainGroupsEnabled, "DomainGroupsEnabled", "AccessControl", false, Standard) \
	OP(bool, legacyAutoAdjustGridSize, setLegacyAutoAdjustGridSize, "AutoAdjustGridSize", "Master", false, Legacy) \
	OP(bool, legacyOpenComputerManagementAtStart, setLegacyOpenComputerManagementAtStart, "OpenComputerManagementAtStart", "Master", false, Legacy) \
	OP(bool, legacyAutoSwitchToCurrentRoom, setLegacyAutoSwitchToCurrentRoom, "AutoSwitchToCurrentRoom", "Master", false, Legacy) \
	OP(bool, legacyOnlyCurrentRoomVisible, setLegacyOnlyCurrentRoomVisible, "OnlyCurrentRoomVisible", "Master", false, Legacy) \
	OP(bool, legacyManualRoomAdditionAllowed, setLegacyManualRoomAdditionAllowed, "ManualRoomAdditionAllowed", "Master", false, Legacy) \
	OP(bool, legacyEmptyRoomsHidden, setLegacyEmptyRoomsHidden, "EmptyRoomsHidden", "Master", false, Legacy) \
	OP(bool, legacyConfirmDangerousActions, setLegacyConfirmDangerousActions, "ConfirmDangerousActions", "Master", false, Legacy) \
	OP(bool, legacySoftwareSASEnabled, setLegacySoftwareSASEnabled, "SoftwareSASEnabled", "Service", true, Legacy) \
	OP(bool, legacyLocalComputerHidden, setLegacyLocalComputerHidden, "LocalComputerHidden", "Master", false, Legacy) \
	OP(bool, legacyComputerFilterHidden, setLegacyComputerFilterHidden, "ComputerFilterHidden", "Master", false, Legacy) \
	OP(int, legacyPrimaryServicePort, setLegacyPrimaryServicePort, "PrimaryServicePort", "Network", 11100, Legacy)

class TALVO_CORE_EXPORT TalvoConfiguration : public Configuration::Object
{
	Q_OBJECT
public:
	TalvoConfiguration();
	explicit TalvoConfiguration(Configuration::Store* store);

	void upgrade();

	FOREACH_TALVO_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

private:
	void initProperties();

};
