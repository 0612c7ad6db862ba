// The webgate plugin object: the Web API's page, the command line module "webgate" and the server inside talvo-service.
#pragma once

#include <QMap>
#include <QThread>

#include "CommandLinePluginInterface.h"
#include "ConfigurationPagePluginInterface.h"
#include "PluginInterface.h"
#include "WebgateConfiguration.h"

class WebgateHttpServer;

class WebgatePlugin : public QObject, PluginInterface, CommandLinePluginInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.Webgate")
	Q_INTERFACES(PluginInterface CommandLinePluginInterface ConfigurationPagePluginInterface)
public:
	explicit WebgatePlugin(QObject* parent = nullptr);
	~WebgatePlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("e11bee03-b99c-465c-bf90-7e5339b83f6b"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("Webgate");
	}

	QString description() const override
	{
		return tr("Provide access to a computer via HTTP");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString moduleName() const override
	{
		return QStringLiteral("webgate");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for running the Webgate server");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

	ConfigurationPage* newConfigurationPage() override;

	WebgateConfiguration& configuration()
	{
		return m_configuration;
	}

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_runserver(const QStringList& arguments);

private:
	void startServerThread();

	WebgateConfiguration m_configuration;
	QThread m_serverThread;
	WebgateHttpServer* m_server{nullptr};
	QMap<QString, QString> m_commands;

};
