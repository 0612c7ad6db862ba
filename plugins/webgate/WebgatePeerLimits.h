// Per-peer bounds of the Web API: concurrent host queries, and repeated failed authentications as one key
// name or user from one address. Without HTTPS every client is on loopback: a client can only lock out
// the names it tried, never the others who share its address.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>

class WebgatePeerLimits
{
public:
	// host state and method queries each hold a thread and may open a connection to any host
	static constexpr int MaximumConcurrentQueries = 4;
	static constexpr int MaximumFailedAuthentications = 5;
	static constexpr qint64 FailedAuthenticationWindow = 60000;
	static constexpr qint64 AuthenticationBlockTime = 30000;
	// names and peers remembered at most; those locked out are forgotten last
	static constexpr int MaximumTrackedPeers = 4096;
	static constexpr int MaximumLoggedNameLength = 64;

	WebgatePeerLimits();

	bool acquireQuery(const QHostAddress& peer);
	void releaseQuery(const QHostAddress& peer);

	// Milliseconds until the peer may authenticate as the account name again; 0 when it may now. Names
	// that differ only in letter case are one: a platform may take them as one account.
	qint64 authenticationBlockTime(const QHostAddress& peer, const QString& accountName);
	void countFailedAuthentication(const QHostAddress& peer, const QString& accountName);

	static QHostAddress normalized(const QHostAddress& peer);

	// Frees its query slot when it goes.
	class QueryGuard
	{
	public:
		QueryGuard(WebgatePeerLimits& limits, const QHostAddress& peer) :
			m_limits(limits),
			m_peer(peer),
			m_acquired(limits.acquireQuery(peer))
		{
		}

		~QueryGuard()
		{
			if (m_acquired)
			{
				m_limits.releaseQuery(m_peer);
			}
		}

		QueryGuard(const QueryGuard&) = delete;
		QueryGuard& operator=(const QueryGuard&) = delete;

		bool isAcquired() const
		{
			return m_acquired;
		}

	private:
		WebgatePeerLimits& m_limits;
		const QHostAddress m_peer;
		const bool m_acquired;
	};

private:
	struct Failures
	{
		QList<qint64> times;
		qint64 blockedUntil{-1};
	};

	void pruneFailures(qint64 now);
	static QString failureKey(const QHostAddress& peer, const QString& accountName);

	QMutex m_mutex;
	QElapsedTimer m_clock;
	QHash<QString, int> m_queries;
	QHash<QString, Failures> m_failures;

};
