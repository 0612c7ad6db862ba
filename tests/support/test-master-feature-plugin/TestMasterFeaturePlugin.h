// A feature plugin for the console's tests, in their own plugin directory only: two modes (one with a
// child mode and a checked option), a mode whose start it refuses, an action, a meta feature and a
// feature not meant for the console; the two modes A and B carry icons. Its uid sorts after every
// other plugin's. Each start and stop is appended to the string list in its dynamic property "log"
// as "start NAME COUNT" or "stop NAME COUNT".
#pragma once

#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class TestMasterFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestMasterFeature")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	static constexpr auto LogProperty = "log";

	explicit TestMasterFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("ffffffff-0000-4000-8000-000000000001"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("TestMasterFeature");
	}

	QString description() const override
	{
		return QStringLiteral("Features for the console's tests");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm developers");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

private:
	const FeatureList m_features;

};
