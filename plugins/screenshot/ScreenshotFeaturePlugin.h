// Screenshots of the chosen computers, taken on the console from the pictures it already receives.
#pragma once

#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class ScreenshotFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.Screenshot")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	// how long talvo-cli waits for the first picture of a computer
	static constexpr int FramebufferWaitTimeout = 10000;

	explicit ScreenshotFeaturePlugin(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("ee322521-f4fb-482d-b082-82a79003afa7"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("Screenshot");
	}

	QString description() const override
	{
		return tr("Take screenshots of computers and save them locally.");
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

	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) override;

private:
	// Returns the number of files written.
	int takeScreenshots(const ComputerControlInterfaceList& computerControlInterfaces);
	static void waitForFramebuffer(const ComputerControlInterface::Pointer& computerControlInterface);

	const Feature m_screenshotFeature;
	const FeatureList m_features;

};
