// The platform plugin for Linux: owns the seven groups of operating-system functions.
#pragma once

#include "LinuxCoreFunctions.h"
#include "LinuxFilesystemFunctions.h"
#include "LinuxInputDeviceFunctions.h"
#include "LinuxNetworkFunctions.h"
#include "LinuxServiceFunctions.h"
#include "LinuxSessionFunctions.h"
#include "LinuxUserFunctions.h"
#include "PlatformFunctionGroups.h"
#include "PluginInterface.h"

class LinuxPlatformPlugin :
	public QObject,
	PluginInterface,
	public PlatformFunctionGroups<LinuxCoreFunctions, LinuxFilesystemFunctions, LinuxInputDeviceFunctions,
		LinuxNetworkFunctions, LinuxServiceFunctions, LinuxSessionFunctions,
		LinuxUserFunctions>
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.LinuxPlatform")
	Q_INTERFACES(PluginInterface PlatformPluginInterface)
public:
	explicit LinuxPlatformPlugin(QObject* parent = nullptr);
	~LinuxPlatformPlugin() override = default;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("bcdb56a5-1d4e-4d3b-8200-69b76891b386"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("LinuxPlatform");
	}

	QString description() const override
	{
		return tr("Plugin implementing abstract functions for the Linux platform");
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
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

};
