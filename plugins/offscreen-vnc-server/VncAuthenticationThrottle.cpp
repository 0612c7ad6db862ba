#include <QHostAddress>

#include "VncAuthenticationThrottle.h"

qint64 VncAuthenticationThrottle::registerFailure(const QString& client, qint64 now)
{
	prune(now);

	if (m_delayedAnswers >= MaximumDelayedAnswers)
	{
		qWarning() << "dropping a failed VNC authentication of" << client << "unanswered:" << m_delayedAnswers
				   << "answers wait already";
		return -1;
	}

	// a client beyond the table gets the longest delay rather than a fresh start
	qint64 delay = MaximumFailureDelay;
	if (m_failures.contains(client) || m_failures.size() < MaximumTrackedClients)
	{
		auto& failures = m_failures[client];
		failures.append(now);
		delay = FailureDelay;
		for (int i = 1; i < failures.size() && delay < MaximumFailureDelay; ++i)
		{
			delay *= 2;
		}
		delay = qMin(delay, MaximumFailureDelay);
	}

	++m_delayedAnswers;
	return delay;
}



void VncAuthenticationThrottle::releaseDelayedAnswer()
{
	if (m_delayedAnswers > 0)
	{
		--m_delayedAnswers;
	}
}



QString VncAuthenticationThrottle::clientKey(const QString& hostAddress)
{
	QHostAddress address(hostAddress);
	bool isIPv4 = false;
	const auto ipv4 = address.toIPv4Address(&isIPv4);
	if (isIPv4)
	{
		address = QHostAddress(ipv4);
	}

	if (address.isLoopback())
	{
		return QStringLiteral("loopback");
	}

	return address.isNull() ? hostAddress : address.toString();
}



void VncAuthenticationThrottle::prune(qint64 now)
{
	for (auto it = m_failures.begin(); it != m_failures.end(); )
	{
		auto& failures = it.value();
		while (failures.isEmpty() == false && now - failures.first() >= FailureWindow)
		{
			failures.removeFirst();
		}

		if (failures.isEmpty())
		{
			it = m_failures.erase(it);
		}
		else
		{
			++it;
		}
	}
}
