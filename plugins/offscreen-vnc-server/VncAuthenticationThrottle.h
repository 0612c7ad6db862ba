// Counts failed VNC authentications per client and refuses a client that failed too often.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class VncAuthenticationThrottle
{
public:
	static constexpr int MaximumFailures = 3;
	static constexpr qint64 FailureWindow = 60000;
	static constexpr qint64 LockoutTime = 30000;
	static constexpr int MaximumTrackedClients = 256;

	// Times are milliseconds of one monotonic clock chosen by the caller.
	bool isLockedOut(const QString& client, qint64 now) const;

	// Returns true when this failure locks the client out.
	bool registerFailure(const QString& client, qint64 now);

	// Every loopback address is one client: a local process picks its source address in 127.0.0.0/8
	// freely and would otherwise get fresh attempts with each one.
	static QString clientKey(const QString& hostAddress);

private:
	struct Record
	{
		QList<qint64> failures;
		qint64 lockedUntil{-1};
	};

	void prune(qint64 now);

	QHash<QString, Record> m_records;
	qint64 m_untrackedLockedUntil{-1};

};
