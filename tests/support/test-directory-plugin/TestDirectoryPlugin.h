// A directory plugin for the core's teardown tests: the default directory, and a note when the plugin goes.
#pragma once

#include <QObject>

#include "NetworkObjectDirectoryPluginInterface.h"
#include "PluginInterface.h"

class TestDirectoryPlugin : public QObject, PluginInterface, NetworkObjectDirectoryPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestDirectory")
	Q_INTERFACES(PluginInterface NetworkObjectDirectoryPluginInterface)
public:
	TestDirectoryPlugin() = default;
	~TestDirectoryPlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("{6c2f1e0a-8d4b-4c3e-9a51-3f7b2d9e0c47}"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("TestDirectory");
	}

	QString description() const override
	{
		return QStringLiteral("Directory plugin for tests");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	Plugin::Flags flags() const override
	{
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

	QString directoryTitle() const override
	{
		return QStringLiteral("Test directory");
	}

	NetworkObjectDirectory* newDirectory(QObject* parent) override;

};
