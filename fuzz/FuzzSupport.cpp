// What fuzz targets need of the core object without building the whole library: no instance,
// so every debug branch stays off.
#include "TalvoCore.h"

TalvoCore* TalvoCore::s_instance = nullptr;

// only debug output, which stays off, lists a message's arguments with it
QString TalvoCore::stringify(const QVariantMap& map)
{
	Q_UNUSED(map)
	return {};
}
