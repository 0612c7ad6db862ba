#include "TalvoConfiguration.h"

TalvoConfiguration::TalvoConfiguration() :
	Configuration::Object(Configuration::Store::Backend::Local, Configuration::Store::Scope::System)
{
	initProperties();
}



TalvoConfiguration::TalvoConfiguration(Configuration::Store* store) :
	Configuration::Object(store)
{
	initProperties();
}



void TalvoConfiguration::initProperties()
{
	FOREACH_TALVO_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}



void TalvoConfiguration::upgrade()
{
	using Version = TalvoCore::ApplicationVersion;

	// A legacy key moves only when it holds a stored value: moving its default would
	// overwrite a present setting with a value nobody ever chose.
	const auto move = [this](const auto& from, const auto& to) {
		if (hasValue(from.key(), from.parentKey()) == false)
		{
			return;
		}
		qInfo() << "moving" << QStringLiteral("%1/%2").arg(from.parentKey(), from.key())
				<< "to" << QStringLiteral("%1/%2").arg(to.parentKey(), to.key());
		to.setValue(from.value());
	};

	const auto versionIsAtMost = [this](Version version) {
		return int(applicationVersion()) <= int(version);
	};

	if (versionIsAtMost(Version::Version_4_1))
	{
		move(legacyAutoSwitchToCurrentRoomProperty(), autoSelectCurrentLocationProperty());
		move(legacyOnlyCurrentRoomVisibleProperty(), showCurrentLocationOnlyProperty());
		move(legacyManualRoomAdditionAllowedProperty(), allowAddingHiddenLocationsProperty());
		move(legacyEmptyRoomsHiddenProperty(), hideEmptyLocationsProperty());
		move(legacyOpenComputerManagementAtStartProperty(), autoOpenComputerSelectPanelProperty());
		move(legacyConfirmDangerousActionsProperty(), confirmUnsafeActionsProperty());
		setApplicationVersion(Version::Version_4_2);
	}

	if (versionIsAtMost(Version::Version_4_4))
	{
		move(legacyPrimaryServicePortProperty(), talvoServerPortProperty());
		move(legacyLocalComputerHiddenProperty(), hideLocalComputerProperty());
		move(legacyComputerFilterHiddenProperty(), hideComputerFilterProperty());
		move(legacyAutoAdjustGridSizeProperty(), autoAdjustMonitoringIconSizeProperty());
		setApplicationVersion(Version::Version_4_5);
	}

	if (versionIsAtMost(Version::Version_4_6))
	{
		setApplicationVersion(Version::Version_4_7);
	}

	if (versionIsAtMost(Version::Version_4_7))
	{
		setApplicationVersion(Version::Version_4_8);
	}

	if (versionIsAtMost(Version::Version_4_8))
	{
		move(accessControlUserGroupsBackendProperty(), userGroupsBackendProperty());
		move(accessControlDomainGroupsEnabledProperty(), useDomainUserGroupsProperty());
		setApplicationVersion(Version::Version_4_9);
	}

	if (versionIsAtMost(Version::Version_4_9))
	{
		setApplicationVersion(Version::Version_4_10);
	}

	if (versionIsAtMost(Version::Version_4_10))
	{
		setApplicationVersion(Version::Version_4_11);
	}
}
