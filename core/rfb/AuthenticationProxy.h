// Supplies a connection's credentials and chooses its authentication type on behalf of a remote caller.
#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>

#include "AuthenticationCredentials.h"
#include "RfbTalvoAuth.h"

class TALVO_CORE_EXPORT AuthenticationProxy
{
public:
	// No wait on a proxy lasts longer: a caller that never answers must not hold a connection thread.
	static constexpr int DefaultWaitTimeout = 30000;

	AuthenticationProxy() = default;
	virtual ~AuthenticationProxy() = default;

	AuthenticationProxy(const AuthenticationProxy&) = delete;
	AuthenticationProxy& operator=(const AuthenticationProxy&) = delete;

	// Runs on the connection thread once the offered types are stored; fills the credentials
	// and returns the type to use, Invalid to give up. Implementations wait with waitFor().
	virtual RfbTalvoAuth::Type initCredentials() = 0;

	AuthenticationCredentials credentials() const;
	void setCredentials(const AuthenticationCredentials& credentials);

	RfbTalvoAuth::Types authTypes() const;
	void setAuthTypes(const RfbTalvoAuth::Types& authTypes);

	bool hasFailed() const;
	void setFailed();

	// The connection stops: every wait on the proxy ends at once and returns false.
	void abort();
	bool isAborted() const;

	// For the proxy's creator: true once the server offered its types, false on failure, abort or time-out.
	bool waitForAuthTypes(int timeout = DefaultWaitTimeout);

protected:
	// Waits, with the mutex held while testing, until the condition holds; false on abort or time-out.
	bool waitFor(const std::function<bool()>& condition, int timeout = DefaultWaitTimeout);

	void wakeAll();

	mutable QMutex m_mutex;
	bool m_failed{false};
	AuthenticationCredentials m_credentials;
	RfbTalvoAuth::Types m_authTypes;
	QWaitCondition m_waitCondition;
	bool m_aborted{false};

};
