// Whether a configuration file may be opened at all: the stores look before they or the settings library read.
#pragma once

#include <QString>

#include "TalvoCoreExport.h"

namespace Configuration {

// Links followed to reach a configuration file; beyond them it cannot be read.
constexpr int MaximumLinkDepth = 8;

// Why the file at path cannot be read, empty when it is a regular file or missing (an empty configuration).
// Anything else would block its reader (a FIFO), never end (a device) or pass for an empty configuration
// (a directory, a link loop).
TALVO_CORE_EXPORT QString unreadableReason(const QString& path);

}
