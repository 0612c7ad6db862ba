// The module "service": registers, starts, stops and queries the product's service.
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "PluginInterface.h"

class ServiceControlCommands : public QObject, public CommandLinePluginInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface CommandLinePluginInterface)
public:
	explicit ServiceControlCommands(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("b47bcae0-24ff-4bf5-869c-484d64af5c4c"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("ServiceControl");
	}

	QString description() const override
	{
		return tr("Configure and control Lumeno service");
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
		return QStringLiteral("service");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for configuring and controlling Lumeno Service");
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
	CommandLinePluginInterface::RunResult handle_register(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_unregister(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_start(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_stop(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_restart(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_status(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:

	const QMap<QString, QString> m_commands;

};
