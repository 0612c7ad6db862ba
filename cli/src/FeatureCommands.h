// The module "feature": lists the features of this installation and starts or stops one on a computer.
#pragma once

#include <QMap>

#include "CommandLinePluginInterface.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class FeatureCommands : public QObject, public CommandLinePluginInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(PluginInterface CommandLinePluginInterface)
public:
	static constexpr int ConnectTimeout = 30000;
	// what a test sets to shorten it
	static constexpr auto ConnectTimeoutName = "CLI_FEATURE_CONNECT";
	static constexpr int MessageQueueTimeout = 9999;
	static constexpr int MessageQueuePollInterval = 10;
	static constexpr int CloseTimeout = 10000;
	// a resolver without answer would otherwise hold the command for as long as its own retries take
	static constexpr int HostLookupTimeout = 5000;

	explicit FeatureCommands(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("2376b972-0bf1-4f50-bcfd-79d4d90730c6"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("FeatureCommands");
	}

	QString description() const override
	{
		return tr("Feature-related CLI operations");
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
		return QStringLiteral("feature");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for controlling features");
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
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_list(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_show(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_start(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_stop(const QStringList& arguments);

private:
	CommandLinePluginInterface::RunResult runFeatureOperation(FeatureProviderInterface::Operation operation,
															  const QStringList& arguments);
	CommandLinePluginInterface::RunResult resolveHost(const QString& hostText, QString* address) const;
	enum class DirectoryMatch {
		None,
		One,
		Several
	};
	DirectoryMatch findComputer(const QString& name, QString* address) const;
	CommandLinePluginInterface::RunResult fail(const QString& message, RunResult result) const;

	const QMap<QString, QString> m_commands;

};
