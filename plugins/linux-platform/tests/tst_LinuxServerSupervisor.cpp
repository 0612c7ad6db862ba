// Session numbers of the servers: kept while a session lasts, the lowest free one for a new session,
// never the console's 0 and never at or above the limit.
#include <QTest>

#include "LinuxServerSupervisor.h"

using SessionNumbers = LinuxServerSupervisor::SessionNumbers;

class tst_LinuxServerSupervisor : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void numberSessions_data()
	{
		QTest::addColumn<SessionNumbers>("current");
		QTest::addColumn<QStringList>("sessions");
		QTest::addColumn<int>("limit");
		QTest::addColumn<SessionNumbers>("numbers");

		QTest::newRow("first sessions") << SessionNumbers{} << QStringList{"3", "5"} << 100
										<< SessionNumbers{{"3", 1}, {"5", 2}};
		QTest::newRow("numbers are kept") << SessionNumbers{{"3", 2}, {"5", 1}} << QStringList{"3", "5"} << 100
										  << SessionNumbers{{"3", 2}, {"5", 1}};
		QTest::newRow("freed number is taken again") << SessionNumbers{{"3", 1}, {"5", 2}} << QStringList{"5", "7"} << 100
													 << SessionNumbers{{"5", 2}, {"7", 1}};
		QTest::newRow("gaps are filled first") << SessionNumbers{{"5", 3}} << QStringList{"5", "7", "8", "9"} << 100
											   << SessionNumbers{{"5", 3}, {"7", 1}, {"8", 2}, {"9", 4}};
		QTest::newRow("sessions beyond the limit") << SessionNumbers{} << QStringList{"3", "5", "7"} << 3
												   << SessionNumbers{{"3", 1}, {"5", 2}};
		QTest::newRow("a kept number wins over a new session") << SessionNumbers{{"7", 1}} << QStringList{"3", "7"} << 2
															   << SessionNumbers{{"7", 1}};
		QTest::newRow("only the console fits") << SessionNumbers{} << QStringList{"3"} << 1 << SessionNumbers{};
		QTest::newRow("no limit at all") << SessionNumbers{} << QStringList{"3"} << 0 << SessionNumbers{};
		QTest::newRow("console number is never handed out") << SessionNumbers{{"3", 0}} << QStringList{"3"} << 100
															<< SessionNumbers{{"3", 1}};
		QTest::newRow("number at the limit is replaced") << SessionNumbers{{"3", 5}} << QStringList{"3"} << 5
														 << SessionNumbers{{"3", 1}};
		QTest::newRow("all sessions gone") << SessionNumbers{{"3", 1}} << QStringList{} << 100 << SessionNumbers{};
	}

	void numberSessions()
	{
		QFETCH(SessionNumbers, current);
		QFETCH(QStringList, sessions);
		QFETCH(int, limit);
		QFETCH(SessionNumbers, numbers);

		QCOMPARE(LinuxServerSupervisor::numberSessions(current, sessions, limit), numbers);
	}

};


QTEST_GUILESS_MAIN(tst_LinuxServerSupervisor)
#include "tst_LinuxServerSupervisor.moc"
