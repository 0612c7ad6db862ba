#include <QDeadlineTimer>
#include <QMutexLocker>

#include "AuthenticationProxy.h"


AuthenticationCredentials AuthenticationProxy::credentials() const
{
	QMutexLocker locker(&m_mutex);
	return m_credentials;
}



void AuthenticationProxy::setCredentials(const AuthenticationCredentials& credentials)
{
	QMutexLocker locker(&m_mutex);
	m_credentials = credentials;
	m_waitCondition.wakeAll();
}



RfbTalvoAuth::Types AuthenticationProxy::authTypes() const
{
	QMutexLocker locker(&m_mutex);
	return m_authTypes;
}



void AuthenticationProxy::setAuthTypes(const RfbTalvoAuth::Types& authTypes)
{
	QMutexLocker locker(&m_mutex);
	m_authTypes = authTypes;
	m_waitCondition.wakeAll();
}



bool AuthenticationProxy::hasFailed() const
{
	QMutexLocker locker(&m_mutex);
	return m_failed;
}



void AuthenticationProxy::setFailed()
{
	QMutexLocker locker(&m_mutex);
	m_failed = true;
	m_waitCondition.wakeAll();
}



void AuthenticationProxy::abort()
{
	QMutexLocker locker(&m_mutex);
	m_aborted = true;
	m_waitCondition.wakeAll();
}



bool AuthenticationProxy::isAborted() const
{
	QMutexLocker locker(&m_mutex);
	return m_aborted;
}



bool AuthenticationProxy::waitForAuthTypes(int timeout)
{
	bool failed = false;
	const auto done = waitFor([this, &failed]() {
		failed = m_failed;
		return m_failed || m_authTypes.isEmpty() == false;
	}, timeout);

	return done && failed == false;
}



bool AuthenticationProxy::waitFor(const std::function<bool()>& condition, int timeout)
{
	const QDeadlineTimer deadline(qBound(0, timeout, DefaultWaitTimeout));

	QMutexLocker locker(&m_mutex);
	while (m_aborted == false && condition() == false)
	{
		if (m_waitCondition.wait(&m_mutex, deadline) == false)
		{
			return m_aborted == false && condition();
		}
	}

	return m_aborted == false;
}



void AuthenticationProxy::wakeAll()
{
	QMutexLocker locker(&m_mutex);
	m_waitCondition.wakeAll();
}
