// Per-peer bounds of the Web API: concurrent host queries and repeated failed authentications.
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
	// peers remembered at most; the oldest failures are forgotten first
	static constexpr int MaximumTrackedPeers = 4096;

	WebgatePeerLimits();

	bool acquireQuery(const QHostAddress& peer);
	void releaseQuery(const QHostAddress& peer);

	bool isAuthenticationBlocked(const QHostAddress& peer);
	void countFailedAuthentication(const QHostAddress& peer);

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

	QMutex m_mutex;
	QElapsedTimer m_clock;
	QHash<QString, int> m_queries;
	QHash<QString, Failures> m_failures;

};
