// Every key of the system configuration with its type, default and flag, and the upgrade of old layouts.
#include <QDir>
#include <QTest>

#include "Computer.h"
#include "ComputerListModel.h"
#include "ConfigurationProperty.h"
#include "MonitoringMode.h"
#include "TalvoConfiguration.h"
#include "VncConnectionConfiguration.h"

using Flag = Configuration::Property::Flag;

Q_DECLARE_METATYPE(Configuration::Property::Flag)

namespace {

// A configuration over a store that keeps nothing, holding the given values.
std::unique_ptr<TalvoConfiguration> configurationWith(const QVariantMap& values)
{
	auto* store = Configuration::Object::createStore(Configuration::Store::Backend::None, Configuration::Store::Scope::System);
	auto config = std::make_unique<TalvoConfiguration>(store);
	config->setParent(nullptr);
	for (auto it = values.constBegin(); it != values.constEnd(); ++it)
	{
		const auto group = it.key().section(QLatin1Char('/'), 0, 0);
		const auto key = it.key().section(QLatin1Char('/'), 1);
		config->setValue(key, it.value(), group);
	}
	return config;
}

}


class tst_TalvoConfiguration : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void keys_data()
	{
		QTest::addColumn<QString>("group");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QMetaType>("type");
		QTest::addColumn<QVariant>("defaultValue");
		QTest::addColumn<Configuration::Property::Flag>("flag");

		QTest::newRow("Core/ApplicationVersion") << "Core" << "ApplicationVersion" << QMetaType::fromType<TalvoCore::ApplicationVersion>() << QVariant::fromValue(TalvoCore::ApplicationVersion::Version_4_0) << Flag::Hidden;
		QTest::newRow("Core/PluginVersions") << "Core" << "PluginVersions" << QMetaType::fromType<QJsonObject>() << QVariant() << Flag::Hidden;
		QTest::newRow("Core/InstallationID") << "Core" << "InstallationID" << QMetaType::fromType<QString>() << QVariant(QString()) << Flag::Hidden;
		QTest::newRow("Core/ComputerStatePollingInterval") << "Core" << "ComputerStatePollingInterval" << QMetaType::fromType<int>() << QVariant(-1) << Flag::Hidden;
		QTest::newRow("VncConnection/UseCustomSettings") << "VncConnection" << "UseCustomSettings" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Hidden;
		QTest::newRow("VncConnection/ThreadTerminationTimeout") << "VncConnection" << "ThreadTerminationTimeout" << QMetaType::fromType<int>() << QVariant(30000) << Flag::Hidden;
		QTest::newRow("VncConnection/ConnectTimeout") << "VncConnection" << "ConnectTimeout" << QMetaType::fromType<int>() << QVariant(10000) << Flag::Hidden;
		QTest::newRow("VncConnection/ReadTimeout") << "VncConnection" << "ReadTimeout" << QMetaType::fromType<int>() << QVariant(30000) << Flag::Hidden;
		QTest::newRow("VncConnection/ConnectionRetryInterval") << "VncConnection" << "ConnectionRetryInterval" << QMetaType::fromType<int>() << QVariant(1000) << Flag::Hidden;
		QTest::newRow("VncConnection/MessageWaitTimeout") << "VncConnection" << "MessageWaitTimeout" << QMetaType::fromType<int>() << QVariant(500) << Flag::Hidden;
		QTest::newRow("VncConnection/FastFramebufferUpdateInterval") << "VncConnection" << "FastFramebufferUpdateInterval" << QMetaType::fromType<int>() << QVariant(100) << Flag::Hidden;
		QTest::newRow("VncConnection/InitialFramebufferUpdateTimeout") << "VncConnection" << "InitialFramebufferUpdateTimeout" << QMetaType::fromType<int>() << QVariant(10000) << Flag::Hidden;
		QTest::newRow("VncConnection/FramebufferUpdateTimeout") << "VncConnection" << "FramebufferUpdateTimeout" << QMetaType::fromType<int>() << QVariant(60000) << Flag::Hidden;
		QTest::newRow("VncConnection/SocketKeepaliveIdleTime") << "VncConnection" << "SocketKeepaliveIdleTime" << QMetaType::fromType<int>() << QVariant(1000) << Flag::Hidden;
		QTest::newRow("VncConnection/SocketKeepaliveInterval") << "VncConnection" << "SocketKeepaliveInterval" << QMetaType::fromType<int>() << QVariant(500) << Flag::Hidden;
		QTest::newRow("VncConnection/SocketKeepaliveCount") << "VncConnection" << "SocketKeepaliveCount" << QMetaType::fromType<int>() << QVariant(5) << Flag::Hidden;
		QTest::newRow("UI/Language") << "UI" << "Language" << QMetaType::fromType<QString>() << QVariant(QString()) << Flag::Standard;
		QTest::newRow("UI/Style") << "UI" << "Style" << QMetaType::fromType<TalvoCore::UiStyle>() << QVariant::fromValue(TalvoCore::UiStyle::Fusion) << Flag::Standard;
		QTest::newRow("UI/ColorScheme") << "UI" << "ColorScheme" << QMetaType::fromType<TalvoCore::UiColorScheme>() << QVariant::fromValue(TalvoCore::UiColorScheme::System) << Flag::Standard;
		QTest::newRow("Service/HideTrayIcon") << "Service" << "HideTrayIcon" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Service/FailedAuthenticationNotifications") << "Service" << "FailedAuthenticationNotifications" << QMetaType::fromType<bool>() << QVariant(true) << Flag::Standard;
		QTest::newRow("Service/RemoteConnectionNotifications") << "Service" << "RemoteConnectionNotifications" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Service/ActiveSession") << "Service" << "ActiveSession" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Service/MultiSession") << "Service" << "MultiSession" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Service/MaximumSessionCount") << "Service" << "MaximumSessionCount" << QMetaType::fromType<int>() << QVariant(100) << Flag::Standard;
		QTest::newRow("Service/ServerConnectionLimit") << "Service" << "ServerConnectionLimit" << QMetaType::fromType<int>() << QVariant(128) << Flag::Advanced;
		QTest::newRow("Service/UnauthenticatedConnectionLimitPerHost") << "Service" << "UnauthenticatedConnectionLimitPerHost" << QMetaType::fromType<int>() << QVariant(8) << Flag::Advanced;
		QTest::newRow("Service/Autostart") << "Service" << "Autostart" << QMetaType::fromType<bool>() << QVariant(true) << Flag::Advanced;
		QTest::newRow("Service/ClipboardSynchronizationDisabled") << "Service" << "ClipboardSynchronizationDisabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Service/SessionMetaDataContent") << "Service" << "SessionMetaDataContent" << QMetaType::fromType<PlatformSessionFunctions::SessionMetaDataContent>() << QVariant::fromValue(PlatformSessionFunctions::SessionMetaDataContent::None) << Flag::Advanced;
		QTest::newRow("Service/SessionMetaDataEnvironmentVariable") << "Service" << "SessionMetaDataEnvironmentVariable" << QMetaType::fromType<QString>() << QVariant(QString()) << Flag::Advanced;
		QTest::newRow("Service/SessionMetaDataRegistryKey") << "Service" << "SessionMetaDataRegistryKey" << QMetaType::fromType<QString>() << QVariant(QString()) << Flag::Advanced;
		QTest::newRow("Logging/LogLevel") << "Logging" << "LogLevel" << QMetaType::fromType<Logger::LogLevel>() << QVariant::fromValue(Logger::LogLevel::Warning) << Flag::Standard;
		QTest::newRow("Logging/LogFileSizeLimitEnabled") << "Logging" << "LogFileSizeLimitEnabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Logging/LogFileRotationEnabled") << "Logging" << "LogFileRotationEnabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Logging/LogToStdErr") << "Logging" << "LogToStdErr" << QMetaType::fromType<bool>() << QVariant(true) << Flag::Advanced;
		QTest::newRow("Logging/LogToSystem") << "Logging" << "LogToSystem" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Logging/LogFileSizeLimit") << "Logging" << "LogFileSizeLimit" << QMetaType::fromType<int>() << QVariant(100) << Flag::Advanced;
		QTest::newRow("Logging/LogFileRotationCount") << "Logging" << "LogFileRotationCount" << QMetaType::fromType<int>() << QVariant(10) << Flag::Advanced;
		QTest::newRow("Logging/LogFileDirectory") << "Logging" << "LogFileDirectory" << QMetaType::fromType<QString>() << QVariant(QStringLiteral("%TEMP%")) << Flag::Standard;
		QTest::newRow("NetworkObjectDirectory/Plugin") << "NetworkObjectDirectory" << "Plugin" << QMetaType::fromType<QUuid>() << QVariant(QUuid()) << Flag::Standard;
		QTest::newRow("NetworkObjectDirectory/UpdateInterval") << "NetworkObjectDirectory" << "UpdateInterval" << QMetaType::fromType<int>() << QVariant(60) << Flag::Standard;
		QTest::newRow("UserGroups/Backend") << "UserGroups" << "Backend" << QMetaType::fromType<QUuid>() << QVariant(QUuid()) << Flag::Standard;
		QTest::newRow("UserGroups/UseDomainUserGroups") << "UserGroups" << "UseDomainUserGroups" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Features/DisabledFeatures") << "Features" << "DisabledFeatures" << QMetaType::fromType<QStringList>() << QVariant(QStringList()) << Flag::Standard;
		QTest::newRow("VncServer/Plugin") << "VncServer" << "Plugin" << QMetaType::fromType<QUuid>() << QVariant(QUuid()) << Flag::Standard;
		QTest::newRow("Network/TalvoServerPort") << "Network" << "TalvoServerPort" << QMetaType::fromType<int>() << QVariant(11100) << Flag::Advanced;
		QTest::newRow("Network/VncServerPort") << "Network" << "VncServerPort" << QMetaType::fromType<int>() << QVariant(11200) << Flag::Advanced;
		QTest::newRow("Network/FeatureWorkerManagerPort") << "Network" << "FeatureWorkerManagerPort" << QMetaType::fromType<int>() << QVariant(11300) << Flag::Advanced;
		QTest::newRow("Network/DemoServerPort") << "Network" << "DemoServerPort" << QMetaType::fromType<int>() << QVariant(11400) << Flag::Advanced;
		QTest::newRow("Network/FirewallExceptionEnabled") << "Network" << "FirewallExceptionEnabled" << QMetaType::fromType<bool>() << QVariant(true) << Flag::Advanced;
		QTest::newRow("Network/LocalConnectOnly") << "Network" << "LocalConnectOnly" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Advanced;
		QTest::newRow("Directories/ConfigurationTemplates") << "Directories" << "ConfigurationTemplates" << QMetaType::fromType<QString>() << QVariant(QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/Config/Templates"))) << Flag::Standard;
		QTest::newRow("Directories/UserConfiguration") << "Directories" << "UserConfiguration" << QMetaType::fromType<QString>() << QVariant(QDir::toNativeSeparators(QStringLiteral("%APPDATA%/Config"))) << Flag::Standard;
		QTest::newRow("Directories/Screenshots") << "Directories" << "Screenshots" << QMetaType::fromType<QString>() << QVariant(QDir::toNativeSeparators(QStringLiteral("%APPDATA%/Screenshots"))) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringUpdateInterval") << "Master" << "ComputerMonitoringUpdateInterval" << QMetaType::fromType<int>() << QVariant(1000) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringImageQuality") << "Master" << "ComputerMonitoringImageQuality" << QMetaType::fromType<VncConnectionConfiguration::Quality>() << QVariant::fromValue(VncConnectionConfiguration::Quality::Medium) << Flag::Standard;
		QTest::newRow("Master/RemoteScreenImageQuality") << "Master" << "RemoteScreenImageQuality" << QMetaType::fromType<VncConnectionConfiguration::Quality>() << QVariant::fromValue(VncConnectionConfiguration::Quality::Highest) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringThumbnailSpacing") << "Master" << "ComputerMonitoringThumbnailSpacing" << QMetaType::fromType<int>() << QVariant(5) << Flag::Standard;
		QTest::newRow("Master/ComputerDisplayRoleContent") << "Master" << "ComputerDisplayRoleContent" << QMetaType::fromType<ComputerListModel::DisplayRoleContent>() << QVariant::fromValue(ComputerListModel::DisplayRoleContent::UserAndComputerName) << Flag::Standard;
		QTest::newRow("Master/ComputerUidRoleContent") << "Master" << "ComputerUidRoleContent" << QMetaType::fromType<ComputerListModel::UidRoleContent>() << QVariant::fromValue(ComputerListModel::UidRoleContent::NetworkObjectUid) << Flag::Advanced;
		QTest::newRow("Master/ComputerMonitoringGridSizingMode") << "Master" << "ComputerMonitoringGridSizingMode" << QMetaType::fromType<ComputerListModel::GridSizingMode>() << QVariant::fromValue(ComputerListModel::GridSizingMode::FullLengthLabels) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringVisibilityMode") << "Master" << "ComputerMonitoringVisibilityMode" << QMetaType::fromType<ComputerListModel::VisibilityMode>() << QVariant::fromValue(ComputerListModel::VisibilityMode::Normal) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringSortOrder") << "Master" << "ComputerMonitoringSortOrder" << QMetaType::fromType<ComputerListModel::SortOrder>() << QVariant::fromValue(ComputerListModel::SortOrder::ComputerAndUserName) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringAspectRatio") << "Master" << "ComputerMonitoringAspectRatio" << QMetaType::fromType<ComputerListModel::AspectRatio>() << QVariant::fromValue(ComputerListModel::AspectRatio::Auto) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringBackgroundColor") << "Master" << "ComputerMonitoringBackgroundColor" << QMetaType::fromType<QColor>() << QVariant(QColor(Qt::white)) << Flag::Standard;
		QTest::newRow("Master/ComputerMonitoringTextColor") << "Master" << "ComputerMonitoringTextColor" << QMetaType::fromType<QColor>() << QVariant(QColor(Qt::black)) << Flag::Standard;
		QTest::newRow("Master/AccessControlForMasterEnabled") << "Master" << "AccessControlForMasterEnabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/AutoAdjustMonitoringIconSize") << "Master" << "AutoAdjustMonitoringIconSize" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/AutoSelectCurrentLocation") << "Master" << "AutoSelectCurrentLocation" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ShowCurrentLocationOnly") << "Master" << "ShowCurrentLocationOnly" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/AllowAddingHiddenLocations") << "Master" << "AllowAddingHiddenLocations" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ExpandLocations") << "Master" << "ExpandLocations" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/HideLocalComputer") << "Master" << "HideLocalComputer" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/HideOwnSession") << "Master" << "HideOwnSession" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/HideEmptyLocations") << "Master" << "HideEmptyLocations" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/HideComputerFilter") << "Master" << "HideComputerFilter" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ComputerDoubleClickFeature") << "Master" << "ComputerDoubleClickFeature" << QMetaType::fromType<QUuid>() << QVariant(QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8"))) << Flag::Standard;
		QTest::newRow("Master/EnforceSelectedModeForClients") << "Master" << "EnforceSelectedModeForClients" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/AutoOpenComputerSelectPanel") << "Master" << "AutoOpenComputerSelectPanel" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ConfirmUnsafeActions") << "Master" << "ConfirmUnsafeActions" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ShowFeatureWindowsOnSameScreen") << "Master" << "ShowFeatureWindowsOnSameScreen" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/ComputerNameSource") << "Master" << "ComputerNameSource" << QMetaType::fromType<Computer::NameSource>() << QVariant::fromValue(Computer::NameSource::Default) << Flag::Advanced;
		QTest::newRow("Master/GuestUserProperty") << "Master" << "GuestUserProperty" << QMetaType::fromType<PlatformUserFunctions::UserProperty>() << QVariant::fromValue(PlatformUserFunctions::UserProperty::None) << Flag::Advanced;
		QTest::newRow("Master/GuestUserValue") << "Master" << "GuestUserValue" << QMetaType::fromType<QString>() << QVariant(QStringLiteral("Guest")) << Flag::Advanced;
		QTest::newRow("Master/GuestUserIdentityExtensionType") << "Master" << "GuestUserIdentityExtensionType" << QMetaType::fromType<MonitoringMode::GuestUserIdentityExtensionType>() << QVariant::fromValue(MonitoringMode::GuestUserIdentityExtensionType::None) << Flag::Advanced;
		QTest::newRow("Master/GuestUserIdentityExtensionValue") << "Master" << "GuestUserIdentityExtensionValue" << QMetaType::fromType<QString>() << QVariant(QString()) << Flag::Advanced;
		QTest::newRow("Authentication/Method") << "Authentication" << "Method" << QMetaType::fromType<TalvoCore::AuthenticationMethod>() << QVariant::fromValue(TalvoCore::AuthenticationMethod::LogonAuthentication) << Flag::Standard;
		QTest::newRow("Authentication/PrivateKeyBaseDir") << "Authentication" << "PrivateKeyBaseDir" << QMetaType::fromType<QString>() << QVariant(QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/private"))) << Flag::Advanced;
		QTest::newRow("Authentication/PublicKeyBaseDir") << "Authentication" << "PublicKeyBaseDir" << QMetaType::fromType<QString>() << QVariant(QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/public"))) << Flag::Advanced;
		QTest::newRow("AccessControl/AccessRestrictedToUserGroups") << "AccessControl" << "AccessRestrictedToUserGroups" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("AccessControl/AccessControlRulesProcessingEnabled") << "AccessControl" << "AccessControlRulesProcessingEnabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("AccessControl/AuthorizedUserGroups") << "AccessControl" << "AuthorizedUserGroups" << QMetaType::fromType<QStringList>() << QVariant(QStringList()) << Flag::Standard;
		QTest::newRow("AccessControl/AccessControlRules") << "AccessControl" << "AccessControlRules" << QMetaType::fromType<QJsonArray>() << QVariant() << Flag::Standard;
		QTest::newRow("AccessControl/UserGroupsBackend") << "AccessControl" << "UserGroupsBackend" << QMetaType::fromType<QUuid>() << QVariant(QUuid()) << Flag::Standard;
		QTest::newRow("AccessControl/DomainGroupsEnabled") << "AccessControl" << "DomainGroupsEnabled" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Standard;
		QTest::newRow("Master/AutoAdjustGridSize") << "Master" << "AutoAdjustGridSize" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/OpenComputerManagementAtStart") << "Master" << "OpenComputerManagementAtStart" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/AutoSwitchToCurrentRoom") << "Master" << "AutoSwitchToCurrentRoom" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/OnlyCurrentRoomVisible") << "Master" << "OnlyCurrentRoomVisible" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/ManualRoomAdditionAllowed") << "Master" << "ManualRoomAdditionAllowed" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/EmptyRoomsHidden") << "Master" << "EmptyRoomsHidden" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/ConfirmDangerousActions") << "Master" << "ConfirmDangerousActions" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Service/SoftwareSASEnabled") << "Service" << "SoftwareSASEnabled" << QMetaType::fromType<bool>() << QVariant(true) << Flag::Legacy;
		QTest::newRow("Master/LocalComputerHidden") << "Master" << "LocalComputerHidden" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Master/ComputerFilterHidden") << "Master" << "ComputerFilterHidden" << QMetaType::fromType<bool>() << QVariant(false) << Flag::Legacy;
		QTest::newRow("Network/PrimaryServicePort") << "Network" << "PrimaryServicePort" << QMetaType::fromType<int>() << QVariant(11100) << Flag::Legacy;
		QTest::newRow("Authentication/DefaultKeyFile") << "Authentication" << "DefaultKeyFile" << QMetaType::fromType<QString>()
			<< QVariant(QDir::toNativeSeparators(QStringLiteral("%GLOBALAPPDATA%/keys/default-key.pem"))) << Flag::Hidden;
	}

	void keys()
	{
		QFETCH(QString, group);
		QFETCH(QString, key);
		QFETCH(QMetaType, type);
		QFETCH(QVariant, defaultValue);
		QFETCH(Configuration::Property::Flag, flag);

		const auto config = configurationWith({});
		const auto* property = Configuration::Property::find(config.get(), key, group);
		QVERIFY(property != nullptr);
		QCOMPARE(property->flags(), Configuration::Property::Flags(flag));
		QCOMPARE(property->defaultValue(), defaultValue);
		if (defaultValue.isValid())
		{
			QCOMPARE(property->defaultValue().metaType(), type);
		}
		// nothing stored: the property reads its default
		QCOMPARE(property->variantValue(), defaultValue);
	}

	void propertyCount()
	{
		const auto config = configurationWith({});
		const auto properties = config->findChildren<Configuration::Property*>(QString(), Qt::FindDirectChildrenOnly);
		QCOMPARE(properties.size(), 108);
		int legacy = 0;
		for (const auto* property : properties)
		{
			legacy += property->flags().testFlag(Flag::Legacy) ? 1 : 0;
		}
		QCOMPARE(legacy, 11);
	}

	void upgrade_data()
	{
		QTest::addColumn<QVariantMap>("stored");
		QTest::addColumn<QVariantMap>("expected");
		QTest::addColumn<QStringList>("absent");

		QTest::newRow("nothing stored moves nothing")
			<< QVariantMap{}
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), int(TalvoCore::ApplicationVersion::Version_4_11)}}
			<< QStringList{QStringLiteral("Network/TalvoServerPort"), QStringLiteral("Master/ShowCurrentLocationOnly"),
						   QStringLiteral("UserGroups/Backend")};
		QTest::newRow("version missing keeps present keys")
			<< QVariantMap{{QStringLiteral("Network/TalvoServerPort"), 12000}, {QStringLiteral("Master/HideLocalComputer"), true}}
			<< QVariantMap{{QStringLiteral("Network/TalvoServerPort"), 12000}, {QStringLiteral("Master/HideLocalComputer"), true}}
			<< QStringList{};
		QTest::newRow("4.1 moves room settings")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 1},
						   {QStringLiteral("Master/OnlyCurrentRoomVisible"), true},
						   {QStringLiteral("Master/ShowCurrentLocationOnly"), false}}
			<< QVariantMap{{QStringLiteral("Master/ShowCurrentLocationOnly"), true},
						   {QStringLiteral("Master/OnlyCurrentRoomVisible"), true}}
			<< QStringList{};
		QTest::newRow("4.3 moves the port but not the room settings")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 3},
						   {QStringLiteral("Network/PrimaryServicePort"), 12000},
						   {QStringLiteral("Network/TalvoServerPort"), 11100},
						   {QStringLiteral("Master/OnlyCurrentRoomVisible"), true},
						   {QStringLiteral("Master/ShowCurrentLocationOnly"), false}}
			<< QVariantMap{{QStringLiteral("Network/TalvoServerPort"), 12000},
						   {QStringLiteral("Master/ShowCurrentLocationOnly"), false}}
			<< QStringList{};
		QTest::newRow("4.6 moves only the access control values")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 6},
						   {QStringLiteral("Network/PrimaryServicePort"), 12000},
						   {QStringLiteral("AccessControl/DomainGroupsEnabled"), true},
						   {QStringLiteral("AccessControl/UserGroupsBackend"), QStringLiteral("{5e0a3c43-4b52-4f25-9f0e-5d1c7a4d9b01}")}}
			<< QVariantMap{{QStringLiteral("UserGroups/UseDomainUserGroups"), true},
						   {QStringLiteral("UserGroups/Backend"), QUuid(QStringLiteral("{5e0a3c43-4b52-4f25-9f0e-5d1c7a4d9b01}"))}}
			<< QStringList{QStringLiteral("Network/TalvoServerPort")};
		QTest::newRow("backend that is no uuid")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 8},
						   {QStringLiteral("AccessControl/UserGroupsBackend"), QStringLiteral("ldap")}}
			<< QVariantMap{{QStringLiteral("UserGroups/Backend"), QUuid()}}
			<< QStringList{};
		QTest::newRow("4.9 moves nothing")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 9},
						   {QStringLiteral("AccessControl/DomainGroupsEnabled"), true}}
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 11}}
			<< QStringList{QStringLiteral("UserGroups/UseDomainUserGroups")};
		QTest::newRow("unknown version counts as the oldest")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), -1},
						   {QStringLiteral("Master/EmptyRoomsHidden"), true}}
			<< QVariantMap{{QStringLiteral("Master/HideEmptyLocations"), true}}
			<< QStringList{};
		QTest::newRow("current version changes nothing")
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 11},
						   {QStringLiteral("Master/EmptyRoomsHidden"), true}}
			<< QVariantMap{{QStringLiteral("Core/ApplicationVersion"), 11}}
			<< QStringList{QStringLiteral("Master/HideEmptyLocations")};
	}

	void upgrade()
	{
		QFETCH(QVariantMap, stored);
		QFETCH(QVariantMap, expected);
		QFETCH(QStringList, absent);

		auto config = configurationWith(stored);
		config->upgrade();

		QCOMPARE(config->applicationVersion(), TalvoCore::ApplicationVersion::Version_4_11);
		for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
		{
			const auto group = it.key().section(QLatin1Char('/'), 0, 0);
			const auto key = it.key().section(QLatin1Char('/'), 1);
			const auto* property = Configuration::Property::find(config.get(), key, group);
			QVERIFY2(property, qPrintable(it.key()));
			const auto value = property->variantValue();
			QVERIFY2(value == it.value() || (it.value().userType() == QMetaType::Int && value.toInt() == it.value().toInt()),
					 qPrintable(it.key()));
		}
		for (const auto& path : absent)
		{
			QVERIFY2(config->hasValue(path.section(QLatin1Char('/'), 1), path.section(QLatin1Char('/'), 0, 0)) == false,
					 qPrintable(path));
		}
	}

};

QTEST_GUILESS_MAIN(tst_TalvoConfiguration)
#include "tst_TalvoConfiguration.moc"
