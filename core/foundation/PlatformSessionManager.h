// The session numbers of talvo-service: the console keeps 0, every other session gets the lowest free
// number below Service/MaximumSessionCount, and in multi-session operation the whole assignment is
// served over the local socket "TalvoSessionManager", where the programs of a session look up their own
// number. Also decides the service's supervision mode from the configuration.
#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QVariantMap>

#include "TalvoCore.h"

class TalvoConfiguration;

class TALVO_CORE_EXPORT PlatformSessionManager : public QThread
{
	Q_OBJECT
public:
	// "0 (console)" for the console entry, else the decimal text of the system's session number
	using PlatformSessionId = QString;
	using SessionId = int;

	static constexpr SessionId InvalidSessionId = -1;

	enum class Mode : quint8 {
		Local,
		Active,
		Multi
	};
	Q_ENUM(Mode)

	// Reads the service's keys of the core's configuration and starts the thread; in mode Multi the map
	// is served (or the failure logged) when the constructor returns.
	explicit PlatformSessionManager(QObject* parent = nullptr);
	PlatformSessionManager(const TalvoConfiguration& configuration, QObject* parent);
	~PlatformSessionManager() override;

	Mode mode() const
	{
		return m_mode;
	}

	static Mode modeFromConfiguration(const TalvoConfiguration& configuration);

	// the lowest number that no key holds, the given one included (whose old number is freed); -1 when
	// none is left
	SessionId openSession(const PlatformSessionId& platformSessionId);
	void closeSession(const PlatformSessionId& platformSessionId);

	// The number the service gave to the session, read from the service; 0 in the service itself, -1
	// when the service cannot be asked or knows no such session.
	static SessionId resolveSessionId(const PlatformSessionId& platformSessionId);
	static SessionId resolveSessionId(const PlatformSessionId& platformSessionId, TalvoCore::Component component);

	static QString serverName()
	{
		return QStringLiteral("TalvoSessionManager");
	}

	static QString consolePlatformSessionId()
	{
		return QStringLiteral("0 (console)");
	}

	// the client's bounds
	static constexpr int ConnectTimeout = 5000;
	static constexpr int ReceiveTimeout = 10000;
	static constexpr int ReceiveStepTimeout = 1000;

protected:
	void run() override;

private:
	const Mode m_mode;
	const int m_maximumSessionCount;
	QMutex m_mutex;
	QVariantMap m_sessionMap;
	// released once the thread serves, or knows it cannot
	QSemaphore m_serving;

};
