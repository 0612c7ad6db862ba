// The keypairs plugin object: its identity, the configuration page "Authentication keys" and the command line module "keypairs".
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "ConfigurationPagePluginInterface.h"
#include "PluginInterface.h"

class KeyPairsPlugin : public QObject, CommandLinePluginInterface, PluginInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.KeyPairs")
	Q_INTERFACES(PluginInterface CommandLinePluginInterface ConfigurationPagePluginInterface)
public:
	explicit KeyPairsPlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("4790bad8-4c56-40d5-8361-099a68f0c24b"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("KeyPairs");
	}

	QString description() const override
	{
		return tr("Command line support for managing authentication keys");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	QString moduleName() const override
	{
		return QStringLiteral("keypairs");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for managing authentication keys");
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

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_setaccessgroup(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_create(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_delete(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_export(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_import(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_list(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_extract(const QStringList& arguments);

private:
	static void printKeyDetails();

	QMap<QString, QString> m_commands;

};
