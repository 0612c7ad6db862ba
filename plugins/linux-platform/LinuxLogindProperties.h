// The names of logind's session properties, as "loginctl show-session" prints them.
#pragma once

#include <QString>

namespace LinuxLogindProperties {

inline const auto PropertyId = QStringLiteral("Id");
inline const auto PropertyName = QStringLiteral("Name");
inline const auto PropertyUser = QStringLiteral("User");
inline const auto PropertyType = QStringLiteral("Type");
inline const auto PropertyClass = QStringLiteral("Class");
inline const auto PropertyState = QStringLiteral("State");
inline const auto PropertySeat = QStringLiteral("Seat");
inline const auto PropertyDisplay = QStringLiteral("Display");
inline const auto PropertyActive = QStringLiteral("Active");
inline const auto PropertyRemote = QStringLiteral("Remote");
inline const auto PropertyRemoteHost = QStringLiteral("RemoteHost");
inline const auto PropertyTimestampMonotonic = QStringLiteral("TimestampMonotonic");

}
