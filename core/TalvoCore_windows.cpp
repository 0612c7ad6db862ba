#include "TalvoCore.h"


QString TalvoCore::executableSuffix()
{
	return QStringLiteral(".exe");
}



QString TalvoCore::sharedLibrarySuffix()
{
	return QStringLiteral(".dll");
}
