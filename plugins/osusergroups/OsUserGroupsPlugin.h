// The default user groups backend: the operating system's groups, as the platform plugin reports them.
#pragma once

#include "PluginInterface.h"
#include "UserGroupsBackendInterface.h"

class OsUserGroupsPlugin : public QObject, PluginInterface, UserGroupsBackendInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.OsUserGroups")
	Q_INTERFACES(PluginInterface UserGroupsBackendInterface)
public:
	explicit OsUserGroupsPlugin(QObject* parent = nullptr);
	~OsUserGroupsPlugin() override = default;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("2917cdeb-ac13-4099-8715-20368254a367"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("OsUserGroups");
	}

	QString description() const override
	{
		return tr("User groups backend for OS user groups");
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

	QString backendTitle() const override
	{
		return tr("Default (OS user groups)");
	}

	void reloadConfiguration() override
	{
	}

	QStringList userGroups(bool queryDomainGroups) override;
	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override;
	QString userGroupSecurityIdentifier(const QString& groupName) override;

};
