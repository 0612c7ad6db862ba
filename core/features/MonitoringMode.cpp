#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>
#include <QtConcurrentRun>

#include "FeatureManager.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "MonitoringMode.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServerInterface.h"
#include "TalvoWorkerInterface.h"

namespace {

const auto ActiveFeaturesListVersionProperty = "activeFeaturesListVersion";
const auto UserInfoVersionProperty = "userInfoVersion";
const auto SessionInfoVersionProperty = "sessionInfoVersion";
const auto ScreenInfoListVersionProperty = "screenInfoListVersion";

const auto ScreenNameKey = QStringLiteral("name");
const auto ScreenGeometryKey = QStringLiteral("geometry");

constexpr FeatureMessage::Command PingCommand = 0;
constexpr FeatureMessage::Command SetMinimumFramebufferUpdateIntervalCommand = 1;
constexpr FeatureMessage::Command QueryCommand = 0;

}


MonitoringMode::MonitoringMode(QObject* parent) :
	QObject(parent),
	m_monitoringModeFeature(QLatin1String(staticMetaObject.className()),
							Feature::Flag::Mode | Feature::Flag::Master | Feature::Flag::Builtin,
							Feature::Uid(QStringLiteral("edad8259-b4ef-4ca5-90e6-f238d0fda694")), Feature::Uid(),
							tr("Monitoring"), tr("Monitoring"),
							tr("This mode allows you to monitor all computers at one or more locations."),
							QStringLiteral(":/core/presentation-none.png")),
	m_queryApplicationVersionFeature(QStringLiteral("QueryApplicationVersion"),
									 Feature::Flag::Service | Feature::Flag::Builtin,
									 Feature::Uid(QStringLiteral("58f5d5d5-9929-48f4-a995-f221c150ae26")), Feature::Uid(),
									 tr("Query application version of the server"), {}, {}),
	m_queryActiveFeatures(QStringLiteral("QueryActiveFeatures"),
						  Feature::Flag::Service | Feature::Flag::Builtin,
						  Feature::Uid(QStringLiteral("a0a96fba-425d-414a-aaf4-352b76d7c4f3")), Feature::Uid(),
						  tr("Query active features"), {}, {}),
	m_userInfoFeature(QStringLiteral("UserInfo"),
					  Feature::Flag::Session | Feature::Flag::Service | Feature::Flag::Builtin,
					  Feature::Uid(QStringLiteral("79a5e74d-50bd-4aab-8012-0e70dc08cc72")), Feature::Uid(),
					  {}, {}, {}),
	m_sessionInfoFeature(QStringLiteral("SessionInfo"),
						 Feature::Flag::Session | Feature::Flag::Service | Feature::Flag::Builtin,
						 Feature::Uid(QStringLiteral("699ed9dd-f58b-477b-a0af-df8105571b3c")), Feature::Uid(),
						 {}, {}, {}),
	m_queryScreensFeature(QStringLiteral("QueryScreens"),
						  Feature::Flag::Meta,
						  Feature::Uid(QStringLiteral("d5bbc486-7bc5-4c36-a9a8-1566c8b0091a")), Feature::Uid(),
						  tr("Query properties of remotely available screens"), {}, {}),
	m_identifyUserFeature(QStringLiteral("IdentifyUser"),
						  Feature::Flag::Action | Feature::Flag::Service | Feature::Flag::Builtin,
						  Feature::Uid(QStringLiteral("7310707d-3918-460d-a949-b060bcc4074e")), Feature::Uid(),
						  tr("Identify users in guest sessions"), {}, {}),
	m_features({m_monitoringModeFeature, m_queryApplicationVersionFeature, m_queryActiveFeatures,
				m_userInfoFeature, m_sessionInfoFeature, m_queryScreensFeature, m_identifyUserFeature}),
	m_activeFeaturesUpdateTimer(this),
	m_sessionMetaDataContent(TalvoCore::config().sessionMetaDataContent()),
	m_sessionMetaDataEnvironmentVariable(TalvoCore::config().sessionMetaDataEnvironmentVariable()),
	m_sessionMetaDataRegistryKey(TalvoCore::config().sessionMetaDataRegistryKey()),
	m_sessionInfoUpdateTimer(this),
	m_guestUserIdentityExtensionType(TalvoCore::config().guestUserIdentityExtensionType()),
	m_guestUserIdentityExtensionValue(TalvoCore::config().guestUserIdentityExtensionValue())
{
	if (TalvoCore::component() != TalvoCore::Component::Server)
	{
		return;
	}

	// the timers run only while consoles are connected: a server at rest is not woken for state nobody sees
	m_activeFeaturesUpdateTimer.setInterval(ActiveFeaturesUpdateInterval);
	connect(&m_activeFeaturesUpdateTimer, &QTimer::timeout, this, [this]() {
		if (isWatched())
		{
			updateActiveFeatures();
		}
		else
		{
			stopUpdates();
		}
	});

	m_sessionInfoUpdateTimer.setInterval(SessionInfoUpdateInterval);
	connect(&m_sessionInfoUpdateTimer, &QTimer::timeout, this, [this]() {
		if (isWatched())
		{
			updateSessionInfo();
		}
		else
		{
			stopUpdates();
		}
	});

	connect(&m_userInfoJob, &QFutureWatcherBase::finished, this, [this]() {
		m_userInfoStale = false;
		applyUserInfo(m_userInfoJob.result());
	});
	connect(&m_sessionInfoJob, &QFutureWatcherBase::finished, this, [this]() {
		m_sessionInfoStale = false;
		applySessionInfo(m_sessionInfoJob.result());
	});

	updateUserInfo();
	updateSessionInfo();
	updateScreenInfoList();

	if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
	{
		connect(application, &QGuiApplication::screenAdded, this, &MonitoringMode::updateScreenInfoList);
		connect(application, &QGuiApplication::screenRemoved, this, &MonitoringMode::updateScreenInfoList);
	}
}



MonitoringMode::~MonitoringMode()
{
	// the jobs call into the platform plugin, which is unloaded soon after we are gone
	m_userInfoJob.waitForFinished();
	m_sessionInfoJob.waitForFinished();
}



bool MonitoringMode::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(featureUid)
	Q_UNUSED(operation)
	Q_UNUSED(arguments)
	Q_UNUSED(computerControlInterfaces)

	return false;
}



bool MonitoringMode::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
										  const FeatureMessage& message)
{
	if (computerControlInterface.isNull())
	{
		return false;
	}

	const auto& featureUid = message.featureUid();

	if (featureUid == m_monitoringModeFeature.uid())
	{
		return message.command() == PingCommand;
	}

	if (featureUid == m_queryApplicationVersionFeature.uid())
	{
		computerControlInterface->setServerVersion(
			TalvoCore::ApplicationVersion(message.argument(Argument::ApplicationVersion).toInt()));
		return true;
	}

	if (featureUid == m_queryActiveFeatures.uid())
	{
		const auto uidTexts = message.argument(Argument::ActiveFeaturesList).toStringList();
		FeatureUidList activeFeatures;
		activeFeatures.reserve(uidTexts.size());
		for (const auto& uidText : uidTexts)
		{
			activeFeatures.append(Feature::Uid::fromString(uidText));
		}
		computerControlInterface->setActiveFeatures(activeFeatures);
		return true;
	}

	if (featureUid == m_userInfoFeature.uid())
	{
		computerControlInterface->setUserInformation(message.argument(Argument::UserLoginName).toString(),
													 message.argument(Argument::UserFullName).toString());
		return true;
	}

	if (featureUid == m_sessionInfoFeature.uid())
	{
		PlatformSessionFunctions::SessionInfo sessionInfo;
		sessionInfo.id = message.argument(Argument::SessionId).toInt();
		sessionInfo.uptime = message.argument(Argument::SessionUptime).toInt();
		sessionInfo.clientAddress = message.argument(Argument::SessionClientAddress).toString();
		sessionInfo.clientName = message.argument(Argument::SessionClientName).toString();
		sessionInfo.hostName = message.argument(Argument::SessionHostName).toString();
		sessionInfo.metaData = message.argument(Argument::SessionMetaData).toString();
		computerControlInterface->setSessionInfo(sessionInfo);
		return true;
	}

	if (featureUid == m_queryScreensFeature.uid())
	{
		const auto screenInfoList = message.argument(Argument::ScreenInfoList).toList();
		ComputerControlInterface::ScreenList screens;
		screens.reserve(screenInfoList.size());
		int index = 1;
		for (const auto& screenInfo : screenInfoList)
		{
			const auto screenInfoMap = screenInfo.toMap();
			ComputerControlInterface::ScreenProperties screen;
			screen.index = index++;
			screen.name = screenInfoMap.value(ScreenNameKey).toString();
			screen.geometry = screenInfoMap.value(ScreenGeometryKey).toRect();
			screens.append(screen);
		}
		computerControlInterface->setScreens(screens);
		return true;
	}

	if (featureUid == m_identifyUserFeature.uid())
	{
		auto identity = message.argument(Argument::UserIdentity).toString();
		switch (m_guestUserIdentityExtensionType)
		{
		case GuestUserIdentityExtensionType::Prefix: identity.prepend(m_guestUserIdentityExtensionValue); break;
		case GuestUserIdentityExtensionType::Suffix: identity.append(m_guestUserIdentityExtensionValue); break;
		case GuestUserIdentityExtensionType::None: break;
		}
		computerControlInterface->setUserInformation(identity, identity);
		return true;
	}

	return false;
}



bool MonitoringMode::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
										  const FeatureMessage& message)
{
	const auto& featureUid = message.featureUid();

	if (featureUid == m_queryActiveFeatures.uid() || featureUid == m_userInfoFeature.uid() ||
		featureUid == m_sessionInfoFeature.uid())
	{
		noteConsole();
	}

	if (featureUid == m_monitoringModeFeature.uid())
	{
		if (message.command() == PingCommand)
		{
			return server.sendFeatureMessageReply(messageContext, message);
		}
		if (message.command() == SetMinimumFramebufferUpdateIntervalCommand)
		{
			server.setMinimumFramebufferUpdateInterval(
				messageContext, message.argument(Argument::MinimumFramebufferUpdateInterval).toInt());
			return true;
		}
		return false;
	}

	if (featureUid == m_queryApplicationVersionFeature.uid())
	{
		return server.sendFeatureMessageReply(
			messageContext, FeatureMessage(featureUid, QueryCommand)
								.addArgument(Argument::ApplicationVersion,
											 int(TalvoCore::config().applicationVersion())));
	}

	if (featureUid == m_queryActiveFeatures.uid())
	{
		return sendActiveFeatures(server, messageContext);
	}

	if (featureUid == m_userInfoFeature.uid())
	{
		return sendUserInformation(server, messageContext);
	}

	if (featureUid == m_sessionInfoFeature.uid())
	{
		return sendSessionInfo(server, messageContext);
	}

	if (featureUid == m_queryScreensFeature.uid())
	{
		return sendScreenInfoList(server, messageContext);
	}

	if (featureUid == m_identifyUserFeature.uid())
	{
		removeGoneIdentificationContexts();

		const auto contextId = QUuid::createUuid();
		m_userIdentificationContexts[contextId] = messageContext;

		server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(
			FeatureMessage(featureUid, QueryCommand).addArgument(Argument::UserIdentificationContextId, contextId));
		return true;
	}

	return false;
}



bool MonitoringMode::handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message)
{
	if (message.featureUid() != m_identifyUserFeature.uid() ||
		message.hasArgument(Argument::UserIdentificationContextId) == false)
	{
		return false;
	}

	const auto contextId = message.argument(Argument::UserIdentificationContextId).toUuid();

	server.featureWorkerManager().stopWorker(m_identifyUserFeature.uid());

	// an answered request is done with; an unknown id goes to an empty context, which drops it
	const auto messageContext = m_userIdentificationContexts.take(contextId);
	removeGoneIdentificationContexts();

	return server.sendFeatureMessageReply(messageContext, message);
}



void MonitoringMode::sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext)
{
	auto* ioDevice = messageContext.ioDevice();
	if (ioDevice == nullptr)
	{
		return;
	}

	noteConsole();

	const auto activeFeaturesVersion = m_activeFeaturesVersion;
	if (ioDevice->property(ActiveFeaturesListVersionProperty).toInt() != activeFeaturesVersion)
	{
		sendActiveFeatures(server, messageContext);
		ioDevice->setProperty(ActiveFeaturesListVersionProperty, activeFeaturesVersion);
	}

	const auto userInfoVersion = m_userInfoVersion.loadRelaxed();
	if (m_userInfoStale == false && ioDevice->property(UserInfoVersionProperty).toInt() != userInfoVersion)
	{
		sendUserInformation(server, messageContext);
		ioDevice->setProperty(UserInfoVersionProperty, userInfoVersion);
	}

	const auto sessionInfoVersion = m_sessionInfoVersion.loadRelaxed();
	if (m_sessionInfoStale == false && ioDevice->property(SessionInfoVersionProperty).toInt() != sessionInfoVersion)
	{
		sendSessionInfo(server, messageContext);
		ioDevice->setProperty(SessionInfoVersionProperty, sessionInfoVersion);
	}

	const auto screenInfoListVersion = m_screenInfoListVersion;
	if (ioDevice->property(ScreenInfoListVersionProperty).toInt() != screenInfoListVersion)
	{
		sendScreenInfoList(server, messageContext);
		ioDevice->setProperty(ScreenInfoListVersionProperty, screenInfoListVersion);
	}
}



bool MonitoringMode::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	if (message.featureUid() != m_identifyUserFeature.uid())
	{
		return false;
	}

	const auto contextId = message.argument(Argument::UserIdentificationContextId);
	const auto identity = queryUserIdentity();

	return worker.sendFeatureMessageReply(FeatureMessage(m_identifyUserFeature.uid(), QueryCommand)
											  .addArgument(Argument::UserIdentificationContextId, contextId)
											  .addArgument(Argument::UserIdentity, identity));
}



void MonitoringMode::ping(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_monitoringModeFeature.uid(), PingCommand), computerControlInterfaces);
}



void MonitoringMode::setMinimumFramebufferUpdateInterval(const ComputerControlInterfaceList& computerControlInterfaces,
														 int interval)
{
	sendFeatureMessage(FeatureMessage(m_monitoringModeFeature.uid(), SetMinimumFramebufferUpdateIntervalCommand)
						   .addArgument(Argument::MinimumFramebufferUpdateInterval, interval),
					   computerControlInterfaces);
}



void MonitoringMode::queryApplicationVersion(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_queryApplicationVersionFeature.uid(), QueryCommand), computerControlInterfaces);
}



void MonitoringMode::queryActiveFeatures(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_queryActiveFeatures.uid(), QueryCommand), computerControlInterfaces);
}



void MonitoringMode::queryUserInfo(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_userInfoFeature.uid(), QueryCommand), computerControlInterfaces);
}



void MonitoringMode::querySessionInfo(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_sessionInfoFeature.uid(), QueryCommand), computerControlInterfaces);
}



void MonitoringMode::queryScreens(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_queryScreensFeature.uid(), QueryCommand), computerControlInterfaces);
}



void MonitoringMode::identifyUser(const ComputerControlInterfaceList& computerControlInterfaces)
{
	sendFeatureMessage(FeatureMessage(m_identifyUserFeature.uid(), QueryCommand), computerControlInterfaces);
}



bool MonitoringMode::sendActiveFeatures(TalvoServerInterface& server, const MessageContext& messageContext)
{
	return server.sendFeatureMessageReply(messageContext,
										  FeatureMessage(m_queryActiveFeatures.uid(), QueryCommand)
											  .addArgument(Argument::ActiveFeaturesList, m_activeFeatures));
}



bool MonitoringMode::sendUserInformation(TalvoServerInterface& server, const MessageContext& messageContext)
{
	FeatureMessage message(m_userInfoFeature.uid(), QueryCommand);

	m_userDataLock.lockForRead();
	if (m_userLoginName.isEmpty())
	{
		m_userDataLock.unlock();
		updateUserInfo();
		message.addArgument(Argument::UserLoginName, QString());
		message.addArgument(Argument::UserFullName, QString());
	}
	else
	{
		message.addArgument(Argument::UserLoginName, m_userLoginName);
		message.addArgument(Argument::UserFullName, m_userFullName);
		m_userDataLock.unlock();
	}

	return server.sendFeatureMessageReply(messageContext, message);
}



bool MonitoringMode::sendSessionInfo(TalvoServerInterface& server, const MessageContext& messageContext)
{
	FeatureMessage message(m_sessionInfoFeature.uid(), QueryCommand);

	m_sessionInfoLock.lockForRead();
	message.addArgument(Argument::SessionId, m_sessionInfo.id);
	message.addArgument(Argument::SessionUptime, m_sessionInfo.uptime);
	message.addArgument(Argument::SessionClientAddress, m_sessionInfo.clientAddress);
	message.addArgument(Argument::SessionClientName, m_sessionInfo.clientName);
	message.addArgument(Argument::SessionHostName, m_sessionInfo.hostName);
	message.addArgument(Argument::SessionMetaData, m_sessionInfo.metaData);
	m_sessionInfoLock.unlock();

	return server.sendFeatureMessageReply(messageContext, message);
}



bool MonitoringMode::sendScreenInfoList(TalvoServerInterface& server, const MessageContext& messageContext)
{
	return server.sendFeatureMessageReply(messageContext,
										  FeatureMessage(m_queryScreensFeature.uid(), QueryCommand)
											  .addArgument(Argument::ScreenInfoList, m_screenInfoList));
}



void MonitoringMode::updateActiveFeatures()
{
	auto* server = TalvoCore::instance() ? TalvoCore::instance()->findChild<TalvoServerInterface*>() : nullptr;
	if (server == nullptr)
	{
		return;
	}

	const auto activeFeatureUids = TalvoCore::featureManager().activeFeatures(*server);

	QStringList activeFeatures;
	activeFeatures.reserve(activeFeatureUids.size());
	for (const auto& activeFeatureUid : activeFeatureUids)
	{
		activeFeatures.append(activeFeatureUid.toString());
	}

	if (activeFeatures != m_activeFeatures)
	{
		m_activeFeatures = activeFeatures;
		++m_activeFeaturesVersion;
	}
}



void MonitoringMode::updateUserInfo()
{
	if (m_userInfoJob.isRunning())
	{
		return;
	}

	m_userInfoJob.setFuture(QtConcurrent::run([]() {
		UserInfo userInfo;
		auto& platform = TalvoCore::platform();
		if (platform.sessions().ownSessionHasUser())
		{
			userInfo.hasUser = true;
			userInfo.loginName = platform.users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
			userInfo.fullName = platform.users().loggedOnUser(PlatformUserFunctions::UserProperty::FullName);
		}
		return userInfo;
	}));
}



void MonitoringMode::updateSessionInfo()
{
	if (m_sessionInfoJob.isRunning())
	{
		return;
	}

	m_sessionInfoJob.setFuture(QtConcurrent::run([metaDataContent = m_sessionMetaDataContent,
										  environmentVariable = m_sessionMetaDataEnvironmentVariable,
										  registryKey = m_sessionMetaDataRegistryKey]() {
		auto& sessions = TalvoCore::platform().sessions();

		PlatformSessionFunctions::SessionInfo sessionInfo;
		switch (metaDataContent)
		{
		case PlatformSessionFunctions::SessionMetaDataContent::EnvironmentVariable:
			sessionInfo.metaData = sessions.ownSessionEnvironment().value(environmentVariable);
			break;
		case PlatformSessionFunctions::SessionMetaDataContent::RegistryKey:
			sessionInfo.metaData = sessions.querySettingsValueInCurrentSession(registryKey).toString();
			break;
		case PlatformSessionFunctions::SessionMetaDataContent::None:
			break;
		}

		sessionInfo.id = TalvoCore::sessionId();
		sessionInfo.uptime = sessions.ownSessionUptime();
		sessionInfo.clientAddress = sessions.ownSessionClientAddress();
		sessionInfo.clientName = sessions.ownSessionClientName();
		sessionInfo.hostName = sessions.ownSessionHostName();

		return sessionInfo;
	}));
}



void MonitoringMode::updateScreenInfoList()
{
	if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
	{
		return;
	}

	QVariantList screenInfoList;
	int index = 1;
	const auto screens = QGuiApplication::screens();
	for (auto* screen : screens)
	{
		screenInfoList.append(QVariantMap{
			{ScreenNameKey, TalvoCore::screenName(*screen, index)},
			{ScreenGeometryKey, screen->geometry()}
		});
		connect(screen, &QScreen::geometryChanged, this, &MonitoringMode::updateScreenInfoList, Qt::UniqueConnection);
		++index;
	}

	if (screenInfoList != m_screenInfoList)
	{
		m_screenInfoList = screenInfoList;
		++m_screenInfoListVersion;
	}
}



QString MonitoringMode::queryUserIdentity()
{
	QGuiApplication::setQuitOnLastWindowClosed(false);

	QInputDialog dialog;
	dialog.setWindowTitle(tr("Identification request"));
	dialog.setLabelText(tr("Please enter your name:"));
	dialog.setInputMode(QInputDialog::TextInput);
	dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowCloseButtonHint);
	dialog.setStyleSheet(QStringLiteral("button-layout:%1").arg(0));

	if (auto* lineEdit = dialog.findChild<QLineEdit*>())
	{
		lineEdit->setPlaceholderText(tr("First name + last name"));
	}

	TalvoCore::platform().core().bringWindowToFront(&dialog, true);
	dialog.exec();

	return dialog.textValue();
}



void MonitoringMode::sendFeatureMessage(const FeatureMessage& message,
										const ComputerControlInterfaceList& computerControlInterfaces)
{
	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		if (computerControlInterface)
		{
			computerControlInterface->sendFeatureMessage(message);
		}
	}
}



void MonitoringMode::applyUserInfo(const UserInfo& userInfo)
{
	if (userInfo.hasUser)
	{
		QWriteLocker locker(&m_userDataLock);
		if (userInfo.loginName != m_userLoginName || userInfo.fullName != m_userFullName)
		{
			m_userLoginName = userInfo.loginName;
			m_userFullName = userInfo.fullName;
			m_userInfoVersion.ref();
		}
	}

	// nobody logged on yet: asked again while consoles watch, else when the next one comes
	QReadLocker locker(&m_userDataLock);
	if (m_userLoginName.isEmpty() && m_userFullName.isEmpty() && isWatched())
	{
		QTimer::singleShot(UserInfoRetryInterval, this, &MonitoringMode::updateUserInfo);
	}
}



void MonitoringMode::noteConsole()
{
	if (TalvoCore::component() != TalvoCore::Component::Server)
	{
		return;
	}

	m_lastConsoleTime.restart();
	if (m_activeFeaturesUpdateTimer.isActive())
	{
		return;
	}

	// what changed while nobody watched; the look-ups of the platform answer a moment later, and their
	// old values wait for them
	updateActiveFeatures();
	updateUserInfo();
	updateSessionInfo();
	m_userInfoStale = m_userInfoJob.isRunning();
	m_sessionInfoStale = m_sessionInfoJob.isRunning();

	m_activeFeaturesUpdateTimer.start();
	m_sessionInfoUpdateTimer.start();
}



bool MonitoringMode::isWatched() const
{
	return m_lastConsoleTime.isValid() && m_lastConsoleTime.elapsed() < ConsoleAbsenceTime;
}



void MonitoringMode::stopUpdates()
{
	m_activeFeaturesUpdateTimer.stop();
	m_sessionInfoUpdateTimer.stop();
}



void MonitoringMode::applySessionInfo(const PlatformSessionFunctions::SessionInfo& sessionInfo)
{
	QWriteLocker locker(&m_sessionInfoLock);
	if (sessionInfo != m_sessionInfo)
	{
		m_sessionInfo = sessionInfo;
		m_sessionInfoVersion.ref();
	}
}



void MonitoringMode::removeGoneIdentificationContexts()
{
	m_userIdentificationContexts.removeIf([](const auto& entry) { return entry.value().ioDevice() == nullptr; });
}
