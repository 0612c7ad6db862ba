// The ldap plugin object: its identity, the upgrade of its settings, the command line module "ldap", the
// network object directory, the user groups backend and the configurator's page.
#pragma once

#include <QMap>

#include <memory>

#include "CommandLinePluginInterface.h"
#include "ConfigurationPagePluginInterface.h"
#include "LdapConfiguration.h"
#include "NetworkObjectDirectoryPluginInterface.h"
#include "PluginInterface.h"
#include "UserGroupsBackendInterface.h"

class LdapClient;
class LdapDirectory;

class LdapPlugin : public QObject, PluginInterface, CommandLinePluginInterface, NetworkObjectDirectoryPluginInterface,
				   UserGroupsBackendInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.Ldap")
	Q_INTERFACES(PluginInterface CommandLinePluginInterface NetworkObjectDirectoryPluginInterface
				 UserGroupsBackendInterface ConfigurationPagePluginInterface)
public:
	// Stored passwords this long or longer are encrypted already; version 1.0 kept plain ones.
	static constexpr int EncryptedPasswordMinimumLength = 64;

	explicit LdapPlugin(QObject* parent = nullptr);
	~LdapPlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 2);
	}

	QString name() const override
	{
		return QStringLiteral("LDAP/AD");
	}

	QString description() const override
	{
		return tr("LDAP/AD support for Lumeno");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	void upgrade(const QVersionNumber& oldVersion) override;

	QString moduleName() const override
	{
		return QStringLiteral("ldap");
	}

	QString moduleHelp() const override
	{
		return tr("Commands for configuring and testing LDAP/AD integration");
	}

	QStringList commandNames() const override
	{
		return m_commands.keys();
	}

	QString helpForCommand(const QString& command) const override
	{
		return m_commands.value(command);
	}

	QString directoryTitle() const override
	{
		return tr("%1 (load computers and locations from LDAP/AD)").arg(name());
	}

	NetworkObjectDirectory* newDirectory(QObject* parent) override;

	QString backendTitle() const override
	{
		return tr("%1 (load users and groups from LDAP/AD)").arg(name());
	}

	void reloadConfiguration() override;
	QStringList userGroups(bool queryDomainGroups) override;
	QStringList groupsOfUser(const QString& userName, bool queryDomainGroups) override;
	QString userGroupSecurityIdentifier(const QString& groupName) override;

	// the caller owns the page
	ConfigurationPage* newConfigurationPage() override;

	LdapConfiguration& configuration()
	{
		return m_configuration;
	}

public Q_SLOTS:
	CommandLinePluginInterface::RunResult handle_autoconfigurebasedn(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_query(const QStringList& arguments);
	CommandLinePluginInterface::RunResult handle_help(const QStringList& arguments);

private:
	// Why the client has no answer, for the command line.
	static QString failureReason(const LdapClient& client);

	LdapClient& client();
	LdapDirectory& directory();

	LdapConfiguration m_configuration;
	// gives the base DN that group DNs are made relative to; kept for the process, as that base DN is
	std::unique_ptr<LdapClient> m_client;
	std::unique_ptr<LdapDirectory> m_directory;
	QMap<QString, QString> m_commands;

};
