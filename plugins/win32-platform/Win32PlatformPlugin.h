// The platform plugin for Windows: owns the seven groups of operating-system functions and contributes
// the configurator's page "Windows".
#pragma once

#include <memory>

#include <QWindow>

#include "ConfigurationPagePluginInterface.h"
#include "PlatformPluginInterface.h"
#include "PluginInterface.h"
#include "WindowsCoreFunctions.h"
#include "WindowsFilesystemFunctions.h"
#include "WindowsInputDeviceFunctions.h"
#include "WindowsNetworkFunctions.h"
#include "WindowsServiceFunctions.h"
#include "WindowsSessionFunctions.h"
#include "WindowsUserFunctions.h"

class Win32PlatformPlugin :
	public QObject,
	public PlatformPluginInterface,
	public PluginInterface,
	public ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.Win32Platform")
	Q_INTERFACES(PlatformPluginInterface PluginInterface ConfigurationPagePluginInterface)
public:
	explicit Win32PlatformPlugin(QObject* parent = nullptr);
	~Win32PlatformPlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("1baa01e0-02d6-4494-a766-788f5b225991"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("Win32PlatformPlugin");
	}

	QString description() const override
	{
		return tr("Plugin implementing abstract functions for the Windows platform");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm and the talvo developers");
	}

	Plugin::Flags flags() const override
	{
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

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

	ConfigurationPage* newConfigurationPage() override;

private:
	// construction order; they go in reverse, after the window
	WindowsCoreFunctions m_coreFunctions;
	WindowsFilesystemFunctions m_filesystemFunctions;
	WindowsInputDeviceFunctions m_inputDeviceFunctions;
	WindowsNetworkFunctions m_networkFunctions;
	WindowsServiceFunctions m_serviceFunctions;
	WindowsSessionFunctions m_sessionFunctions;
	WindowsUserFunctions m_userFunctions;
	// Graphical processes get one native top-level window that is never shown and never used.
	std::unique_ptr<QWindow> m_hiddenWindow;

};
