// The local directory plugin: locations and computers kept in the configuration, the default network
// object directory, its configuration page and the command line module "networkobjects".
#pragma once

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <memory>

#include "CommandLinePluginInterface.h"
#include "ConfigurationPagePluginInterface.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObject.h"
#include "NetworkObjectDirectoryPluginInterface.h"
#include "PluginInterface.h"

class QFile;

class LocalDirectoryPlugin : public QObject,
							 PluginInterface,
							 NetworkObjectDirectoryPluginInterface,
							 ConfigurationPagePluginInterface,
							 CommandLinePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.LocalDirectory")
	Q_INTERFACES(PluginInterface NetworkObjectDirectoryPluginInterface ConfigurationPagePluginInterface
					 CommandLinePluginInterface)
public:
	explicit LocalDirectoryPlugin(QObject* parent = nullptr);
	~LocalDirectoryPlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("14bacaaa-ebe5-449c-b881-5b382f952571"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("LocalDirectory");
	}

	QString description() const override
	{
		return tr("Network object directory which stores objects in local configuration");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	Plugin::Flags flags() const override
	{
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

	void upgrade(const QVersionNumber& oldVersion) override;

	QString directoryTitle() const override
	{
		return tr("Builtin (computers and locations in local configuration)");
	}

	NetworkObjectDirectory* newDirectory(QObject* parent) override;

	ConfigurationPage* newConfigurationPage() override;

	QString moduleName() const override
	{
		return QStringLiteral("networkobjects");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for managing the builtin network object directory");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

	LocalDirectoryConfiguration& configuration()
	{
		return m_configuration;
	}

	static const QStringList& placeholders();

	NetworkObject findNetworkObject(const QString& uidOrName) const;

	static QString fillPlaceholders(const QString& format, const NetworkObject& computer, const QString& location);
	NetworkObject parseLine(const QString& line, const QString& expression, QString& location) const;

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_add(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_clear(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_dump(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_list(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_remove(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_import(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_export(const QStringList& arguments);

private:
	CommandLinePluginInterface::RunResult saveConfiguration();

	// Keyword and value pairs from the second argument on; Successful when all were known and complete.
	static CommandLinePluginInterface::RunResult readKeywordArguments(const QStringList& arguments,
																	  const QStringList& keywords,
																	  QMap<QString, QString>& values);

	void printObjectTree(const QJsonArray& objects, const NetworkObject& parent, QSet<NetworkObject::Uid>& printed);
	static QString objectDescription(const NetworkObject& object);
	static QStringList dumpRow(const NetworkObject& object);

	bool importFile(QFile& inputFile, const QString& expression, const QString& location);
	bool exportFile(const QString& fileName, const QString& format, const QString& location);

	LocalDirectoryConfiguration m_configuration;
	QMap<QString, QString> m_commands;

	// an import matches every line against one expression: it is prepared once
	struct LineExpression
	{
		QString source;
		QStringList placeholders;
		QRegularExpression expression;
	};
	mutable std::unique_ptr<LineExpression> m_lineExpression;

};
