// Demonstration: one computer's screen shown on others, full screen with their input locked or in a window.
// The console picks presenter and viewers and holds the access token, the servers complete and forward
// the messages, the presenter's worker runs the demo server and each viewer's worker a demo client.
#pragma once

#include <QPointer>
#include <QTimer>

#include "ComputerControlInterfaceList.h"
#include "ConfigurationPagePluginInterface.h"
#include "DemoConfiguration.h"
#include "Feature.h"
#include "FeatureProviderInterface.h"
#include "PluginInterface.h"
#include "crypto/Crypto.h"

class DemoClient;
class DemoServer;
class FeatureWorkerManager;
class QScreen;

class DemoFeaturePlugin : public QObject, PluginInterface, FeatureProviderInterface, ConfigurationPagePluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.Demo")
	Q_INTERFACES(PluginInterface FeatureProviderInterface ConfigurationPagePluginInterface)
public:
	enum class Argument {
		DemoAccessToken,
		VncServerPort,
		VncServerPassword,
		DemoServerHost,
		DemoServerPort,
		Viewport,
		ViewportX,
		ViewportY,
		ViewportWidth,
		ViewportHeight,
		VncServerPortOffset,
		// server to worker only: the console that started the client runs on this computer
		ConsoleOnThisComputer
	};
	Q_ENUM(Argument)

	enum Command {
		RunServer,
		EndServer,
		RunClient,
		EndClient
	};
	Q_ENUM(Command)

	static constexpr int DemoServerControlInterval = 1000;

	explicit DemoFeaturePlugin(QObject* parent = nullptr);
	~DemoFeaturePlugin() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("1b08265b-348f-4978-acaa-45d4f6b90bd9"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("Demonstration");
	}

	QString description() const override
	{
		return tr("Give a demonstration by screen broadcasting");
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

	Feature::Uid metaFeatureUid(Feature::Uid featureUid) const override;

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool startFeature(TalvoMasterInterface& master, const Feature& feature,
					  const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool stopFeature(TalvoMasterInterface& master, const Feature& feature,
					 const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	bool isFeatureRunning(TalvoServerInterface& server, Feature::Uid featureUid) const override;

	ConfigurationPage* newConfigurationPage() override;

	static QString argumentKeyName(Argument argument);

	// Only a token of exactly this many bytes is handed out or served; an empty or short one would let
	// anyone who guesses it watch.
	static bool isValidAccessToken(const QByteArray& token);

	const DemoConfiguration& configuration() const
	{
		return m_configuration;
	}

	int screenSelection() const
	{
		return m_screenSelection;
	}

	const FeatureList& screenFeatures() const
	{
		return m_screenFeatures;
	}

private:
	// Whether the computer is the console's own session on this computer.
	static bool isSameSession(const ComputerControlInterface& computer, const ComputerControlInterface& ownSession);

	bool controlDemoServer(Operation operation, const QVariantMap& arguments,
						   const ComputerControlInterfaceList& computerControlInterfaces);
	bool controlDemoClient(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						   const ComputerControlInterfaceList& computerControlInterfaces);
	void updateServerState();
	bool sendServerStartMessages();
	QRect screenViewport() const;

	void updateScreenFeatures();
	void addScreen(QScreen* screen);
	void removeScreen(QScreen* screen);

	bool handleDemoServerMessage(TalvoServerInterface& server, const FeatureMessage& message);
	bool handleDemoClientMessage(TalvoServerInterface& server, const MessageContext& messageContext,
								 const FeatureMessage& message);
	void watchWorkers(FeatureWorkerManager& featureWorkerManager);
	void releaseInputAfterClientEnded();

	void endDemoServer();
	void startDemoClient(const FeatureMessage& message);

	const Feature m_demoFeature;
	const Feature m_demoServerFeature;
	const Feature m_fullScreenDemoFeature;
	const Feature m_windowDemoFeature;
	const Feature m_shareOwnScreenFullScreenFeature;
	const Feature m_shareOwnScreenWindowFeature;
	const Feature m_shareUserScreenFullScreenFeature;
	const Feature m_shareUserScreenWindowFeature;
	const FeatureList m_staticFeatures;
	FeatureList m_screenFeatures;
	FeatureList m_features;

	DemoConfiguration m_configuration;

	Crypto::SecureArray m_demoAccessToken;
	QVariantMap m_demoServerArguments;
	ComputerControlInterfaceList m_demoServerComputers;
	ComputerControlInterfaceList m_demoClientComputers;
	QTimer m_demoServerControlTimer;

	QList<QScreen*> m_screens;
	int m_screenSelection{0};

	QPointer<DemoServer> m_demoServer;
	DemoClient* m_demoClient{nullptr};

	QPointer<FeatureWorkerManager> m_watchedWorkerManager;
	bool m_serverBlockedInput{false};

};
