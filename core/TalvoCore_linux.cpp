#include "TalvoCore.h"


QString TalvoCore::executableSuffix()
{
	return {};
}



QString TalvoCore::sharedLibrarySuffix()
{
	return QStringLiteral(".so");
}
