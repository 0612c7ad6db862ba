// A feature plugin for tests: one feature whose start and stop send a feature message, which the
// server side records in the file that TALVO_TEST_FEATURE_RECORD names.
#pragma once

#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class TestFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestFeature")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	enum class Argument {
		Arguments
	};

	static constexpr auto RecordFileVariable = "TALVO_TEST_FEATURE_RECORD";

	explicit TestFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("a2e0f5f4-9d1c-4b57-8f0a-4c3d2b1e6f70"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("TestFeature");
	}

	QString description() const override
	{
		return QStringLiteral("Feature for tests");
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

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

private:
	const Feature m_feature;
	const FeatureList m_features;

};
