// The enumerated settings of the remote-control classes, kept here so that the configuration can
// name them without depending on those classes; each class names its own through an alias.
// Configuration files keep the numbers (or key names), so values are never renumbered.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

namespace RemoteSettingTypes {
Q_NAMESPACE_EXPORT(TALVO_CORE_EXPORT)

// VncConnectionConfiguration::Quality
enum class Quality {
	Highest,
	High,
	Medium,
	Low,
	Lowest
};
Q_ENUM_NS(Quality)

// ComputerListModel::DisplayRoleContent
enum class DisplayRoleContent {
	UserAndComputerName,
	UserName,
	ComputerName
};
Q_ENUM_NS(DisplayRoleContent)

// ComputerListModel::UidRoleContent
enum class UidRoleContent {
	NetworkObjectUid,
	SessionMetaDataHash
};
Q_ENUM_NS(UidRoleContent)

// ComputerListModel::GridSizingMode
enum class GridSizingMode {
	FullLengthLabels,
	MaximizedThumbnails
};
Q_ENUM_NS(GridSizingMode)

// ComputerListModel::VisibilityMode
enum class VisibilityMode {
	Normal,
	Blurred,
	Hidden
};
Q_ENUM_NS(VisibilityMode)

// ComputerListModel::SortOrder
enum class SortOrder {
	ComputerAndUserName,
	UserName,
	ComputerName,
	LastPartOfUserName
};
Q_ENUM_NS(SortOrder)

// ComputerListModel::AspectRatio
enum class AspectRatio {
	Auto,
	AR16_9,
	AR16_10,
	AR3_2,
	AR4_3
};
Q_ENUM_NS(AspectRatio)

// Computer::NameSource
enum class NameSource {
	Default,
	HostAddress,
	SessionClientAddress,
	SessionClientName,
	SessionHostName,
	SessionMetaData,
	UserFullName,
	UserLoginName
};
Q_ENUM_NS(NameSource)

// MonitoringMode::GuestUserIdentityExtensionType
enum class GuestUserIdentityExtensionType {
	None,
	Prefix,
	Suffix
};
Q_ENUM_NS(GuestUserIdentityExtensionType)

}
