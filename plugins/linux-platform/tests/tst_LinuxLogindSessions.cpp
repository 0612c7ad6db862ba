// logind's session properties as loginctl prints them for several sessions at once.
#include <QTest>

#include "LinuxLogindSessions.h"

class tst_LinuxLogindSessions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void parseSessions()
	{
		const QByteArray output = "Id=c1\n"
								  "Name=alice\n"
								  "User=1000\n"
								  "Type=x11\n"
								  "Class=user\n"
								  "State=active\n"
								  "Seat=seat0\n"
								  "Display=:0\n"
								  "Active=yes\n"
								  "Remote=no\n"
								  "\n"
								  "\n"
								  // a session whose user logind could not tell, and a value holding '='
								  "Id=7\n"
								  "Name=\n"
								  "User=\n"
								  "Type=wayland\n"
								  "Class=greeter\n"
								  "State=closing\n"
								  "Display=host=x:1\n"
								  "Active=no\n"
								  "Remote=yes\n"
								  "\n"
								  // nothing that could reach loginctl again as an id
								  "Id=--help\n"
								  "Name=mallory\n"
								  "\n"
								  "Name=nobody\n";

		const auto sessions = LinuxLogindSessions::parseSessions(output);
		QCOMPARE(sessions.size(), 2);

		const auto& first = sessions.at(0);
		QCOMPARE(first.id, QStringLiteral("c1"));
		QCOMPARE(first.userName, QStringLiteral("alice"));
		QCOMPARE(first.userId, 1000);
		QCOMPARE(first.seat, QStringLiteral("seat0"));
		QCOMPARE(first.display, QStringLiteral(":0"));
		QVERIFY(first.active);
		QVERIFY(first.remote == false);
		QVERIFY(first.isOpen() && first.isGraphical() && first.isUserSession());

		const auto& second = sessions.at(1);
		QCOMPARE(second.id, QStringLiteral("7"));
		QCOMPARE(second.userId, -1);
		QCOMPARE(second.display, QStringLiteral("host=x:1"));
		QVERIFY(second.remote);
		QVERIFY(second.isOpen() == false && second.isGraphical() && second.isUserSession() == false);
	}

	void parseNothing()
	{
		QCOMPARE(LinuxLogindSessions::parseSessions({}).size(), 0);
		QCOMPARE(LinuxLogindSessions::parseSessions("\n\n\n").size(), 0);
	}

};


QTEST_GUILESS_MAIN(tst_LinuxLogindSessions)
#include "tst_LinuxLogindSessions.moc"
