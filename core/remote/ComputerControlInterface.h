// The console's handle on one managed computer: its state and what the computer reported.
#pragma once

#include <QObject>
#include <QRect>
#include <QSharedPointer>

#include "Feature.h"
#include "PlatformSessionFunctions.h"
#include "TalvoCore.h"

class FeatureMessage;

class TALVO_CORE_EXPORT ComputerControlInterface : public QObject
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

	explicit ComputerControlInterface(QObject* parent = nullptr);

	State state() const
	{
		return m_state;
	}

	UpdateMode updateMode() const
	{
		return m_updateMode;
	}

	// A pointer that does not own this object, for code that expects a Pointer.
	Pointer weakPointer();

	// Messages reach the computer only over an established connection; anything else is dropped.
	void sendFeatureMessage(const FeatureMessage& message);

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
	UpdateMode m_updateMode{UpdateMode::Background};
	State m_state{State::Disconnected};
	QString m_userLoginName;
	QString m_userFullName;
	PlatformSessionFunctions::SessionInfo m_sessionInfo;
	ScreenList m_screens;
	FeatureUidList m_activeFeatures;
	Feature::Uid m_designatedModeFeature;
	TalvoCore::ApplicationVersion m_serverVersion{TalvoCore::ApplicationVersion::Unknown};
	QString m_accessControlDetails;

};

using ComputerControlInterfaceList = QList<ComputerControlInterface::Pointer>;
