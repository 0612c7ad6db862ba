#include "HandshakeAdmission.h"


HandshakeAdmission::HandshakeAdmission(int waitingLimit, int hostLimit) :
	m_waitingLimit(qMax(1, waitingLimit)),
	m_hostLimit(qMax(1, hostLimit))
{
}



HandshakeAdmission::Decision HandshakeAdmission::decide(const QList<Waiting>& waiting, const QHostAddress& newcomer,
														 bool totalFull, qint64 now)
{
	const auto newcomerHost = host(newcomer);

	QHash<QHostAddress, int> counts;
	for (const auto& connection : waiting)
	{
		++counts[host(connection.host)];
	}

	if (counts.value(newcomerHost) >= m_hostLimit)
	{
		return refuse(Verdict::RejectHost, newcomerHost, now);
	}

	if (totalFull == false && waiting.size() < m_waitingLimit)
	{
		return {Verdict::Admit};
	}

	const auto window = now / EndWindow;
	const auto pressure = [&](const QHostAddress& address) {
		return counts.value(address) + recentEnds(address, window);
	};

	// only a host that presses more than the newcomer's gives up a place: its least advanced connection,
	// the oldest of those; a connection that has not answered its greeting yet has not advanced
	int victim = -1;
	int victimPressure = pressure(newcomerHost);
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
		return refuse(totalFull ? Verdict::RejectTotal : Verdict::RejectWaiting, newcomerHost, now);
	}

	return {Verdict::AdmitInPlaceOf, victim};
}



void HandshakeAdmission::countUnauthenticatedEnd(const QHostAddress& address, qint64 now)
{
	const auto window = now / EndWindow;
	const auto endedHost = host(address);

	auto entry = m_ends.find(endedHost);
	if (entry == m_ends.end())
	{
		if (m_ends.size() >= MaximumCountedHosts)
		{
			// hosts that have not pressed within the last two windows are forgotten first
			m_ends.removeIf([window](const auto& ends) { return ends.value().window < window - 1; });
			if (m_ends.size() >= MaximumCountedHosts)
			{
				return;
			}
		}
		entry = m_ends.insert(endedHost, {window, 0, 0});
	}

	auto& ends = entry.value();
	if (ends.window != window)
	{
		ends.previous = ends.window == window - 1 ? ends.current : 0;
		ends.current = 0;
		ends.window = window;
	}
	++ends.current;
}



QHostAddress HandshakeAdmission::host(const QHostAddress& address)
{
	bool isIPv4 = false;
	const auto ipv4Address = address.toIPv4Address(&isIPv4);
	return isIPv4 ? QHostAddress(ipv4Address) : address;
}



HandshakeAdmission::Decision HandshakeAdmission::refuse(Verdict verdict, const QHostAddress& host, qint64 now)
{
	countUnauthenticatedEnd(host, now);
	return {verdict};
}



int HandshakeAdmission::recentEnds(const QHostAddress& host, qint64 window) const
{
	const auto ends = m_ends.value(host);
	if (ends.window == window)
	{
		return ends.current + ends.previous;
	}
	return ends.window == window - 1 ? ends.current : 0;
}
