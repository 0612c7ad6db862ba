// The platform plugin: seven groups of operating-system operations.
#pragma once

#include "PlatformCoreFunctions.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformInputDeviceFunctions.h"
#include "PlatformNetworkFunctions.h"
#include "PlatformServiceFunctions.h"
#include "PlatformSessionFunctions.h"
#include "PlatformUserFunctions.h"
#include "PluginInterface.h"

class PlatformPluginInterface
{
public:
	virtual PlatformCoreFunctions& core() = 0;
	virtual PlatformFilesystemFunctions& filesystem() = 0;
	virtual PlatformInputDeviceFunctions& inputDevices() = 0;
	virtual PlatformNetworkFunctions& network() = 0;
	virtual PlatformServiceFunctions& service() = 0;
	virtual PlatformSessionFunctions& sessions() = 0;
	virtual PlatformUserFunctions& users() = 0;

};

#define PlatformPluginInterface_iid "io.talvo.Talvo.Plugins.PlatformPluginInterface"

Q_DECLARE_INTERFACE(PlatformPluginInterface, PlatformPluginInterface_iid)
