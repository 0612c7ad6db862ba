#include "ServerSettings.h"

// no mirror driver and no Windows here: the native tests of the settings see both answers false
bool mirrorDriverInstalled()
{
	return false;
}

bool windows8OrNewer()
{
	return false;
}
