#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QScreen>
#include <QTcpSocket>

#include "AuthenticationCredentials.h"
#include "CryptoCore.h"
#include "DemoClient.h"
#include "DemoConfigurationPage.h"
#include "DemoFeaturePlugin.h"
#include "DemoServer.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "HostAddress.h"
#include "MessageContext.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"

namespace {

constexpr auto MasterServiceWorker = Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker;

QGuiApplication* guiApplication()
{
	return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

}



DemoFeaturePlugin::DemoFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_demoFeature(QStringLiteral("Demo"), Feature::Flag::Mode | MasterServiceWorker,
				  Feature::Uid(QStringLiteral("6f4cd922-b63e-40bf-9451-536065c7cdf9")), {},
				  tr("Demo"), tr("Stop demo"),
				  tr("Share your screen or allow a user to share his screen with other users."),
				  QStringLiteral(":/demo/demo.png")),
	m_demoServerFeature(QStringLiteral("DemoServer"),
						Feature::Flag::Session | Feature::Flag::Service | Feature::Flag::Worker,
						Feature::Uid(QStringLiteral("e4b6e743-1f5b-491d-9364-e091086200f4")), m_demoFeature.uid(),
						{}, {}, {}),
	m_fullScreenDemoFeature(QStringLiteral("FullScreenDemo"), Feature::Flag::Meta | MasterServiceWorker,
							Feature::Uid(QStringLiteral("7b6231bd-eb89-45d3-af32-f70663b2f878")), {},
							tr("Full screen demo"), {}, {}),
	m_windowDemoFeature(QStringLiteral("WindowDemo"), Feature::Flag::Meta | MasterServiceWorker,
						Feature::Uid(QStringLiteral("ae45c3db-dc2e-4204-ae8b-374cdab8c62c")), {},
						tr("Window demo"), {}, {}),
	m_shareOwnScreenFullScreenFeature(QStringLiteral("ShareOwnScreenFullScreen"), Feature::Flag::Mode | MasterServiceWorker,
									  Feature::Uid(QStringLiteral("07b375e1-8ab6-4b48-bcb7-75fb3d56035b")),
									  m_demoFeature.uid(), tr("Share your own screen in fullscreen mode"), {},
									  tr("In this mode your screen is being displayed in full screen mode on all computers "
										 "while the input devices of the users are locked."),
									  QStringLiteral(":/demo/presentation-fullscreen.png")),
	m_shareOwnScreenWindowFeature(QStringLiteral("ShareOwnScreenWindow"), Feature::Flag::Mode | MasterServiceWorker,
								  Feature::Uid(QStringLiteral("68c55fb9-127e-4c9f-9c90-28b998bf1a47")),
								  m_demoFeature.uid(), tr("Share your own screen in a window"), {},
								  tr("In this mode your screen being displayed in a window on all computers. "
									 "The users are able to switch to other windows as needed."),
								  QStringLiteral(":/demo/presentation-window.png")),
	m_shareUserScreenFullScreenFeature(QStringLiteral("ShareUserScreenFullScreen"), Feature::Flag::Mode | MasterServiceWorker,
									   Feature::Uid(QStringLiteral("b4e542e2-1deb-48ac-910a-bbf8ac9a0bde")),
									   m_demoFeature.uid(), tr("Share selected user's screen in fullscreen mode"), {},
									   tr("In this mode the screen of the selected user is being displayed in full screen "
										  "mode on all computers while the input devices of the users are locked."),
									   QStringLiteral(":/demo/presentation-fullscreen.png")),
	m_shareUserScreenWindowFeature(QStringLiteral("ShareUserScreenWindow"), Feature::Flag::Mode | MasterServiceWorker,
								   Feature::Uid(QStringLiteral("ebfc5ec4-f725-4bfc-a93a-c6d4864c6806")),
								   m_demoFeature.uid(), tr("Share selected user's screen in a window"), {},
								   tr("In this mode the screen of the selected user being displayed in a window on all "
									  "computers. The users are able to switch to other windows as needed."),
								   QStringLiteral(":/demo/presentation-window.png")),
	m_staticFeatures({m_demoFeature, m_demoServerFeature, m_fullScreenDemoFeature, m_windowDemoFeature,
					  m_shareOwnScreenFullScreenFeature, m_shareOwnScreenWindowFeature,
					  m_shareUserScreenFullScreenFeature, m_shareUserScreenWindowFeature}),
	m_features(m_staticFeatures),
	m_configuration(&TalvoCore::config()),
	m_demoAccessToken(CryptoCore::generateChallenge())
{
	if (auto* application = guiApplication())
	{
		m_screens = QGuiApplication::screens();
		connect(application, &QGuiApplication::screenAdded, this, &DemoFeaturePlugin::addScreen);
		connect(application, &QGuiApplication::screenRemoved, this, &DemoFeaturePlugin::removeScreen);
	}

	m_demoServerControlTimer.setInterval(DemoServerControlInterval);
	connect(&m_demoServerControlTimer, &QTimer::timeout, this, &DemoFeaturePlugin::updateServerState);

	updateScreenFeatures();
}



DemoFeaturePlugin::~DemoFeaturePlugin()
{
	delete m_demoClient;
}



Feature::Uid DemoFeaturePlugin::metaFeatureUid(Feature::Uid featureUid) const
{
	if (featureUid == m_shareOwnScreenFullScreenFeature.uid() || featureUid == m_shareUserScreenFullScreenFeature.uid())
	{
		return m_fullScreenDemoFeature.uid();
	}

	if (featureUid == m_shareOwnScreenWindowFeature.uid() || featureUid == m_shareUserScreenWindowFeature.uid())
	{
		return m_windowDemoFeature.uid();
	}

	return {};
}



QString DemoFeaturePlugin::argumentKeyName(Argument argument)
{
	auto name = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (name.isEmpty() == false)
	{
		name[0] = name[0].toLower();
	}
	return name;
}



bool DemoFeaturePlugin::isValidAccessToken(const QByteArray& token)
{
	return token.size() == CryptoCore::ChallengeSize;
}



bool DemoFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (featureUid == m_demoServerFeature.uid())
	{
		return controlDemoServer(operation, arguments, computerControlInterfaces);
	}

	if (featureUid == m_fullScreenDemoFeature.uid() || featureUid == m_windowDemoFeature.uid())
	{
		return controlDemoClient(featureUid, operation, arguments, computerControlInterfaces);
	}

	return false;
}



bool DemoFeaturePlugin::controlDemoServer(Operation operation, const QVariantMap& arguments,
										  const ComputerControlInterfaceList& computerControlInterfaces)
{
	switch (operation)
	{
	case Operation::Start:
	{
		const auto token = arguments.value(argumentKeyName(Argument::DemoAccessToken),
										   m_demoAccessToken.toByteArray()).toByteArray();
		if (isValidAccessToken(token) == false)
		{
			qCritical() << Q_FUNC_INFO << "refusing a demo access token of" << token.size() << "bytes instead of"
						<< CryptoCore::ChallengeSize;
			return false;
		}
		m_demoServerArguments = arguments;
		m_demoServerComputers = computerControlInterfaces;
		m_demoServerControlTimer.start();
		updateServerState();
		return true;
	}
	case Operation::Stop:
		m_demoServerControlTimer.stop();
		m_demoServerComputers = computerControlInterfaces;
		updateServerState();
		m_demoServerComputers.clear();
		return true;
	case Operation::Initialize:
		break;
	}

	return false;
}



bool DemoFeaturePlugin::controlDemoClient(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
										  const ComputerControlInterfaceList& computerControlInterfaces)
{
	switch (operation)
	{
	case Operation::Start:
	{
		const auto token = arguments.value(argumentKeyName(Argument::DemoAccessToken),
										   m_demoAccessToken.toByteArray()).toByteArray();
		if (isValidAccessToken(token) == false)
		{
			qCritical() << Q_FUNC_INFO << "refusing a demo access token of" << token.size() << "bytes instead of"
						<< CryptoCore::ChallengeSize;
			return false;
		}
		const auto host = arguments.value(argumentKeyName(Argument::DemoServerHost)).toString();
		const auto port = arguments.value(argumentKeyName(Argument::DemoServerPort),
										  TalvoCore::config().demoServerPort() + TalvoCore::sessionId()).toInt();

		QRect viewport(arguments.value(argumentKeyName(Argument::ViewportX)).toInt(),
					   arguments.value(argumentKeyName(Argument::ViewportY)).toInt(),
					   arguments.value(argumentKeyName(Argument::ViewportWidth)).toInt(),
					   arguments.value(argumentKeyName(Argument::ViewportHeight)).toInt());
		if (viewport.width() <= 0 || viewport.height() <= 0)
		{
			viewport = screenViewport();
		}

		for (const auto& computer : computerControlInterfaces)
		{
			m_demoClientComputers.append(computer);
			if (m_configuration.slowDownThumbnailUpdates())
			{
				computer->setUpdateMode(ComputerControlInterface::UpdateMode::Background);
			}
		}

		FeatureMessage message(featureUid, RunClient);
		message.addArgument(Argument::DemoAccessToken, token)
			.addArgument(Argument::DemoServerHost, host)
			.addArgument(Argument::DemoServerPort, port)
			.addArgument(Argument::Viewport, viewport);
		for (const auto& computer : computerControlInterfaces)
		{
			computer->sendFeatureMessage(message);
		}
		return true;
	}
	case Operation::Stop:
	{
		for (const auto& computer : computerControlInterfaces)
		{
			m_demoClientComputers.removeAll(computer);
			if (m_configuration.slowDownThumbnailUpdates() &&
				computer->updateMode() == ComputerControlInterface::UpdateMode::Background)
			{
				computer->setUpdateMode(ComputerControlInterface::UpdateMode::Thumbnails);
			}
		}

		const FeatureMessage message(featureUid, EndClient);
		for (const auto& computer : computerControlInterfaces)
		{
			computer->sendFeatureMessage(message);
		}
		return true;
	}
	case Operation::Initialize:
		break;
	}

	return false;
}



void DemoFeaturePlugin::updateServerState()
{
	if (m_demoServerControlTimer.isActive())
	{
		sendServerStartMessages();
		return;
	}

	const FeatureMessage message(m_demoServerFeature.uid(), EndServer);
	for (const auto& computer : std::as_const(m_demoServerComputers))
	{
		computer->sendFeatureMessage(message);
	}
}



bool DemoFeaturePlugin::sendServerStartMessages()
{
	const auto port = m_demoServerArguments.value(argumentKeyName(Argument::DemoServerPort),
												  TalvoCore::config().demoServerPort() + TalvoCore::sessionId()).toInt();
	const auto offset = m_demoServerArguments.value(argumentKeyName(Argument::VncServerPortOffset),
													TalvoCore::sessionId()).toInt();
	const auto token = m_demoServerArguments.value(argumentKeyName(Argument::DemoAccessToken),
												   m_demoAccessToken.toByteArray()).toByteArray();

	FeatureMessage message(m_demoServerFeature.uid(), RunServer);
	message.addArgument(Argument::DemoAccessToken, token)
		.addArgument(Argument::VncServerPortOffset, offset)
		.addArgument(Argument::DemoServerPort, port);
	for (const auto& computer : std::as_const(m_demoServerComputers))
	{
		computer->sendFeatureMessage(message);
	}
	return true;
}



QRect DemoFeaturePlugin::screenViewport() const
{
	if (m_screenSelection <= 0 || m_screens.isEmpty())
	{
		return {};
	}

	int minX = 0;
	int minY = 0;
	for (const auto* screen : m_screens)
	{
		minX = qMin(minX, screen->geometry().x());
		minY = qMin(minY, screen->geometry().y());
	}

	if (m_screenSelection <= m_screens.size())
	{
		return m_screens[m_screenSelection - 1]->geometry().translated(-minX, -minY);
	}

	return {};
}



bool DemoFeaturePlugin::isSameSession(const ComputerControlInterface& computer, const ComputerControlInterface& ownSession)
{
	const auto port = [](const ComputerControlInterface& interface) {
		if (interface.port() > 0)
		{
			return interface.port();
		}
		const auto portInAddress = HostAddress::parsePortNumber(interface.computer().hostAddress());
		return portInAddress > 0 ? portInAddress : TalvoCore::config().talvoServerPort();
	};
	return HostAddress(HostAddress::parseHost(computer.computer().hostAddress())).isLocalHost() &&
		   port(computer) == port(ownSession);
}



bool DemoFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
									 const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature == m_shareOwnScreenFullScreenFeature || feature == m_shareOwnScreenWindowFeature)
	{
		const auto fullScreen = feature == m_shareOwnScreenFullScreenFeature;
		auto viewers = computerControlInterfaces;
		// the client messages go out before the server's, so the own session's server cannot tell yet that it
		// presents: a full-screen client there would lock the teacher out of the console
		if (fullScreen && TalvoCore::config().logLevel() <= Logger::LogLevel::Info)
		{
			viewers.removeIf([&master](const ComputerControlInterface::Pointer& computer) {
				return computer && isSameSession(*computer, master.ownSessionComputer());
			});
		}
		controlFeature(fullScreen ? m_fullScreenDemoFeature.uid() : m_windowDemoFeature.uid(), Operation::Start, {}, viewers);
		controlFeature(m_demoServerFeature.uid(), Operation::Start, {}, {master.ownSessionComputer().weakPointer()});
		return true;
	}

	if (feature == m_shareUserScreenFullScreenFeature || feature == m_shareUserScreenWindowFeature)
	{
		const auto chosen = master.chosenComputers();
		if (chosen.size() != 1)
		{
			QMessageBox::critical(master.dialogParent(), feature.name(),
								  chosen.isEmpty() ? tr("Please select a user screen to share.")
												   : tr("Please select only one user screen to share."),
								  QMessageBox::Ok);
			return true;
		}

		const auto presenter = chosen.first();
		auto port = TalvoCore::config().demoServerPort();
		auto offset = 0;
		const auto hostText = presenter->computer().hostAddress();
		const auto hostPort = HostAddress::parsePortNumber(hostText);
		if (hostPort > 0)
		{
			offset = hostPort - TalvoCore::config().talvoServerPort();
			port += offset;
		}

		ComputerControlInterfaceList viewers = computerControlInterfaces;
		viewers.removeAll(presenter);
		viewers.removeLocalHostInterfaces();

		const QVariantMap arguments{{argumentKeyName(Argument::DemoServerHost), HostAddress::parseHost(hostText)},
									{argumentKeyName(Argument::DemoServerPort), port}};

		const auto clientFeature = feature == m_shareUserScreenFullScreenFeature ? m_fullScreenDemoFeature : m_windowDemoFeature;
		controlFeature(clientFeature.uid(), Operation::Start, arguments, viewers);
		// the teacher always sees the student's screen in a window
		controlFeature(m_windowDemoFeature.uid(), Operation::Start, arguments, {master.ownSessionComputer().weakPointer()});
		controlFeature(m_demoServerFeature.uid(), Operation::Start,
					   {{argumentKeyName(Argument::VncServerPortOffset), offset},
						{argumentKeyName(Argument::DemoServerPort), port}},
					   {presenter});
		return true;
	}

	for (int index = 0; index < m_screenFeatures.size(); ++index)
	{
		if (m_screenFeatures[index] == feature)
		{
			m_screenSelection = index;
			updateScreenFeatures();
			break;
		}
	}

	return false;
}



bool DemoFeaturePlugin::stopFeature(TalvoMasterInterface& master, const Feature& feature,
									const ComputerControlInterfaceList& computerControlInterfaces)
{
	if ((feature == m_demoFeature || feature == m_shareOwnScreenWindowFeature ||
		 feature == m_shareOwnScreenFullScreenFeature || feature == m_shareUserScreenWindowFeature ||
		 feature == m_shareUserScreenFullScreenFeature) == false)
	{
		return false;
	}

	controlFeature(m_fullScreenDemoFeature.uid(), Operation::Stop, {}, computerControlInterfaces);
	controlFeature(m_windowDemoFeature.uid(), Operation::Stop, {}, computerControlInterfaces);
	controlFeature(m_windowDemoFeature.uid(), Operation::Stop, {}, {master.ownSessionComputer().weakPointer()});

	if (m_demoClientComputers.isEmpty())
	{
		m_demoServerControlTimer.stop();
		m_demoAccessToken = CryptoCore::generateChallenge();
	}

	updateServerState();

	return true;
}



void DemoFeaturePlugin::updateScreenFeatures()
{
	m_screenFeatures.clear();

	if (m_screens.size() > 1)
	{
		const auto optionFlags = Feature::Flag::Option | Feature::Flag::Master;
		m_screenFeatures.append(Feature(QStringLiteral("DemoAllScreens"),
										m_screenSelection < 1 ? optionFlags | Feature::Flag::Checked : optionFlags,
										Feature::Uid(QStringLiteral("2aca1e9f-25f9-4d0f-9729-01b03c80ab28")),
										m_demoFeature.uid(), tr("All screens"), {}, {}));
		for (int number = 1; number <= m_screens.size(); ++number)
		{
			const auto name = QStringLiteral("DemoScreen%1").arg(number);
			m_screenFeatures.append(Feature(name,
											m_screenSelection == number ? optionFlags | Feature::Flag::Checked : optionFlags,
											QUuid::createUuidV5(m_demoFeature.uid(), name.toUtf8()), m_demoFeature.uid(),
											TalvoCore::screenName(*m_screens[number - 1], number), {}, {}));
		}
	}

	m_features = m_staticFeatures + m_screenFeatures;

	if (auto* core = TalvoCore::instance())
	{
		if (auto* master = core->findChild<TalvoMasterInterface*>())
		{
			master->refreshFeatureMenus();
		}
	}
}



void DemoFeaturePlugin::addScreen(QScreen* screen)
{
	m_screens = QGuiApplication::screens();
	const auto index = m_screens.indexOf(screen);
	// the same physical screen stays selected
	if (m_screenSelection > 0 && index < m_screenSelection)
	{
		++m_screenSelection;
	}
	updateScreenFeatures();
}



void DemoFeaturePlugin::removeScreen(QScreen* screen)
{
	const auto number = m_screens.indexOf(screen) + 1;
	if (number == m_screenSelection)
	{
		m_screenSelection = 0;
	}
	m_screens = QGuiApplication::screens();
	m_screens.removeAll(screen);
	m_screenSelection = qMin(m_screenSelection, int(m_screens.size()));
	updateScreenFeatures();
}



bool DemoFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
											 const FeatureMessage& message)
{
	if (message.featureUid() == m_demoServerFeature.uid())
	{
		return handleDemoServerMessage(server, message);
	}

	if (message.featureUid() == m_fullScreenDemoFeature.uid() || message.featureUid() == m_windowDemoFeature.uid())
	{
		return handleDemoClientMessage(server, messageContext, message);
	}

	return false;
}



bool DemoFeaturePlugin::handleDemoServerMessage(TalvoServerInterface& server, const FeatureMessage& message)
{
	auto& featureWorkerManager = server.featureWorkerManager();

	switch (message.command())
	{
	case RunServer:
	{
		auto completed = message;
		completed.addArgument(Argument::VncServerPassword,
							  TalvoCore::authenticationCredentials().internalVncServerPassword().toByteArray())
			.addArgument(Argument::VncServerPort,
						 server.vncPortWithoutOffset() + message.argument(Argument::VncServerPortOffset).toInt());
		featureWorkerManager.sendMessageToManagedSystemWorker(completed);
		return true;
	}
	case EndServer:
		// no worker is started just to stop
		if (featureWorkerManager.isWorkerRunning(m_demoServerFeature.uid()))
		{
			featureWorkerManager.sendMessageToManagedSystemWorker(message);
		}
		return true;
	default:
		featureWorkerManager.sendMessageToManagedSystemWorker(message);
		return true;
	}
}



bool DemoFeaturePlugin::handleDemoClientMessage(TalvoServerInterface& server, const MessageContext& messageContext,
												const FeatureMessage& message)
{
	auto& featureWorkerManager = server.featureWorkerManager();
	watchWorkers(featureWorkerManager);

	const auto isFullScreen = message.featureUid() == m_fullScreenDemoFeature.uid();

	// the presenting computer shows no full-screen copy of itself
	if (isFullScreen && featureWorkerManager.isWorkerRunning(m_demoServerFeature.uid()) &&
		TalvoCore::config().logLevel() <= Logger::LogLevel::Info)
	{
		return false;
	}

	if (message.command() == EndClient && featureWorkerManager.isWorkerRunning(message.featureUid()) == false)
	{
		return true;
	}

	if (TalvoCore::platform().sessions().ownSessionHasUser() == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << Q_FUNC_INFO << "not starting demo client since not running in a user session";
		}
		return true;
	}

	auto* socket = qobject_cast<QTcpSocket*>(messageContext.ioDevice());
	if (socket == nullptr)
	{
		qCritical() << Q_FUNC_INFO << "invalid socket";
		return false;
	}

	if (message.command() == RunClient)
	{
		auto peerAddress = socket->peerAddress();
		auto isIPv4 = false;
		const auto ipv4Address = peerAddress.toIPv4Address(&isIPv4);
		if (isIPv4)
		{
			peerAddress = QHostAddress(ipv4Address);
		}
		auto completed = message;
		if (message.argument(Argument::DemoServerHost).toString().isEmpty())
		{
			completed.addArgument(Argument::DemoServerHost, peerAddress.toString());
		}
		// the teacher's console must stay reachable under the window client of its own computer
		completed.addArgument(Argument::ConsoleOnThisComputer, HostAddress(peerAddress.toString()).isLocalHost());
		featureWorkerManager.sendMessageToManagedSystemWorker(completed);
	}
	else
	{
		featureWorkerManager.sendMessageToManagedSystemWorker(message);
	}

	if (isFullScreen)
	{
		if (message.command() == RunClient && featureWorkerManager.isWorkerRunning(message.featureUid()))
		{
			// the full-screen client locks the viewer's input; the devices are held here, where the input
			// helper serves, as for the screen lock
			TalvoCore::platform().inputDevices().blockInput();
			m_serverBlockedInput = true;
		}
		else if (message.command() == EndClient)
		{
			releaseInputAfterClientEnded();
		}
	}

	return true;
}



void DemoFeaturePlugin::watchWorkers(FeatureWorkerManager& featureWorkerManager)
{
	if (m_watchedWorkerManager == &featureWorkerManager)
	{
		return;
	}

	if (m_watchedWorkerManager)
	{
		disconnect(m_watchedWorkerManager, nullptr, this, nullptr);
	}
	m_watchedWorkerManager = &featureWorkerManager;

	// a full-screen client that crashes or is killed must not leave the input frozen
	connect(&featureWorkerManager, &FeatureWorkerManager::workerEnded, this, [this](Feature::Uid featureUid) {
		if (featureUid == m_fullScreenDemoFeature.uid())
		{
			releaseInputAfterClientEnded();
		}
	});
}



void DemoFeaturePlugin::releaseInputAfterClientEnded()
{
	if (m_serverBlockedInput)
	{
		TalvoCore::platform().inputDevices().unblockInput();
		m_serverBlockedInput = false;
	}
}



bool DemoFeaturePlugin::isFeatureRunning(TalvoServerInterface& server, Feature::Uid featureUid) const
{
	if (featureUid != m_demoFeature.uid())
	{
		return false;
	}

	auto& featureWorkerManager = server.featureWorkerManager();
	return featureWorkerManager.isWorkerRunning(m_fullScreenDemoFeature.uid()) ||
		   featureWorkerManager.isWorkerRunning(m_windowDemoFeature.uid());
}



bool DemoFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() == m_demoServerFeature.uid())
	{
		switch (message.command())
		{
		case RunServer:
			if (m_demoServer == nullptr)
			{
				const auto token = message.argument(Argument::DemoAccessToken).toByteArray();
				if (isValidAccessToken(token) == false)
				{
					qCritical() << Q_FUNC_INFO << "not serving with a demo access token of" << token.size() << "bytes";
					return false;
				}
				m_demoServer = new DemoServer(message.argument(Argument::VncServerPort).toInt(),
											  message.argument(Argument::VncServerPassword).toByteArray(), token,
											  m_configuration, message.argument(Argument::DemoServerPort).toInt(), this);
				if (m_demoServer->isListening() == false)
				{
					// the next RunServer starts a fresh worker, which may find the port free
					endDemoServer();
				}
			}
			return true;
		case EndServer:
			endDemoServer();
			return true;
		default:
			break;
		}
		return false;
	}

	if (message.featureUid() == m_fullScreenDemoFeature.uid() || message.featureUid() == m_windowDemoFeature.uid())
	{
		switch (message.command())
		{
		case RunClient:
			startDemoClient(message);
			return true;
		case EndClient:
			delete m_demoClient;
			m_demoClient = nullptr;
			QCoreApplication::quit();
			return true;
		default:
			break;
		}
	}

	return false;
}



void DemoFeaturePlugin::endDemoServer()
{
	if (m_demoServer)
	{
		m_demoServer->terminate();
		m_demoServer = nullptr;
	}
	QCoreApplication::quit();
}



void DemoFeaturePlugin::startDemoClient(const FeatureMessage& message)
{
	const auto token = message.argument(Argument::DemoAccessToken).toByteArray();
	if (isValidAccessToken(token) == false)
	{
		qCritical() << Q_FUNC_INFO << "not using a demo access token of" << token.size() << "bytes";
		return;
	}

	// this process's connections, the demo client's among them, authenticate with it
	TalvoCore::authenticationCredentials().setToken(token);

	if (m_demoClient == nullptr)
	{
		const auto host = message.argument(Argument::DemoServerHost).toString();
		if (TalvoCore::isDebugging())
		{
			qDebug() << Q_FUNC_INFO << "connecting with master" << host;
		}
		m_demoClient = new DemoClient(host, message.argument(Argument::DemoServerPort).toInt(),
									  message.featureUid() == m_fullScreenDemoFeature.uid(),
									  message.argument(Argument::Viewport).toRect(),
									  message.argument(Argument::ConsoleOnThisComputer).toBool());
	}
}



ConfigurationPage* DemoFeaturePlugin::newConfigurationPage()
{
	return new DemoConfigurationPage(m_configuration);
}
