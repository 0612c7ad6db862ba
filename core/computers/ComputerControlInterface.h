// The console's handle on one managed computer: its connection, state, user, session, screens and active features.
#pragma once

#include <QObject>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QTimer>
#include <QMap>
#include <QVariant>

#include "Computer.h"
#include "Feature.h"
#include "Lockable.h"
#include "PlatformSessionFunctions.h"
#include "TalvoCore.h"

class AuthenticationProxy;
class FeatureMessage;
class QImage;
class TalvoConnection;

class TALVO_CORE_EXPORT ComputerControlInterface : public QObject, public Lockable
{
	Q_OBJECT
public:
	using Pointer = QSharedPointer<ComputerControlInterface>;

	// The values are those of the connection's own state.
	enum class State {
		None,
		Disconnected,
		Connecting,
		HostOffline,
		HostNameResolutionFailed,
		ServerNotRunning,
		AuthenticationFailed,
		AccessControlFailed,
		ConnectionFailed,
		Connected
	};
	Q_ENUM(State)

	enum class UpdateMode {
		Background,
		ThumbnailsNoPing,
		Thumbnails,
		Realtime,
		OnRequest
	};
	Q_ENUM(UpdateMode)

	struct ScreenProperties
	{
		int index{0};
		QString name;
		QRect geometry;

		bool operator==(const ScreenProperties& other) const
		{
			return index == other.index && name == other.name && geometry == other.geometry;
		}

		bool operator!=(const ScreenProperties& other) const
		{
			return (*this == other) == false;
		}
	};
	using ScreenList = QList<ScreenProperties>;

	// The console's features as every computer's handle needs them: the monitoring mode asks the
	// computer for its state, the feature manager takes the messages the computer sends. The core
	// sets them while its features exist; without them nothing is asked or taken.
	class Features
	{
	public:
		virtual ~Features() = default;
		virtual void ping(const Pointer& computer) = 0;
		virtual void setMinimumFramebufferUpdateInterval(const Pointer& computer, int interval) = 0;
		virtual void queryApplicationVersion(const Pointer& computer) = 0;
		virtual void queryUserInfo(const Pointer& computer) = 0;
		virtual void querySessionInfo(const Pointer& computer) = 0;
		virtual void queryActiveFeatures(const Pointer& computer) = 0;
		virtual void queryScreens(const Pointer& computer) = 0;
		virtual void handleFeatureMessage(const Pointer& computer, const FeatureMessage& message) = 0;
	};

	static void setFeatures(Features* features);

	static constexpr int PingInterval = 10000;
	static constexpr int ConnectionWatchdogTimeout = 20000;
	static constexpr int ServerVersionQueryTimeout = 5000;
	static constexpr int BackgroundUpdateInterval = 5000;

	// A port above 0 wins over the connection's default port and a port inside the host address.
	explicit ComputerControlInterface(const Computer& computer = Computer(), int port = -1, QObject* parent = nullptr);
	~ComputerControlInterface() override;

	void start(QSize scaledFramebufferSize = {}, UpdateMode updateMode = UpdateMode::Background,
			   AuthenticationProxy* authenticationProxy = nullptr);
	void stop();

	const Computer& computer() const
	{
		return m_computer;
	}

	int port() const
	{
		return m_port;
	}

	State state() const
	{
		return m_state;
	}

	UpdateMode updateMode() const
	{
		return m_updateMode;
	}

	void setUpdateMode(UpdateMode updateMode);

	TalvoConnection* connection() const
	{
		return m_connection;
	}

	QSize scaledFramebufferSize() const
	{
		return m_scaledFramebufferSize;
	}

	void setScaledFramebufferSize(QSize size);

	bool hasValidFramebuffer() const;
	QImage framebuffer() const;
	QImage scaledFramebuffer() const;
	QSize screenSize() const;

	// A pointer that does not own this object, for code that expects a Pointer.
	Pointer weakPointer();

	// Messages reach the computer only over an established connection; anything else is dropped.
	void sendFeatureMessage(const FeatureMessage& message);
	bool isMessageQueueEmpty() const;

	QString computerName() const;

	Computer::NameSource nameSource() const
	{
		return m_nameSource;
	}

	const QString& userLoginName() const
	{
		return m_userLoginName;
	}

	const QString& userFullName() const
	{
		return m_userFullName;
	}

	void setUserInformation(const QString& userLoginName, const QString& userFullName);

	const PlatformSessionFunctions::SessionInfo& sessionInfo() const
	{
		return m_sessionInfo;
	}

	void setSessionInfo(const PlatformSessionFunctions::SessionInfo& sessionInfo);

	const ScreenList& screens() const
	{
		return m_screens;
	}

	void setScreens(const ScreenList& screens);

	const FeatureUidList& activeFeatures() const
	{
		return m_activeFeatures;
	}

	void setActiveFeatures(const FeatureUidList& activeFeatures);

	TalvoCore::ApplicationVersion serverVersion() const
	{
		return m_serverVersion;
	}

	void setServerVersion(TalvoCore::ApplicationVersion version);

	Feature::Uid designatedModeFeature() const
	{
		return m_designatedModeFeature;
	}

	void setDesignatedModeFeature(Feature::Uid featureUid)
	{
		m_designatedModeFeature = featureUid;
	}

	const QString& accessControlDetails() const
	{
		return m_accessControlDetails;
	}

	void setAccessControlFailed(const QString& details);

	QVariant queryProperty(QUuid propertyId);
	void setProperty(QUuid propertyId, const QVariant& value);

public Q_SLOTS:
	void setQuality();
	void setMinimumFramebufferUpdateInterval();
	void restartConnection();

Q_SIGNALS:
	void accessControlDetailsChanged();
	void framebufferSizeChanged();
	void framebufferUpdated();
	void userChanged();
	void sessionInfoChanged();
	void screensChanged();
	void stateChanged();
	void activeFeaturesChanged();
	void propertyChanged(QUuid propertyId);

private:
	bool isConnectionEstablished() const;

	void ping();
	void resetWatchdog();
	void handleConnectionStateChange();
	void updateState();
	void updateServerVersion();
	void updateUser();
	void updateSessionInfo();
	void updateActiveFeatures();
	void updateScreens();
	void pollState();
	void handleFeatureMessage(const FeatureMessage& message);

	Computer m_computer;
	int m_port;
	UpdateMode m_updateMode{UpdateMode::Background};
	Computer::NameSource m_nameSource{Computer::NameSource::Default};
	State m_state{State::Disconnected};
	QString m_userLoginName;
	QString m_userFullName;
	PlatformSessionFunctions::SessionInfo m_sessionInfo;
	ScreenList m_screens;
	FeatureUidList m_activeFeatures;
	Feature::Uid m_designatedModeFeature;
	QSize m_scaledFramebufferSize{-1, -1};
	TalvoConnection* m_connection{nullptr};
	QTimer m_pingTimer;
	QTimer m_connectionWatchdogTimer;
	TalvoCore::ApplicationVersion m_serverVersion{TalvoCore::ApplicationVersion::Unknown};
	QTimer m_serverVersionQueryTimer;
	QString m_accessControlDetails;
	QTimer m_statePollingTimer;
	QMap<QUuid, QVariant> m_properties;

};

TALVO_CORE_EXPORT QDebug operator<<(QDebug stream, ComputerControlInterface::Pointer computerControlInterface);

#include "ComputerControlInterfaceList.h"
