// The session of the calling process on Linux, as logind and the process environment describe it.
#pragma once

#include <QElapsedTimer>
#include <QMutex>

#include "PlatformSessionFunctions.h"

class LinuxSessionFunctions : public PlatformSessionFunctions
{
public:
	using SessionProperties = QMap<QString, QString>;

	static constexpr int LoginctlTimeout = 5000;
	// A failed logind query is repeated only after this long, so callers asking every second stay cheap.
	static constexpr int FailedQueryRetryInterval = 30000;
	static constexpr int MaxSessionCount = 1024;
	static constexpr int MaxSessionIdLength = 64;

	int ownSessionId() override;
	int ownSessionUptime() override;
	QString ownSessionClientAddress() override;
	QString ownSessionClientName() override;
	QString ownSessionHostName() override;
	QString ownSessionType() override;
	bool ownSessionHasUser() override;
	EnvironmentVariables ownSessionEnvironment() override;
	QVariant querySettingsValueInCurrentSession(const QString& key) const override;

	// logind's properties of this process's session (XDG_SESSION_ID, else the session the process
	// belongs to); empty when logind cannot tell. They are fixed for the session's life, so they are kept.
	// While one thread asks logind, the others get the properties known before, without waiting.
	static SessionProperties ownSessionProperties();
	static bool anyUserSessionInLogind();

	static SessionProperties parseProperties(const QByteArray& output);
	static QString sessionType(const QString& type, bool remote);

	// logind session ids are short alphanumeric texts; anything else never reaches loginctl
	static bool isValidSessionId(const QString& sessionId);

private:
	static QByteArray runLoginctl(const QStringList& arguments);
	static bool isRemoteSession(const SessionProperties& properties);
	static QString sshClientAddress();
	static int sessionLeaderAge();

	static QMutex s_propertiesMutex;
	static QString s_propertiesSession;
	static SessionProperties s_properties;
	static QElapsedTimer s_lastFailedQuery;
	static bool s_queryRunning;

};
