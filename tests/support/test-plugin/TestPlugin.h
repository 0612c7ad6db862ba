// A minimal plugin for the plugin manager's tests; its uid and name come from the build.
#pragma once

#include <QDebug>
#include <QObject>

#include "PluginInterface.h"

class TestPlugin : public QObject, PluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestPlugin")
	Q_INTERFACES(PluginInterface)
public:
	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral(TEST_PLUGIN_UID));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber::fromString(QStringLiteral(TEST_PLUGIN_VERSION));
	}

	QString name() const override
	{
		return QStringLiteral(TEST_PLUGIN_NAME);
	}

	QString description() const override
	{
		return QStringLiteral("Plugin for tests");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	void upgrade(const QVersionNumber& oldVersion) override
	{
		qWarning() << "test plugin" << name() << "upgraded from" << oldVersion.toString();
	}

};
