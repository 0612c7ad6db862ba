// The logged-on user and the groups of the system and of users, compared with the system's own tools;
// log-on checks against a real account.
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrentMap>

#include <memory>

#include "LinuxSessionFunctions.h"
#include "LinuxUserFunctions.h"
#include "SessionWithoutLogind.h"
#include "TestUser.h"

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

using UtmpEntry = SessionWithoutLogind::UtmpEntry;
using UtmpEntries = QList<UtmpEntry>;

QSet<QString> toSet(const QStringList& list)
{
	return QSet<QString>(list.begin(), list.end());
}

QString currentUser()
{
	return outputOf(QStringLiteral("id"), {QStringLiteral("-un")});
}

QString gecosName(const QString& user)
{
	const auto gecos = outputOf(QStringLiteral("getent"), {QStringLiteral("passwd"), user}).section(QLatin1Char(':'), 4, 4);
	return gecos.section(QLatin1Char(','), 0, 0).trimmed();
}

}

Q_DECLARE_METATYPE(UtmpEntries)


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
		if (LinuxSessionFunctions::ownSessionProperties().isEmpty() && ::getuid() == 0)
		{
			QSKIP("without logind, root's session has the user that utmp shows (sessionUserWithoutLogind)");
		}

		const auto loginName = currentUser();

		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::None), QString());
		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName), loginName);

		// the full name is the first comma-separated part of the GECOS field
		const auto passwdEntry = outputOf(QStringLiteral("getent"), {QStringLiteral("passwd"), loginName});
		const auto gecos = passwdEntry.section(QLatin1Char(':'), 4, 4);
		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::FullName),
				 gecos.section(QLatin1Char(','), 0, 0).trimmed());
	}

	// a server running as root must not take root for the session's user when logind cannot tell
	void sessionUserWithoutLogind_data()
	{
		QTest::addColumn<QByteArray>("display");
		QTest::addColumn<bool>("onTerminal");
		QTest::addColumn<UtmpEntries>("entries");
		QTest::addColumn<QString>("user");

		if (::getuid() != 0)
		{
			QSKIP("a process not running as root belongs to its own user's session");
		}

		const auto entry = [](const QByteArray& user, const QByteArray& line, const QByteArray& host = {},
							  qint64 loginTime = 1000, short type = USER_PROCESS) {
			return UtmpEntry{type, user, line, host, loginTime};
		};
		const auto pupil = QStringLiteral("pupil");

		QTest::newRow("nobody logged on") << QByteArray(":5") << false << UtmpEntries{} << QString();
		QTest::newRow("user at the display") << QByteArray(":5") << false << UtmpEntries{entry("pupil", ":5")} << pupil;
		QTest::newRow("terminal window on the display, with a screen number")
			<< QByteArray(":5.0") << false << UtmpEntries{entry("pupil", "pts/7", ":5")} << pupil;
		QTest::newRow("entry without a user at the display")
			<< QByteArray(":5") << false << UtmpEntries{entry("", ":5")} << QString();
		QTest::newRow("user at another display") << QByteArray(":5") << false << UtmpEntries{entry("pupil", ":6")} << QString();
		QTest::newRow("display 5 is not display 50")
			<< QByteArray(":5") << false << UtmpEntries{entry("pupil", ":50"), entry("pupil", "pts/7", ":50")} << QString();
		QTest::newRow("user logged out at the display")
			<< QByteArray(":5") << false << UtmpEntries{entry("pupil", ":5", {}, 1000, DEAD_PROCESS)} << QString();
		QTest::newRow("newest of two log-ins at the display")
			<< QByteArray(":5") << false << UtmpEntries{entry("teacher", ":5", {}, 2000), entry("pupil", ":5", {}, 1000)}
			<< QStringLiteral("teacher");
		QTest::newRow("user with an account at the display")
			<< QByteArray(":5") << false << UtmpEntries{entry("nobody", ":5")} << QStringLiteral("nobody");
		QTest::newRow("user at the own terminal")
			<< QByteArray() << true << UtmpEntries{entry("pupil", SessionWithoutLogind::OwnTerminal)} << pupil;
		QTest::newRow("user at another terminal")
			<< QByteArray() << true << UtmpEntries{entry("pupil", "tty63")} << QString();
		QTest::newRow("neither display nor terminal")
			<< QByteArray() << false << UtmpEntries{entry("pupil", ":5"), entry("pupil", "tty1")} << QString();
	}

	void sessionUserWithoutLogind()
	{
		QFETCH(QByteArray, display);
		QFETCH(bool, onTerminal);
		QFETCH(UtmpEntries, entries);
		QFETCH(QString, user);

		SessionWithoutLogind session(display, onTerminal ? SessionWithoutLogind::Input::Terminal
														: SessionWithoutLogind::Input::Nothing);
		QVERIFY(session.isValid());
		QVERIFY(session.writeUtmp(entries));
		QVERIFY(LinuxSessionFunctions::ownSessionProperties().isEmpty());

		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName), user);
		QCOMPARE(m_functions.loggedOnUser(PlatformUserFunctions::UserProperty::FullName),
				 user.isEmpty() ? QString() : gecosName(user));
		QCOMPARE(LinuxSessionFunctions().ownSessionHasUser(), user.isEmpty() == false);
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

	void authenticate_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("password");
		QTest::addColumn<bool>("accepted");

		if (::geteuid() != 0)
		{
			QSKIP("checking another user's password needs root, and creating the test user too");
		}

		m_testUser = std::make_unique<TestUser>();
		QVERIFY2(m_testUser->isValid(), "could not create the test user");

		const auto& name = m_testUser->name();
		const auto& password = m_testUser->password();

		QTest::newRow("right password") << name << password << true;
		QTest::newRow("wrong password") << name << QStringLiteral("wrong") << false;
		QTest::newRow("password with a suffix") << name << password + QStringLiteral("x") << false;
		QTest::newRow("password cut short") << name << password.chopped(1) << false;
		QTest::newRow("empty password") << name << QString() << false;
		QTest::newRow("name in other case") << name.toUpper() << password << false;
		QTest::newRow("unknown user") << QStringLiteral("talvo-no-such-user") << password << false;
		QTest::newRow("empty name") << QString() << password << false;
	}

	void authenticate()
	{
		QFETCH(QString, name);
		QFETCH(QString, password);
		QFETCH(bool, accepted);

		QCOMPARE(m_functions.authenticate(name, password.toUtf8()), accepted);
	}

	void authenticateLockedAccount()
	{
		if (::geteuid() != 0)
		{
			QSKIP("locking an account needs root");
		}

		TestUser user;
		QVERIFY2(user.isValid(), "could not create the test user");
		QVERIFY(m_functions.authenticate(user.name(), user.password().toUtf8()));

		QVERIFY(TestUser::retry(QStringLiteral("usermod"), {QStringLiteral("--lock"), QStringLiteral("--"), user.name()}));

		QCOMPARE(m_functions.authenticate(user.name(), user.password().toUtf8()), false);
	}

	// logind as a script on the search path that knows one session and records what it is asked
	void logOffUser_data()
	{
		QTest::addColumn<QString>("servedSession");
		QTest::addColumn<QString>("sessionClass");
		QTest::addColumn<bool>("terminated");

		QTest::newRow("user session") << "c7" << "user" << true;
		QTest::newRow("log-in screen") << "c7" << "greeter" << false;
		QTest::newRow("unknown session") << "c8" << "user" << false;
	}

	void logOffUser()
	{
		QFETCH(QString, servedSession);
		QFETCH(QString, sessionClass);
		QFETCH(bool, terminated);

		QTemporaryDir fakeBin;
		QFile script(fakeBin.filePath(QStringLiteral("loginctl")));
		QVERIFY(script.open(QFile::WriteOnly));
		script.write(QStringLiteral("#!/bin/sh\n"
									"printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
									"case \"$*\" in\n"
									"  *list-sessions*) echo 'c7 1000 alice seat0 tty2' ;;\n"
									"  *show-session*) printf 'Id=c7\\nName=alice\\nUser=1000\\nType=x11\\nClass=%1\\n"
									"State=active\\nSeat=seat0\\nActive=yes\\n' ;;\n"
									"esac\n")
						 .arg(sessionClass)
						 .toUtf8());
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

		const auto previousPath = qgetenv("PATH");
		qputenv("PATH", QFile::encodeName(fakeBin.path()) + ':' + previousPath);
		qputenv("XDG_SESSION_ID", servedSession.toUtf8());
		m_functions.logOffUser();
		qunsetenv("XDG_SESSION_ID");
		qputenv("PATH", previousPath);

		QFile calls(fakeBin.filePath(QStringLiteral("calls")));
		QVERIFY(calls.open(QFile::ReadOnly));
		QCOMPARE(calls.readAll().contains("terminate-session -- c7"), terminated);
	}

	void cleanupTestCase()
	{
		m_testUser.reset();
	}

private:
	LinuxUserFunctions m_functions;
	std::unique_ptr<TestUser> m_testUser;

};


QTEST_GUILESS_MAIN(tst_LinuxUserFunctions)
#include "tst_LinuxUserFunctions.moc"
