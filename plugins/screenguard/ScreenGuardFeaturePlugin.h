// Locks screens and input devices: the console sends the lock, the server forwards it to a system worker
// and keeps the local input blocked meanwhile, the worker shows the lock window.
#pragma once

#include <memory>

#include <QPointer>

#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class FeatureWorkerManager;
class LockWidget;

class ScreenGuardFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.ScreenGuard")
	Q_INTERFACES(PluginInterface FeatureProviderInterface)
public:
	enum Command {
		EngageLock,
		ReleaseLock
	};
	Q_ENUM(Command)

	static constexpr auto BackgroundPicture = ":/screenguard/locked-screen-background.png";

	explicit ScreenGuardFeaturePlugin(QObject* parent = nullptr);
	~ScreenGuardFeaturePlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("2ad98ccb-e9a5-43ef-8c4c-876ac5efbcb1"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("ScreenGuard");
	}

	QString description() const override
	{
		return tr("Lock screen and input devices of a computer");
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

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

private:
	void watchWorkers(FeatureWorkerManager& featureWorkerManager);
	void releaseInputAfterWorkerEnded(Feature::Uid featureUid);

	const Feature m_screenGuardFeature;
	const Feature m_inputDevicesLockFeature;
	const FeatureList m_features;

	std::unique_ptr<LockWidget> m_lockWidget;
	QPointer<FeatureWorkerManager> m_watchedWorkerManager;
	bool m_serverBlockedInput{false};

};
