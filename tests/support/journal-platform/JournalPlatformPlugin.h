// A platform plugin for widget and configuration tests: the Linux platform, with a journal of the calls
// the widgets and the configuration manager make, some of which fail on request.
// It lives in a plugin directory of the tests alone, as the last platform plugin found is the one used.
#pragma once

#include "JournalFunctions.h"
#include "LinuxFilesystemFunctions.h"
#include "LinuxSessionFunctions.h"
#include "PlatformFunctionGroups.h"
#include "PluginInterface.h"

class JournalPlatformPlugin :
	public QObject,
	PluginInterface,
	public PlatformFunctionGroups<JournalCoreFunctions, LinuxFilesystemFunctions, JournalInputDeviceFunctions,
		JournalNetworkFunctions, JournalServiceFunctions, LinuxSessionFunctions,
		JournalUserFunctions>
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.JournalPlatform")
	Q_INTERFACES(PluginInterface PlatformPluginInterface)
public:
	using QObject::QObject;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("6f1d3c2a-8e4b-4f7d-9a55-0c1e2b3d4f60"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("JournalPlatform");
	}

	QString description() const override
	{
		return QStringLiteral("The Linux platform with a journal of lock, window, sign-in and configuration calls, for tests");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	Plugin::Flags flags() const override
	{
		return {};
	}

};
