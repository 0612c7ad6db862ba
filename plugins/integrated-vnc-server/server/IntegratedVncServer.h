// The integrated VNC server plugin: talvo-server's default VNC server on Windows, serving the session's
// desktop with the server built into this plugin.
#pragma once

#include <memory>

#include "PluginInterface.h"
#include "ServerSettingsBridge.h"
#include "UltraVncConfiguration.h"
#include "VncServerPluginInterface.h"

class LogoffEventFilter;

class IntegratedVncServer : public QObject, PluginInterface, VncServerPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.IntegratedVncServer")
	Q_INTERFACES(PluginInterface VncServerPluginInterface)
public:
	explicit IntegratedVncServer(QObject* parent = nullptr);
	~IntegratedVncServer() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("39d7a07f-94db-4912-aa1a-c4df8aee3879"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("IntegratedVncServer");
	}

	QString description() const override
	{
		return tr("Integrated VNC server (UltraVNC)");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm and the authors of the integrated server");
	}

	Plugin::Flags flags() const override
	{
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

	QStringList sessionTypes() const override
	{
		return {QStringLiteral("console"), QStringLiteral("rdp")};
	}

	QWidget* newConfigurationWidget() override;

	// in talvo-server's main thread, before its VNC server thread starts
	void prepare() override;

	// Serves until the session event, the end of the session or the calling thread's interruption stops
	// the server. False when the server could not be set up (a password that is not 8 bytes long) or its
	// main routine failed.
	bool runServer(int serverPort, const Password& password) override;

	int requiredPort() const override
	{
		return -1;
	}

	const Password& requiredPassword() const override
	{
		return m_noPassword;
	}

private:
	UltraVncConfiguration m_configuration;
	ServerSettingsBridge m_bridge;
	std::unique_ptr<LogoffEventFilter> m_logoffEventFilter;
	const Password m_noPassword;

};
