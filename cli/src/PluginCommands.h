// The module "plugin": lists the plugins and the in-process interfaces the plugin manager knows.
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "PluginInterface.h"

class PluginCommands : public QObject, public CommandLinePluginInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface CommandLinePluginInterface)
public:
	explicit PluginCommands(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("cbea24b5-4f6b-446d-8f54-4f98ec796a8c"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("Plugin");
	}

	QString description() const override
	{
		return tr("Plugin-related CLI operations");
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
		return QStringLiteral("plugin");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for managing plugins");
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
	CommandLinePluginInterface::RunResult handle_list(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_show(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:

	const QMap<QString, QString> m_commands;

};
