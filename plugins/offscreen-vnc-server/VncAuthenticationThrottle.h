// Decides how long the answer to a failed VNC authentication waits: each recent failure of a client
// doubles its delay, and only so many answers wait at once. Nobody is ever refused for the failures
// of others: a client with the right password is answered at once.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

class VncAuthenticationThrottle
{
public:
	static constexpr qint64 FailureDelay = 500;
	static constexpr qint64 MaximumFailureDelay = 4000;
	// Failures older than this no longer lengthen a client's delay.
	static constexpr qint64 FailureWindow = 60000;
	static constexpr int MaximumTrackedClients = 256;
	// Failed connections waiting for their answer; one beyond them is dropped unanswered.
	static constexpr int MaximumDelayedAnswers = 16;

	// Times are milliseconds of one monotonic clock chosen by the caller.
	// Records the failure and returns how long its answer waits, or -1 when too many answers wait
	// already and the connection is to be dropped without one.
	qint64 registerFailure(const QString& client, qint64 now);

	// A delayed answer has gone out (or its connection went).
	void releaseDelayedAnswer();

	int delayedAnswers() const
	{
		return m_delayedAnswers;
	}

	// Every loopback address is one client: a local process picks its source address in 127.0.0.0/8
	// freely and would otherwise start afresh with each one.
	static QString clientKey(const QString& hostAddress);

private:
	void prune(qint64 now);

	QHash<QString, QList<qint64>> m_failures;
	int m_delayedAnswers{0};

};
