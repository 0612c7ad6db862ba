// Decides whether a new connection may join those still in their handshake: each host gets a bound of
// its own, and once every place is taken a newcomer from a host that presses less takes the place of one
// of the host that presses most, so that many hosts flooding a server cannot keep out another. A host
// presses by the connections it has waiting and by how many of its connections lately ended, or were
// refused, before they authenticated; a console that authenticates adds nothing.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT HandshakeAdmission
{
	Q_GADGET
public:
	// One connection that has not authenticated yet, in the order of acceptance (oldest first).
	struct Waiting
	{
		QHostAddress host;
		// how many steps of the handshake its peer has taken: the least advanced goes first
		int progress{0};
	};

	enum class Verdict {
		Admit,
		// admit after closing the waiting connection at the victim's index
		AdmitInPlaceOf,
		// the newcomer's host has its bound of waiting connections already
		RejectHost,
		// every place for waiting connections is taken and no host presses more than the newcomer's
		RejectWaiting,
		// the connection limit holds, and no waiting connection may give up its place
		RejectTotal
	};
	Q_ENUM(Verdict)

	struct Decision
	{
		Verdict verdict{Verdict::Admit};
		int victim{-1};
	};

	// Ended connections count for their host within this window and the one before.
	static constexpr qint64 EndWindow = 10000;
	// hosts whose connections are counted; beyond these a host presses by its waiting connections only
	static constexpr int MaximumCountedHosts = 4096;

	// waitingLimit and hostLimit: the bounds of the connections in their handshake in all and per host.
	HandshakeAdmission(int waitingLimit, int hostLimit);

	// Decides on the newcomer at now (ms, of any steady clock); a refused one counts as ended. waiting: the
	// connections still in their handshake; totalFull: whether the connections of every kind have reached
	// their limit.
	Decision decide(const QList<Waiting>& waiting, const QHostAddress& newcomer, bool totalFull, qint64 now);

	// Counts a connection of the host that ended before it authenticated, the one closed in a newcomer's
	// place among them.
	void countUnauthenticatedEnd(const QHostAddress& host, qint64 now);

	// The address as a host is counted by: an IPv4 peer of a listener on all interfaces comes as an
	// IPv4-mapped IPv6 address.
	static QHostAddress host(const QHostAddress& address);

private:
	struct Ends
	{
		qint64 window{0};
		int current{0};
		int previous{0};
	};

	Decision refuse(Verdict verdict, const QHostAddress& host, qint64 now);
	int recentEnds(const QHostAddress& host, qint64 window) const;

	const int m_waitingLimit;
	const int m_hostLimit;
	QHash<QHostAddress, Ends> m_ends;

};
