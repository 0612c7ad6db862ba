#include <QHostAddress>

#include "VncAuthenticationThrottle.h"

bool VncAuthenticationThrottle::isLockedOut(const QString& client, qint64 now) const
{
	const auto it = m_records.constFind(client);
	if (it == m_records.constEnd())
	{
		return now < m_untrackedLockedUntil;
	}

	return now < it->lockedUntil;
}



bool VncAuthenticationThrottle::registerFailure(const QString& client, qint64 now)
{
	prune(now);

	if (m_records.contains(client) == false && m_records.size() >= MaximumTrackedClients)
	{
		// Forgetting a tracked client would give it fresh attempts: lock out every newcomer instead.
		qWarning() << "too many clients with failed authentications:" << m_records.size();
		m_untrackedLockedUntil = now + LockoutTime;
		return true;
	}

	auto& record = m_records[client];
	record.failures.append(now);
	if (record.failures.size() < MaximumFailures)
	{
		return false;
	}

	record.failures.clear();
	record.lockedUntil = now + LockoutTime;
	return true;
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
	for (auto it = m_records.begin(); it != m_records.end(); )
	{
		auto& failures = it->failures;
		while (failures.isEmpty() == false && now - failures.first() >= FailureWindow)
		{
			failures.removeFirst();
		}

		if (failures.isEmpty() && now >= it->lockedUntil)
		{
			it = m_records.erase(it);
		}
		else
		{
			++it;
		}
	}
}
