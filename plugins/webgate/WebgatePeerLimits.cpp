#include <QCryptographicHash>
#include <QMutexLocker>

#include "WebgatePeerLimits.h"

WebgatePeerLimits::WebgatePeerLimits()
{
	m_clock.start();
}



bool WebgatePeerLimits::acquireQuery(const QHostAddress& peer)
{
	const auto key = normalized(peer).toString();

	QMutexLocker locker(&m_mutex);
	auto& count = m_queries[key];
	if (count >= MaximumConcurrentQueries)
	{
		qWarning() << "too many concurrent queries from" << key;
		return false;
	}
	++count;
	return true;
}



void WebgatePeerLimits::releaseQuery(const QHostAddress& peer)
{
	const auto key = normalized(peer).toString();

	QMutexLocker locker(&m_mutex);
	auto it = m_queries.find(key);
	if (it != m_queries.end() && --(*it) <= 0)
	{
		m_queries.erase(it);
	}
}



qint64 WebgatePeerLimits::authenticationBlockTime(const QHostAddress& peer, const QString& accountName)
{
	const auto key = failureKey(peer, accountName);
	const auto now = m_clock.elapsed();

	QMutexLocker locker(&m_mutex);
	const auto it = m_failures.constFind(key);
	return it != m_failures.constEnd() ? qMax(qint64(0), it->blockedUntil - now) : 0;
}



void WebgatePeerLimits::countFailedAuthentication(const QHostAddress& peer, const QString& accountName)
{
	const auto key = failureKey(peer, accountName);
	const auto now = m_clock.elapsed();

	QMutexLocker locker(&m_mutex);
	pruneFailures(now);

	auto& failures = m_failures[key];
	failures.times.append(now);
	while (failures.times.isEmpty() == false && now - failures.times.first() > FailedAuthenticationWindow)
	{
		failures.times.removeFirst();
	}

	if (failures.times.size() >= MaximumFailedAuthentications)
	{
		qWarning() << "blocking authentications as" << accountName.left(MaximumLoggedNameLength) << "from" << normalized(peer).toString() << "for"
				   << AuthenticationBlockTime << "ms after" << failures.times.size() << "failures";
		failures.blockedUntil = now + AuthenticationBlockTime;
		failures.times.clear();
	}
}



QHostAddress WebgatePeerLimits::normalized(const QHostAddress& peer)
{
	bool isIPv4 = false;
	const auto ipv4 = peer.toIPv4Address(&isIPv4);
	return isIPv4 ? QHostAddress(ipv4) : peer;
}



QString WebgatePeerLimits::failureKey(const QHostAddress& peer, const QString& accountName)
{
	// names come from the client: each one costs the same few bytes, however long it is
	return normalized(peer).toString() + QLatin1Char(' ') +
		   QString::fromLatin1(QCryptographicHash::hash(accountName.toCaseFolded().toUtf8(), QCryptographicHash::Sha256).toBase64());
}



void WebgatePeerLimits::pruneFailures(qint64 now)
{
	for (auto it = m_failures.begin(); it != m_failures.end();)
	{
		const auto expired = it->blockedUntil <= now &&
							 (it->times.isEmpty() || now - it->times.last() > FailedAuthenticationWindow);
		it = expired ? m_failures.erase(it) : std::next(it);
	}

	// a flood of failures as new names must not free a name that is locked out
	for (auto it = m_failures.begin(); it != m_failures.end() && m_failures.size() >= MaximumTrackedPeers;)
	{
		it = it->blockedUntil > now ? std::next(it) : m_failures.erase(it);
	}

	while (m_failures.size() >= MaximumTrackedPeers)
	{
		m_failures.erase(m_failures.begin());
	}
}
