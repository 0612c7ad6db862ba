// The logged-on user and the groups of the system and of users, compared with the system's own tools.
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtConcurrent>

#include "LinuxUserFunctions.h"

namespace {

constexpr int ProcessTimeout = 10000;

QString outputOf(const QString& program, const QStringList& arguments)
{
	QProcess process;
	process.start(program, arguments);
	if (process.waitForFinished(ProcessTimeout) == false || process.exitCode() != 0)
	{
		return {};
	}
	return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QSet<QString> toSet(const QStringList& list)
{
	return QSet<QString>(list.begin(), list.end());
}

QString currentUser()
{
	return outputOf(QStringLiteral("id"), {QStringLiteral("-un")});
}

}


class tst_LinuxUserFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		// the answers come from the session when logind has one; compare with the process's user otherwise
		qunsetenv("XDG_SESSION_ID");
		QVERIFY(currentUser().isEmpty() == false);
	}

	void loggedOnUser()
	{
		const auto loginName = currentUser();

		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::None), QString());
		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName), loginName);

		// the full name is the first comma-separated part of the GECOS field
		const auto passwdEntry = outputOf(QStringLiteral("getent"), {QStringLiteral("passwd"), loginName});
		const auto gecos = passwdEntry.section(QLatin1Char(':'), 4, 4);
		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::FullName),
				 gecos.section(QLatin1Char(','), 0, 0).trimmed());
	}

	void fullName_data()
	{
		QTest::addColumn<QString>("user");

		QTest::newRow("root") << QStringLiteral("root");
		QTest::newRow("nobody") << QStringLiteral("nobody");
		QTest::newRow("unknown user") << QStringLiteral("no-such-user-talvo");
	}

	void fullName()
	{
		QFETCH(QString, user);

		const auto gecos = outputOf(QStringLiteral("getent"), {QStringLiteral("passwd"), user}).section(QLatin1Char(':'), 4, 4);
		QCOMPARE(LinuxUserFunctions::fullName(user), gecos.section(QLatin1Char(','), 0, 0).trimmed());
	}

	void userGroups()
	{
		QSet<QString> expected;
		const auto entries = outputOf(QStringLiteral("getent"), {QStringLiteral("group")}).split(QLatin1Char('\n'));
		for (const auto& entry : entries)
		{
			expected.insert(entry.section(QLatin1Char(':'), 0, 0));
		}
		expected.remove(QString());

		const auto groups = m_functions.userGroups(true);
		QCOMPARE(groups.size(), toSet(groups).size());
		QCOMPARE(toSet(groups), expected);
		QVERIFY(groups.contains(QStringLiteral("root")));
	}

	void groupsOfUser_data()
	{
		QTest::addColumn<QString>("user");

		QTest::newRow("current user") << currentUser();
		QTest::newRow("root") << QStringLiteral("root");
		QTest::newRow("nobody") << QStringLiteral("nobody");
	}

	void groupsOfUser()
	{
		QFETCH(QString, user);

		const auto expected = outputOf(QStringLiteral("id"), {QStringLiteral("-Gn"), user})
								  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
		QVERIFY(expected.isEmpty() == false);

		const auto groups = m_functions.groupsOfUser(user, false);
		QCOMPARE(groups.size(), toSet(groups).size());
		QCOMPARE(toSet(groups), toSet(expected));
	}

	void groupsOfUnknownUser()
	{
		QTest::ignoreMessage(QtWarningMsg, "could not look up user \"no-such-user-talvo\"");
		QCOMPARE(m_functions.groupsOfUser(QStringLiteral("no-such-user-talvo"), true), QStringList());

		QTest::ignoreMessage(QtWarningMsg, "could not look up user \"\"");
		QCOMPARE(m_functions.groupsOfUser(QString(), true), QStringList());
	}

	void userGroupSecurityIdentifier_data()
	{
		QTest::addColumn<QString>("group");
		QTest::addColumn<QString>("identifier");

		QTest::newRow("root") << QStringLiteral("root") << QStringLiteral("0");
		QTest::newRow("own primary group") << outputOf(QStringLiteral("id"), {QStringLiteral("-gn")})
										   << outputOf(QStringLiteral("id"), {QStringLiteral("-g")});
		QTest::newRow("unknown group") << QStringLiteral("no-such-group-talvo") << QString();
	}

	void userGroupSecurityIdentifier()
	{
		QFETCH(QString, group);
		QFETCH(QString, identifier);

		if (identifier.isEmpty())
		{
			QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("could not look up group \"%1\"").arg(group)));
		}
		QCOMPARE(m_functions.userGroupSecurityIdentifier(group), identifier);
	}

	// what the system's own tool lists must count as somebody being logged on
	void anyUserLoggedOn()
	{
		const auto loggedOn = m_functions.anyUserLoggedOn();
		if (outputOf(QStringLiteral("who"), {}).isEmpty() == false)
		{
			QVERIFY(loggedOn);
		}
	}

	// the monitoring mode asks from several threads at once
	void concurrentQueries()
	{
		const auto loginName = m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
		const auto userGroups = m_functions.userGroups(false);
		const auto groupsOfUser = m_functions.groupsOfUser(loginName, false);

		static constexpr int Rounds = 64;
		QList<int> rounds(Rounds);
		const auto mismatches = QtConcurrent::blockingMappedReduced<int>(
			rounds,
			[&](int) {
				// its answer may change meanwhile; it only has to run alongside the others
				m_functions.anyUserLoggedOn();
				return int(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName) != loginName) +
					   int(m_functions.userGroups(false) != userGroups) +
					   int(m_functions.groupsOfUser(loginName, false) != groupsOfUser);
			},
			[](int& total, int mismatch) { total += mismatch; });

		QCOMPARE(mismatches, 0);
	}

private:
	LinuxUserFunctions m_functions;

};


QTEST_GUILESS_MAIN(tst_LinuxUserFunctions)
#include "tst_LinuxUserFunctions.moc"
