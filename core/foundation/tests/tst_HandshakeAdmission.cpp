// Which connection may wait in its handshake: the bounds in all and per host, and the place a newcomer
// from a host that presses less takes from the host that presses most, by its waiting connections and
// those that ended lately before they authenticated.
#include <QTest>

#include "HandshakeAdmission.h"

using Verdict = HandshakeAdmission::Verdict;

namespace {

constexpr qint64 Now = 3 * HandshakeAdmission::EndWindow + 1;

// "host/progress" entries, oldest first
QList<HandshakeAdmission::Waiting> waiting(const QStringList& entries)
{
	QList<HandshakeAdmission::Waiting> list;
	for (const auto& entry : entries)
	{
		list.append({QHostAddress(entry.section(QLatin1Char('/'), 0, 0)), entry.section(QLatin1Char('/'), 1, 1).toInt()});
	}
	return list;
}

}


class tst_HandshakeAdmission : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void decide_data()
	{
		QTest::addColumn<QStringList>("entries");
		QTest::addColumn<QStringList>("history");
		QTest::addColumn<qint64>("historyAge");
		QTest::addColumn<QString>("newcomer");
		QTest::addColumn<int>("waitingLimit");
		QTest::addColumn<int>("hostLimit");
		QTest::addColumn<bool>("totalFull");
		QTest::addColumn<Verdict>("verdict");
		QTest::addColumn<int>("victim");

		const QString a = QStringLiteral("127.0.0.1");
		const QString b = QStringLiteral("127.0.0.2");
		const QString c = QStringLiteral("127.0.0.3");
		const QString d = QStringLiteral("127.0.0.4");
		const auto at = [](const QString& host, int progress) { return host + QLatin1Char('/') + QString::number(progress); };
		const QStringList none;
		const QStringList fiveOfB{b, b, b, b, b};
		constexpr auto window = HandshakeAdmission::EndWindow;

		QTest::newRow("nobody waits") << none << none << 0ll << a << 4 << 2 << false << Verdict::Admit << -1;
		QTest::newRow("room in all and for the host") << QStringList{at(a, 0)} << none << 0ll << b << 4 << 2 << false
													  << Verdict::Admit << -1;
		QTest::newRow("host at its bound") << QStringList{at(a, 0), at(a, 1)} << none << 0ll << a << 4 << 2 << false
										   << Verdict::RejectHost << -1;
		QTest::newRow("host at its bound takes no place of another")
			<< QStringList{at(b, 0), at(b, 0), at(b, 0), at(a, 0), at(a, 0)} << none << 0ll << a << 5 << 2 << false
			<< Verdict::RejectHost << -1;
		QTest::newRow("all taken, no host presses more than the newcomer's")
			<< QStringList{at(a, 0), at(b, 0)} << none << 0ll << a << 2 << 2 << false << Verdict::RejectWaiting << -1;
		QTest::newRow("all taken: the least advanced of the host that presses most")
			<< QStringList{at(a, 1), at(b, 0), at(a, 0), at(a, 1)} << none << 0ll << c << 4 << 4 << false
			<< Verdict::AdmitInPlaceOf << 2;
		QTest::newRow("all taken, equally advanced: the oldest of the host that presses most")
			<< QStringList{at(b, 0), at(a, 0), at(c, 0), at(a, 0)} << none << 0ll << d << 4 << 4 << false
			<< Verdict::AdmitInPlaceOf << 1;
		QTest::newRow("one each: the least advanced, the oldest of those")
			<< QStringList{at(a, 2), at(b, 0), at(c, 0)} << none << 0ll << d << 3 << 2 << false
			<< Verdict::AdmitInPlaceOf << 1;
		QTest::newRow("the oldest of all stays when its host presses less than the most")
			<< QStringList{at(b, 0), at(a, 0), at(a, 0), at(c, 0)} << none << 0ll << c << 4 << 4 << false
			<< Verdict::AdmitInPlaceOf << 1;
		QTest::newRow("a host whose connections ended often gives up its place")
			<< QStringList{at(a, 0), at(b, 0)} << fiveOfB << 0ll << c << 2 << 2 << false << Verdict::AdmitInPlaceOf << 1;
		QTest::newRow("a host whose connections ended often takes no place of another")
			<< QStringList{at(a, 0), at(c, 0)} << fiveOfB << 0ll << b << 2 << 2 << false << Verdict::RejectWaiting << -1;
		QTest::newRow("ends of the window before count")
			<< QStringList{at(a, 0), at(b, 0)} << fiveOfB << window << c << 2 << 2 << false << Verdict::AdmitInPlaceOf << 1;
		QTest::newRow("older ends no longer count")
			<< QStringList{at(a, 0), at(b, 0)} << fiveOfB << 2 * window << c << 2 << 2 << false
			<< Verdict::AdmitInPlaceOf << 0;
		QTest::newRow("IPv4-mapped peer counts for its IPv4 host")
			<< QStringList{at(QStringLiteral("::ffff:127.0.0.1"), 0), at(a, 0)} << none << 0ll << a << 8 << 2 << false
			<< Verdict::RejectHost << -1;
		QTest::newRow("connection limit, nobody waits") << none << none << 0ll << a << 4 << 2 << true
														<< Verdict::RejectTotal << -1;
		QTest::newRow("connection limit, a host presses more")
			<< QStringList{at(a, 0), at(a, 0)} << none << 0ll << b << 8 << 8 << true << Verdict::AdmitInPlaceOf << 0;
		QTest::newRow("connection limit, the newcomer's host presses as much")
			<< QStringList{at(a, 0)} << none << 0ll << a << 8 << 8 << true << Verdict::RejectTotal << -1;
		QTest::newRow("bounds of 0 behave as 1") << none << none << 0ll << a << 0 << 0 << false << Verdict::Admit << -1;
		QTest::newRow("host bound of 0 behaves as 1") << QStringList{at(a, 0)} << none << 0ll << a << 8 << 0 << false
													  << Verdict::RejectHost << -1;
		QTest::newRow("waiting bound of 0 behaves as 1") << QStringList{at(a, 0)} << none << 0ll << b << 0 << 8 << false
														 << Verdict::AdmitInPlaceOf << 0;
	}

	void decide()
	{
		QFETCH(QStringList, entries);
		QFETCH(QStringList, history);
		QFETCH(qint64, historyAge);
		QFETCH(QString, newcomer);
		QFETCH(int, waitingLimit);
		QFETCH(int, hostLimit);
		QFETCH(bool, totalFull);
		QFETCH(Verdict, verdict);
		QFETCH(int, victim);

		HandshakeAdmission admission(waitingLimit, hostLimit);
		for (const auto& host : history)
		{
			admission.countUnauthenticatedEnd(QHostAddress(host), Now - historyAge);
		}

		const auto decision = admission.decide(waiting(entries), QHostAddress(newcomer), totalFull, Now);
		QCOMPARE(decision.verdict, verdict);
		QCOMPARE(decision.victim, victim);
	}

	// refused once, a host presses more than one with as many waiting connections
	void refusedNewcomerCounts()
	{
		HandshakeAdmission admission(2, 2);
		const QHostAddress a(QStringLiteral("127.0.0.1"));
		const QHostAddress b(QStringLiteral("127.0.0.2"));
		const QList<HandshakeAdmission::Waiting> places{{a, 0}, {b, 0}};

		QCOMPARE(admission.decide(places, a, false, Now).verdict, Verdict::RejectWaiting);
		const auto decision = admission.decide(places, b, false, Now);
		QCOMPARE(decision.verdict, Verdict::AdmitInPlaceOf);
		QCOMPARE(decision.victim, 0);
	}

	void countsABoundedNumberOfHosts()
	{
		HandshakeAdmission admission(2, 2);
		const QHostAddress flooding(QStringLiteral("127.0.0.2"));
		const QHostAddress late(QStringLiteral("127.0.0.3"));
		const QHostAddress newcomer(QStringLiteral("127.0.0.4"));
		const auto endFiveTimes = [&](const QHostAddress& host, qint64 now) {
			for (int i = 0; i < 5; ++i)
			{
				admission.countUnauthenticatedEnd(host, now);
			}
		};

		// the flooding host and as many others as are counted fill the count
		endFiveTimes(flooding, 0);
		for (quint32 i = 1; i < HandshakeAdmission::MaximumCountedHosts; ++i)
		{
			admission.countUnauthenticatedEnd(QHostAddress((10u << 24) + i), 0);
		}

		// a host beyond them presses by its waiting connection only: the flooding host gives up its place
		endFiveTimes(late, 0);
		const QList<HandshakeAdmission::Waiting> places{{late, 0}, {flooding, 0}};
		QCOMPARE(admission.decide(places, newcomer, false, 0).victim, 1);

		// two windows later the hosts of then are forgotten, and the late one is counted
		endFiveTimes(late, 2 * HandshakeAdmission::EndWindow);
		QCOMPARE(admission.decide(places, newcomer, false, 2 * HandshakeAdmission::EndWindow).victim, 0);
	}

	void host_data()
	{
		QTest::addColumn<QString>("address");
		QTest::addColumn<QString>("host");

		QTest::newRow("IPv4") << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.2");
		QTest::newRow("IPv4-mapped IPv6") << QStringLiteral("::ffff:127.0.0.2") << QStringLiteral("127.0.0.2");
		QTest::newRow("IPv6") << QStringLiteral("::1") << QStringLiteral("::1");
	}

	void host()
	{
		QFETCH(QString, address);
		QFETCH(QString, host);

		QCOMPARE(HandshakeAdmission::host(QHostAddress(address)).toString(), host);
	}

};

QTEST_GUILESS_MAIN(tst_HandshakeAdmission)
#include "tst_HandshakeAdmission.moc"
