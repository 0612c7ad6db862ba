// The seven function groups a platform plugin owns, one member of each given type, and the accessors
// that hand them out: what the Linux plugin and the journaling test plugin built on it share.
#pragma once

#include "PlatformPluginInterface.h"

template<class CoreFunctions, class FilesystemFunctions, class InputDeviceFunctions, class NetworkFunctions,
		 class ServiceFunctions, class SessionFunctions, class UserFunctions>
class PlatformFunctionGroups : public PlatformPluginInterface
{
public:
	PlatformCoreFunctions& core() override
	{
		return m_coreFunctions;
	}

	PlatformFilesystemFunctions& filesystem() override
	{
		return m_filesystemFunctions;
	}

	PlatformInputDeviceFunctions& inputDevices() override
	{
		return m_inputDeviceFunctions;
	}

	PlatformNetworkFunctions& network() override
	{
		return m_networkFunctions;
	}

	PlatformServiceFunctions& service() override
	{
		return m_serviceFunctions;
	}

	PlatformSessionFunctions& sessions() override
	{
		return m_sessionFunctions;
	}

	PlatformUserFunctions& users() override
	{
		return m_userFunctions;
	}

private:
	CoreFunctions m_coreFunctions;
	FilesystemFunctions m_filesystemFunctions;
	InputDeviceFunctions m_inputDeviceFunctions;
	NetworkFunctions m_networkFunctions;
	ServiceFunctions m_serviceFunctions;
	SessionFunctions m_sessionFunctions;
	UserFunctions m_userFunctions;

};
