// A user groups backend that knows one group the system does not: "TalvoBackendOnlyGroup", with the
// identifier of the built-in Users group. For the file-system functions' look-up through the backend.
#pragma once

#include "PluginInterface.h"
#include "UserGroupsBackendInterface.h"

class TestUserGroupsBackend : public QObject, PluginInterface, UserGroupsBackendInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestUserGroupsBackend")
	Q_INTERFACES(PluginInterface UserGroupsBackendInterface)
public:
	static constexpr auto GroupName = "TalvoBackendOnlyGroup";
	static constexpr auto GroupSid = "S-1-5-32-545";
	static constexpr auto UidText = "6d4b1b8e-6a53-4c0c-9f0e-3b7a2e5c9d41";

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QString::fromLatin1(UidText));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("TestUserGroupsBackend");
	}

	QString description() const override
	{
		return QStringLiteral("User groups backend of the Windows file-system tests");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	QString backendTitle() const override
	{
		return QStringLiteral("test");
	}

	void reloadConfiguration() override
	{
	}

	QStringList userGroups(bool queryDomainGroups) override
	{
		Q_UNUSED(queryDomainGroups)
		return {QString::fromLatin1(GroupName)};
	}

	QStringList groupsOfUser(const QString& username, bool queryDomainGroups) override
	{
		Q_UNUSED(username)
		Q_UNUSED(queryDomainGroups)
		return {};
	}

	QString userGroupSecurityIdentifier(const QString& groupName) override
	{
		return groupName == QLatin1String(GroupName) ? QString::fromLatin1(GroupSid) : QString();
	}

};
