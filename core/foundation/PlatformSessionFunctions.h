// Operating-system information about the calling process's session.
#pragma once

#include <QMap>
#include <QObject>
#include <QVariant>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT PlatformSessionFunctions
{
	Q_GADGET
public:
	enum class SessionMetaDataContent {
		None,
		EnvironmentVariable,
		RegistryKey
	};
	Q_ENUM(SessionMetaDataContent)

	struct SessionInfo
	{
		int id{-1};
		int uptime{0};
		QString clientAddress;
		QString clientName;
		QString hostName;
		QString metaData;

		bool operator==(const SessionInfo& other) const
		{
			return id == other.id && uptime == other.uptime && clientAddress == other.clientAddress &&
				   clientName == other.clientName && hostName == other.hostName && metaData == other.metaData;
		}

		bool operator!=(const SessionInfo& other) const
		{
			return (*this == other) == false;
		}
	};

	using EnvironmentVariables = QMap<QString, QString>;

	virtual ~PlatformSessionFunctions() = default;

	virtual int ownSessionId() = 0;
	virtual int ownSessionUptime() = 0;
	virtual QString ownSessionClientAddress() = 0;
	virtual QString ownSessionClientName() = 0;
	virtual QString ownSessionHostName() = 0;
	virtual QString ownSessionType() = 0;
	virtual bool ownSessionHasUser() = 0;
	virtual EnvironmentVariables ownSessionEnvironment() = 0;
	virtual QVariant querySettingsValueInCurrentSession(const QString& key) const = 0;

};
