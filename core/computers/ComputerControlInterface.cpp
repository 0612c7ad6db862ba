#include <QImage>
#include <QMutexLocker>

#include <atomic>

#include "AuthenticationProxy.h"
#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "HostAddress.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "VncConnection.h"


namespace {

std::atomic<ComputerControlInterface::Features*> coreFeatures{nullptr};

}



void ComputerControlInterface::setFeatures(Features* features)
{
	coreFeatures = features;
}



ComputerControlInterface::ComputerControlInterface(const Computer& computer, int port, QObject* parent) :
	QObject(parent),
	m_computer(computer),
	m_port(port),
	m_pingTimer(this),
	m_connectionWatchdogTimer(this),
	m_serverVersionQueryTimer(this),
	m_statePollingTimer(this)
{
	if (TalvoCore::instance() != nullptr)
	{
		m_nameSource = TalvoCore::config().computerNameSource();
	}

	m_pingTimer.setSingleShot(true);
	m_pingTimer.setInterval(PingInterval);
	connect(&m_pingTimer, &QTimer::timeout, this, &ComputerControlInterface::ping);

	m_connectionWatchdogTimer.setSingleShot(true);
	m_connectionWatchdogTimer.setInterval(ConnectionWatchdogTimeout);
	connect(&m_connectionWatchdogTimer, &QTimer::timeout, this, &ComputerControlInterface::restartConnection);

	m_serverVersionQueryTimer.setSingleShot(true);
	m_serverVersionQueryTimer.setInterval(ServerVersionQueryTimeout);
	connect(&m_serverVersionQueryTimer, &QTimer::timeout, this, [this]() {
		setServerVersion(TalvoCore::ApplicationVersion::Unknown);
	});

	m_statePollingTimer.setSingleShot(false);
	connect(&m_statePollingTimer, &QTimer::timeout, this, &ComputerControlInterface::pollState);
}



ComputerControlInterface::~ComputerControlInterface()
{
	stop();
}



void ComputerControlInterface::start(QSize scaledFramebufferSize, UpdateMode updateMode,
									 AuthenticationProxy* authenticationProxy)
{
	stop();

	m_scaledFramebufferSize = scaledFramebufferSize;

	const auto& hostAddress = m_computer.hostAddress();
	if (hostAddress.isEmpty())
	{
		qWarning() << "computer host address is empty!";
		// nobody else would ever free it
		delete authenticationProxy;
		return;
	}
	// a connection to a text no parser reads would retry for ever against no host
	if (HostAddress::parseHost(hostAddress).isEmpty())
	{
		qWarning() << "invalid computer host address" << hostAddress;
		delete authenticationProxy;
		return;
	}

	m_connection = new TalvoConnection;
	m_connection->setAuthenticationProxy(authenticationProxy);

	auto* vncConnection = m_connection->vncConnection();
	vncConnection->setHost(hostAddress);
	if (m_port > 0)
	{
		vncConnection->setPort(m_port);
	}
	vncConnection->setScaledSize(m_scaledFramebufferSize);

	connect(vncConnection, &VncConnection::framebufferUpdateComplete, this, &ComputerControlInterface::resetWatchdog);
	connect(vncConnection, &VncConnection::framebufferUpdateComplete, this, &ComputerControlInterface::framebufferUpdated);
	connect(vncConnection, &VncConnection::framebufferSizeChanged, this, &ComputerControlInterface::framebufferSizeChanged);
	connect(vncConnection, &VncConnection::stateChanged, this, &ComputerControlInterface::handleConnectionStateChange);

	connect(m_connection, &TalvoConnection::featureMessageReceived, this, &ComputerControlInterface::handleFeatureMessage);
	connect(m_connection, &TalvoConnection::featureMessageReceived, this, &ComputerControlInterface::resetWatchdog);

	setUpdateMode(updateMode);

	vncConnection->start(QThread::InheritPriority);
}



void ComputerControlInterface::stop()
{
	if (m_connection != nullptr)
	{
		// signals of the old connection must not reach this object any more
		if (m_connection->vncConnection() != nullptr)
		{
			m_connection->vncConnection()->disconnect(this);
		}
		m_connection->disconnect(this);
		m_connection->stopAndDeleteLater();
		m_connection = nullptr;
	}

	m_pingTimer.stop();
	m_connectionWatchdogTimer.stop();

	m_state = State::Disconnected;
}



void ComputerControlInterface::setUpdateMode(UpdateMode updateMode)
{
	m_updateMode = updateMode;

	setMinimumFramebufferUpdateInterval();
	setQuality();

	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		auto* vncConnection = m_connection->vncConnection();
		vncConnection->setControlFlag(VncConnection::ControlFlag::NoHostPing,
									  updateMode == UpdateMode::OnRequest || updateMode == UpdateMode::ThumbnailsNoPing);
		vncConnection->setControlFlag(VncConnection::ControlFlag::CopyPresentedImage, updateMode == UpdateMode::Realtime);
	}
}



void ComputerControlInterface::setScaledFramebufferSize(QSize size)
{
	m_scaledFramebufferSize = size;

	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		m_connection->vncConnection()->setScaledSize(size);
	}
}



bool ComputerControlInterface::hasValidFramebuffer() const
{
	return m_connection != nullptr && m_connection->vncConnection() != nullptr &&
		   m_connection->vncConnection()->hasValidFramebuffer();
}



QImage ComputerControlInterface::framebuffer() const
{
	if (isConnectionEstablished())
	{
		return m_connection->vncConnection()->image();
	}

	return {};
}



QImage ComputerControlInterface::scaledFramebuffer() const
{
	if (isConnectionEstablished())
	{
		return m_connection->vncConnection()->scaledFramebuffer();
	}

	return {};
}



QSize ComputerControlInterface::screenSize() const
{
	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		return m_connection->vncConnection()->image().size();
	}

	return {-1, -1};
}



ComputerControlInterface::Pointer ComputerControlInterface::weakPointer()
{
	return Pointer(this, [](ComputerControlInterface*) {});
}



void ComputerControlInterface::sendFeatureMessage(const FeatureMessage& message)
{
	if (isConnectionEstablished())
	{
		m_connection->sendFeatureMessage(message);
	}
}



bool ComputerControlInterface::isMessageQueueEmpty() const
{
	if (isConnectionEstablished())
	{
		return m_connection->vncConnection()->isEventQueueEmpty();
	}

	return true;
}



QString ComputerControlInterface::computerName() const
{
	const auto nameOrHostAddress = [this](const QString& preferred) {
		if (preferred.isEmpty() == false)
		{
			return preferred;
		}
		return m_computer.name().isEmpty() ? m_computer.hostAddress() : m_computer.name();
	};

	switch (m_nameSource)
	{
	case Computer::NameSource::HostAddress:
		if (m_computer.hostAddress().isEmpty() == false)
		{
			return m_computer.hostAddress();
		}
		return nameOrHostAddress({});
	case Computer::NameSource::SessionClientAddress: return nameOrHostAddress(m_sessionInfo.clientAddress);
	case Computer::NameSource::SessionClientName: return nameOrHostAddress(m_sessionInfo.clientName);
	case Computer::NameSource::SessionHostName: return nameOrHostAddress(m_sessionInfo.hostName);
	case Computer::NameSource::SessionMetaData: return nameOrHostAddress(m_sessionInfo.metaData);
	case Computer::NameSource::UserFullName: return nameOrHostAddress(m_userFullName);
	case Computer::NameSource::UserLoginName: return nameOrHostAddress(m_userLoginName);
	default:
		break;
	}

	return nameOrHostAddress({});
}



void ComputerControlInterface::setUserInformation(const QString& userLoginName, const QString& userFullName)
{
	if (userLoginName == m_userLoginName && userFullName == m_userFullName)
	{
		return;
	}

	m_userLoginName = userLoginName;
	m_userFullName = userFullName;
	Q_EMIT userChanged();
}



void ComputerControlInterface::setSessionInfo(const PlatformSessionFunctions::SessionInfo& sessionInfo)
{
	if (sessionInfo == m_sessionInfo)
	{
		return;
	}

	m_sessionInfo = sessionInfo;
	Q_EMIT sessionInfoChanged();
}



void ComputerControlInterface::setScreens(const ScreenList& screens)
{
	if (screens == m_screens)
	{
		return;
	}

	m_screens = screens;
	Q_EMIT screensChanged();
}



void ComputerControlInterface::setActiveFeatures(const FeatureUidList& activeFeatures)
{
	if (activeFeatures == m_activeFeatures)
	{
		return;
	}

	m_activeFeatures = activeFeatures;
	Q_EMIT activeFeaturesChanged();
}



void ComputerControlInterface::setServerVersion(TalvoCore::ApplicationVersion version)
{
	m_serverVersionQueryTimer.stop();
	m_serverVersion = version;

	if (TalvoCore::instance() == nullptr)
	{
		return;
	}

	const auto statePollingInterval = TalvoCore::config().computerStatePollingInterval();

	setQuality();

	auto* vncConnection = m_connection != nullptr ? m_connection->vncConnection() : nullptr;

	if (version >= TalvoCore::ApplicationVersion::Version_4_7)
	{
		if (statePollingInterval <= 0)
		{
			m_statePollingTimer.stop();
			updateSessionInfo();
			updateScreens();
			setMinimumFramebufferUpdateInterval();
		}
		else
		{
			if (vncConnection != nullptr)
			{
				vncConnection->setControlFlag(VncConnection::ControlFlag::ManualUpdatePacing, true);
			}
			m_statePollingTimer.start(statePollingInterval);
		}
	}
	else
	{
		if (vncConnection != nullptr)
		{
			vncConnection->setControlFlag(VncConnection::ControlFlag::ManualUpdatePacing, true);
		}
		m_statePollingTimer.start(statePollingInterval > 0 ? statePollingInterval
														   : TalvoCore::config().computerMonitoringUpdateInterval());
	}
}



void ComputerControlInterface::setAccessControlFailed(const QString& details)
{
	lock();
	m_accessControlDetails = details;
	m_state = State::AccessControlFailed;
	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		m_connection->vncConnection()->stop();
	}
	unlock();

	Q_EMIT accessControlDetailsChanged();
	Q_EMIT stateChanged();
}



QVariant ComputerControlInterface::queryProperty(QUuid propertyId)
{
	QMutexLocker<Lockable> locker(this);
	return m_properties.value(propertyId);
}



void ComputerControlInterface::setProperty(QUuid propertyId, const QVariant& value)
{
	if (propertyId.isNull())
	{
		return;
	}

	lock();
	m_properties[propertyId] = value;
	unlock();

	Q_EMIT propertyChanged(propertyId);
}



void ComputerControlInterface::setQuality()
{
	auto quality = VncConnectionConfiguration::Quality::Highest;

	if (m_serverVersion >= TalvoCore::ApplicationVersion::Version_4_8 && TalvoCore::instance() != nullptr)
	{
		switch (m_updateMode)
		{
		case UpdateMode::Background:
		case UpdateMode::OnRequest:
			quality = VncConnectionConfiguration::Quality::Lowest;
			break;
		case UpdateMode::ThumbnailsNoPing:
		case UpdateMode::Thumbnails:
			quality = TalvoCore::config().computerMonitoringImageQuality();
			break;
		case UpdateMode::Realtime:
			quality = TalvoCore::config().remoteScreenImageQuality();
			break;
		}
	}

	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		m_connection->vncConnection()->setQuality(quality);
	}
}



void ComputerControlInterface::setMinimumFramebufferUpdateInterval()
{
	auto* vncConnection = m_connection != nullptr ? m_connection->vncConnection() : nullptr;

	int updateInterval = -1;

	switch (m_updateMode)
	{
	case UpdateMode::Background:
		updateInterval = BackgroundUpdateInterval;
		break;
	case UpdateMode::ThumbnailsNoPing:
	case UpdateMode::Thumbnails:
		if (TalvoCore::instance() != nullptr)
		{
			updateInterval = TalvoCore::config().computerMonitoringUpdateInterval();
		}
		break;
	case UpdateMode::OnRequest:
		if (vncConnection != nullptr)
		{
			vncConnection->setControlFlag(VncConnection::ControlFlag::NoFramebufferUpdates, true);
		}
		break;
	case UpdateMode::Realtime:
		break;
	}

	if (vncConnection != nullptr)
	{
		vncConnection->setFramebufferUpdateInterval(updateInterval);
	}

	auto* features = coreFeatures.load();
	if (m_serverVersion >= TalvoCore::ApplicationVersion::Version_4_7 && features != nullptr)
	{
		features->setMinimumFramebufferUpdateInterval(weakPointer(), updateInterval);
	}
}



void ComputerControlInterface::restartConnection()
{
	if (m_connection != nullptr && m_connection->vncConnection() != nullptr)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug();
		}
		m_connection->vncConnection()->restart();
		m_connectionWatchdogTimer.stop();
	}
}



bool ComputerControlInterface::isConnectionEstablished() const
{
	return m_connection != nullptr && m_connection->vncConnection() != nullptr &&
		   m_connection->vncConnection()->state() == VncConnection::State::Connected &&
		   m_connection->vncConnection()->isRunning();
}



void ComputerControlInterface::ping()
{
	auto* features = coreFeatures.load();
	if (m_serverVersion >= TalvoCore::ApplicationVersion::Version_4_7 && features != nullptr)
	{
		features->ping(weakPointer());
	}
}



void ComputerControlInterface::resetWatchdog()
{
	if (m_state == State::Connected || m_state == State::AccessControlFailed)
	{
		m_pingTimer.start();
		m_connectionWatchdogTimer.start();
	}
}



void ComputerControlInterface::handleConnectionStateChange()
{
	const auto previousState = m_state;

	updateState();
	setMinimumFramebufferUpdateInterval();
	updateServerVersion();
	updateUser();
	updateSessionInfo();
	updateActiveFeatures();
	updateScreens();

	// a queued notice may arrive after the connection moved on; report only real changes
	if (m_state != previousState)
	{
		Q_EMIT stateChanged();
	}
}



void ComputerControlInterface::updateState()
{
	QMutexLocker<Lockable> locker(this);

	if (m_connection == nullptr || m_connection->vncConnection() == nullptr)
	{
		m_state = State::Disconnected;
		return;
	}

	const auto connectionState = State(m_connection->vncConnection()->state());
	if (m_state == State::AccessControlFailed && connectionState == State::Disconnected)
	{
		return;
	}

	m_state = connectionState;
}



void ComputerControlInterface::updateServerVersion()
{
	QMutexLocker<Lockable> locker(this);

	auto* features = coreFeatures.load();
	if (m_connection != nullptr && features != nullptr)
	{
		features->queryApplicationVersion(weakPointer());
		m_serverVersionQueryTimer.start();
	}
}



void ComputerControlInterface::updateUser()
{
	QMutexLocker<Lockable> locker(this);

	if (m_connection == nullptr || m_state != State::Connected)
	{
		setUserInformation({}, {});
	}
	else if (auto* features = coreFeatures.load(); m_userLoginName.isEmpty() && features != nullptr)
	{
		features->queryUserInfo(weakPointer());
	}
}



void ComputerControlInterface::updateSessionInfo()
{
	QMutexLocker<Lockable> locker(this);

	auto* features = coreFeatures.load();
	if (m_connection != nullptr && m_state == State::Connected &&
		m_serverVersion >= TalvoCore::ApplicationVersion::Version_4_8 && features != nullptr)
	{
		features->querySessionInfo(weakPointer());
	}
	else
	{
		setSessionInfo({});
	}
}



void ComputerControlInterface::updateActiveFeatures()
{
	QMutexLocker<Lockable> locker(this);

	auto* features = coreFeatures.load();
	if (m_connection != nullptr && m_state == State::Connected && features != nullptr)
	{
		features->queryActiveFeatures(weakPointer());
	}
	else
	{
		setActiveFeatures({});
	}
}



void ComputerControlInterface::updateScreens()
{
	QMutexLocker<Lockable> locker(this);

	auto* features = coreFeatures.load();
	if (m_connection != nullptr && m_state == State::Connected &&
		m_serverVersion >= TalvoCore::ApplicationVersion::Version_4_7 && features != nullptr)
	{
		features->queryScreens(weakPointer());
	}
	else
	{
		setScreens({});
	}
}



void ComputerControlInterface::pollState()
{
	updateUser();
	updateSessionInfo();
	updateActiveFeatures();
}



void ComputerControlInterface::handleFeatureMessage(const FeatureMessage& message)
{
	QMutexLocker<Lockable> locker(this);

	if (auto* features = coreFeatures.load(); features != nullptr)
	{
		features->handleFeatureMessage(weakPointer(), message);
	}
}



QDebug operator<<(QDebug stream, ComputerControlInterface::Pointer computerControlInterface)
{
	if (computerControlInterface)
	{
		QDebugStateSaver saver(stream);
		stream.nospace().noquote() << computerControlInterface->computer().hostAddress();
	}

	return stream;
}
