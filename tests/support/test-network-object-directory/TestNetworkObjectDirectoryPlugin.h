// A directory plugin for tests. Beside the real plugins it is never the default one, so only a
// configuration naming it uses it; the teardown test's copy is built as the default.
#pragma once

#include "NetworkObjectDirectoryPluginInterface.h"
#include "PluginInterface.h"
#include "TestNetworkObjectDirectory.h"

class TestNetworkObjectDirectoryPlugin : public QObject, PluginInterface, NetworkObjectDirectoryPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestNetworkObjectDirectory")
	Q_INTERFACES(PluginInterface NetworkObjectDirectoryPluginInterface)
public:
	explicit TestNetworkObjectDirectoryPlugin(QObject* parent = nullptr) :
		QObject(parent)
	{
	}

	// the plugin manager deletes the plugin object when it unloads the library
	~TestNetworkObjectDirectoryPlugin() override
	{
		TestNetworkObjectDirectory::noteTeardownEvent("plugin unloaded");
	}

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("3e7a9c51-8b2d-4f60-a1c4-d95b0e6f2a87"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("TestNetworkObjectDirectory");
	}

	QString description() const override
	{
		return QStringLiteral("Network object directory for tests");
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
#ifdef TALVO_TEST_DIRECTORY_IS_DEFAULT
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
#else
		return {};
#endif
	}

	QString directoryTitle() const override
	{
		return QStringLiteral("Test directory");
	}

	NetworkObjectDirectory* newDirectory(QObject* parent) override
	{
		return new TestNetworkObjectDirectory(parent);
	}

};
