// The built-in monitoring mode: the state queries of consoles, and the state pushed to them.
#pragma once

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QTimer>

#include "FeatureProviderInterface.h"
#include "MessageContext.h"
#include "PlatformSessionFunctions.h"
#include "PluginInterface.h"
#include "RemoteSettingTypes.h"

class TALVO_CORE_EXPORT MonitoringMode : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	enum class Argument {
		UserLoginName,
		UserFullName,
		SessionId,
		ScreenInfoList,
		MinimumFramebufferUpdateInterval,
		ApplicationVersion,
		SessionUptime,
		SessionHostName,
		SessionClientAddress,
		SessionClientName,
		SessionMetaData,
		UserIdentity,
		UserIdentificationContextId,
		// only in messages of the active features query, so it may share its number
		ActiveFeaturesList = 0
	};
	Q_ENUM(Argument)

	using GuestUserIdentityExtensionType = RemoteSettingTypes::GuestUserIdentityExtensionType;

	static constexpr int ActiveFeaturesUpdateInterval = 250;
	static constexpr int SessionInfoUpdateInterval = 1000;
	static constexpr int UserInfoRetryInterval = 1000;
	// A connected console synchronises every 500 ms: after this long without one, none is connected, and
	// the state is no longer looked at until the next one comes.
	static constexpr int ConsoleAbsenceTime = 2000;

	explicit MonitoringMode(QObject* parent = nullptr);
	~MonitoringMode() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("1a6a59b1-c7a1-43cc-bcab-c136a4d91be8"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 2);
	}

	QString name() const override
	{
		return QStringLiteral("MonitoringMode");
	}

	QString description() const override
	{
		return tr("Builtin monitoring mode");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override;
	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override;
	bool handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) override;
	void sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext) override;
	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	const Feature& monitoringModeFeature() const
	{
		return m_monitoringModeFeature;
	}

	const Feature& queryApplicationVersionFeature() const
	{
		return m_queryApplicationVersionFeature;
	}

	const Feature& queryActiveFeaturesFeature() const
	{
		return m_queryActiveFeatures;
	}

	const Feature& userInfoFeature() const
	{
		return m_userInfoFeature;
	}

	const Feature& sessionInfoFeature() const
	{
		return m_sessionInfoFeature;
	}

	const Feature& queryScreensFeature() const
	{
		return m_queryScreensFeature;
	}

	const Feature& identifyUserFeature() const
	{
		return m_identifyUserFeature;
	}

	// console side: requests to the servers of the given computers
	void ping(const ComputerControlInterfaceList& computerControlInterfaces);
	void setMinimumFramebufferUpdateInterval(const ComputerControlInterfaceList& computerControlInterfaces,
											 int interval);
	void queryApplicationVersion(const ComputerControlInterfaceList& computerControlInterfaces);
	void queryActiveFeatures(const ComputerControlInterfaceList& computerControlInterfaces);
	void queryUserInfo(const ComputerControlInterfaceList& computerControlInterfaces);
	void querySessionInfo(const ComputerControlInterfaceList& computerControlInterfaces);
	void queryScreens(const ComputerControlInterfaceList& computerControlInterfaces);
	void identifyUser(const ComputerControlInterfaceList& computerControlInterfaces);

	// server side: replies to one console
	bool sendActiveFeatures(TalvoServerInterface& server, const MessageContext& messageContext);
	bool sendUserInformation(TalvoServerInterface& server, const MessageContext& messageContext);
	bool sendSessionInfo(TalvoServerInterface& server, const MessageContext& messageContext);
	bool sendScreenInfoList(TalvoServerInterface& server, const MessageContext& messageContext);

	void updateActiveFeatures();
	void updateUserInfo();
	void updateSessionInfo();
	void updateScreenInfoList();

	static QString queryUserIdentity();

private:
	struct UserInfo
	{
		bool hasUser{false};
		QString loginName;
		QString fullName;
	};

	static void sendFeatureMessage(const FeatureMessage& message,
								   const ComputerControlInterfaceList& computerControlInterfaces);

	// A console is there: the state is looked at again at once if nobody watched it, and then as long as
	// consoles stay.
	void noteConsole();
	bool isWatched() const;
	void stopUpdates();

	void applyUserInfo(const UserInfo& userInfo);
	void applySessionInfo(const PlatformSessionFunctions::SessionInfo& sessionInfo);
	void removeGoneIdentificationContexts();

	const Feature m_monitoringModeFeature;
	const Feature m_queryApplicationVersionFeature;
	const Feature m_queryActiveFeatures;
	const Feature m_userInfoFeature;
	const Feature m_sessionInfoFeature;
	const Feature m_queryScreensFeature;
	const Feature m_identifyUserFeature;
	const FeatureList m_features;

	QStringList m_activeFeatures;
	int m_activeFeaturesVersion{0};
	QTimer m_activeFeaturesUpdateTimer;

	QReadWriteLock m_userDataLock;
	QString m_userLoginName;
	QString m_userFullName;
	QAtomicInt m_userInfoVersion{0};

	QVariantList m_screenInfoList;
	int m_screenInfoListVersion{0};

	const PlatformSessionFunctions::SessionMetaDataContent m_sessionMetaDataContent;
	const QString m_sessionMetaDataEnvironmentVariable;
	const QString m_sessionMetaDataRegistryKey;

	QReadWriteLock m_sessionInfoLock;
	PlatformSessionFunctions::SessionInfo m_sessionInfo;
	QAtomicInt m_sessionInfoVersion{0};
	QTimer m_sessionInfoUpdateTimer;

	QMap<QUuid, MessageContext> m_userIdentificationContexts;

	QElapsedTimer m_lastConsoleTime;
	// looked at afresh after nobody watched: until the look-up has answered, the old value is not sent
	bool m_userInfoStale{false};
	bool m_sessionInfoStale{false};

	const GuestUserIdentityExtensionType m_guestUserIdentityExtensionType;
	const QString m_guestUserIdentityExtensionValue;

	// the platform queries run on the thread pool; the results are applied on our thread
	// watchers rather than QFuture::then(this, ...): Qt 6.4 runs such a continuation on the pool
	// thread and calls into the context object even after it is gone
	QFutureWatcher<UserInfo> m_userInfoJob;
	QFutureWatcher<PlatformSessionFunctions::SessionInfo> m_sessionInfoJob;

};
