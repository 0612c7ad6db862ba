// The module "config": reads, changes, lists, imports and exports the system configuration.
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "PluginInterface.h"

class ConfigCommands : public QObject, public CommandLinePluginInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface CommandLinePluginInterface)
public:
	enum class ListMode {
		Values,
		Defaults,
		Types
	};

	// The value that asks for a password on standard input instead of the process list.
	static constexpr auto PasswordFromStandardInput = "-";

	explicit ConfigCommands(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("1bdb0d1c-f8eb-4d21-a093-d555a10f3975"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("Config");
	}

	QString description() const override
	{
		return tr("Configure Lumeno at command line");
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
		return QStringLiteral("config");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for managing the configuration of Lumeno");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

	static QString formatConfigurationValue(const QVariant& value);

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_clear(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_list(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_import(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_export(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_get(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_set(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_unset(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_upgrade(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:
	static std::pair<QString, QString> splitKeyPath(const QString& keyPath);

	void printConfigurationKeys(ListMode mode) const;
	CommandLinePluginInterface::RunResult storeAndApplyConfiguration() const;
	CommandLinePluginInterface::RunResult fail(const QString& message) const;
	static bool makeOwnerOnlyFile(const QString& fileName);

	const QMap<QString, QString> m_commands;

};
