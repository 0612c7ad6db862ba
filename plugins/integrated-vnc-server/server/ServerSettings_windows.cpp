#include "OsVersionInfo.h"
#include "ScreenCapture.h"
#include "ServerSettings.h"

bool mirrorDriverInstalled()
{
	return CheckMirrorDriver(false);
}

bool windows8OrNewer()
{
	return osVersionInfo()->isWin8OrLater();
}
