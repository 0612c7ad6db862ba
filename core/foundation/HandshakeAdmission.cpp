#include "HandshakeAdmission.h"


HandshakeAdmission::HandshakeAdmission(int waitingLimit, int hostLimit) :
	m_waitingLimit(qMax(1, waitingLimit)),
	m_hostLimit(qMax(1, hostLimit))
{
}



HandshakeAdmission::Decision HandshakeAdmission::decide(const QList<Waiting>& waiting, const QHostAddress& newcomer,
														 bool totalFull, qint64 now)
{
	const auto window = now / AttemptWindow;
	const auto newcomerHost = host(newcomer);
	countAttempt(newcomerHost, window);

	QHash<QHostAddress, int> counts;
	for (const auto& connection : waiting)
	{
		++counts[host(connection.host)];
	}

	if (counts.value(newcomerHost) >= m_hostLimit)
	{
		return {Verdict::RejectHost};
	}

	if (totalFull == false && waiting.size() < m_waitingLimit)
	{
		return {Verdict::Admit};
	}

	const auto pressure = [&](const QHostAddress& address) {
		return counts.value(address) + recentAttempts(address, window);
	};
	const auto newcomerPressure = pressure(newcomerHost);

	// only a host that presses more than the newcomer's gives up a place: its least advanced connection,
	// the oldest of those; a connection that has not answered its greeting yet has not advanced
	int victim = -1;
	int victimPressure = newcomerPressure;
	for (int i = 0; i < waiting.size(); ++i)
	{
		const auto candidatePressure = pressure(host(waiting[i].host));
		if (candidatePressure > victimPressure ||
			(victim >= 0 && candidatePressure == victimPressure && waiting[i].progress < waiting[victim].progress))
		{
			victim = i;
			victimPressure = candidatePressure;
		}
	}

	if (victim < 0)
	{
		return {totalFull ? Verdict::RejectTotal : Verdict::RejectWaiting};
	}

	return {Verdict::AdmitInPlaceOf, victim};
}



QHostAddress HandshakeAdmission::host(const QHostAddress& address)
{
	bool isIPv4 = false;
	const auto ipv4Address = address.toIPv4Address(&isIPv4);
	return isIPv4 ? QHostAddress(ipv4Address) : address;
}



void HandshakeAdmission::countAttempt(const QHostAddress& host, qint64 window)
{
	auto entry = m_attempts.find(host);
	if (entry == m_attempts.end())
	{
		if (m_attempts.size() >= MaximumCountedHosts)
		{
			// hosts that have not connected within the last two windows are forgotten first
			m_attempts.removeIf([window](const auto& attempts) { return attempts.value().window < window - 1; });
			if (m_attempts.size() >= MaximumCountedHosts)
			{
				return;
			}
		}
		entry = m_attempts.insert(host, {window, 0, 0});
	}

	auto& attempts = entry.value();
	if (attempts.window != window)
	{
		attempts.previous = attempts.window == window - 1 ? attempts.current : 0;
		attempts.current = 0;
		attempts.window = window;
	}
	++attempts.current;
}



int HandshakeAdmission::recentAttempts(const QHostAddress& host, qint64 window) const
{
	const auto attempts = m_attempts.value(host);
	if (attempts.window == window)
	{
		return attempts.current + attempts.previous;
	}
	return attempts.window == window - 1 ? attempts.current : 0;
}
