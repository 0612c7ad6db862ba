// The module "shell": an interactive prompt and command files, each line run by a new talvo-cli process.
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "PluginInterface.h"

class ShellCommands : public QObject, public CommandLinePluginInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface CommandLinePluginInterface)
public:
	explicit ShellCommands(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("85f6c631-e75a-4c78-8cb2-a7f3f502015a"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("Shell");
	}

	QString description() const override
	{
		return tr("Interactive shell and script execution for Lumeno CLI");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	QString moduleName() const override
	{
		return QStringLiteral("shell");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for shell functionalities");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_main();
	CommandLinePluginInterface::RunResult handle_run(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:
	static void runCommandLine(const QString& line);


	const QMap<QString, QString> m_commands;

};
