// The Windows user functions against Wine's real system: the logged-on user, the groups of the computer
// and of a user (Wine lists no local groups, puts every user into Administrators and has no domain), group
// identifiers, the session list, and the log-off through its stand-in (a real one would end the prefix).
#include <QTest>

#include "LocalAccount.h"
#include "MessageRecorder.h"
#include "WindowsUserFunctions.h"
#include "WtsSessionManager.h"

namespace {

// the warnings of the domain look-ups where there is no domain, as Wine answers them
const QString NoControllerWarning = QStringLiteral("DsGetDcName() failed with 9003 falling back to NetGetDCName()");

QString controllerQueryWarning(const QString& domain)
{
	return QStringLiteral("querying domain controller for domain \"%1\" failed with: 2453").arg(domain);
}

bool threadImpersonates()
{
	HANDLE token = nullptr;
	if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
	{
		CloseHandle(token);
		return true;
	}
	return GetLastError() != ERROR_NO_TOKEN;
}

}


class tst_WindowsUserFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	// Wine's session: the Unix user, whose domain is the computer, so the bare name; no display name
	void loggedOnUser_data()
	{
		QTest::addColumn<PlatformUserFunctions::UserProperty>("property");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QStringList>("warnings");

		QTest::newRow("none: nothing asked") << PlatformUserFunctions::UserProperty::None << QString() << QStringList();
		QTest::newRow("login name: the bare user") << PlatformUserFunctions::UserProperty::LoginName
												   << LocalAccount::userName() << QStringList();
		QTest::newRow("full name: Wine has none") << PlatformUserFunctions::UserProperty::FullName << QString()
												  << QStringList{QStringLiteral("GetUserNameExW failed: 1332")};
		QTest::newRow("unknown property") << PlatformUserFunctions::UserProperty(7) << QString() << QStringList();
	}

	void loggedOnUser()
	{
		QFETCH(PlatformUserFunctions::UserProperty, property);
		QFETCH(QString, name);
		QFETCH(QStringList, warnings);

		QVERIFY(name.isEmpty() == false || property != PlatformUserFunctions::UserProperty::LoginName);

		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.loggedOnUser(property), name);
		QCOMPARE(recorder.texts(QtWarningMsg), warnings);
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList());
		QCOMPARE(threadImpersonates(), false);
	}

	// a thread that already runs as the session's user keeps its own identity: nothing is impersonated,
	// so nothing is reverted
	void fullNameKeepsCallersImpersonation()
	{
		QVERIFY(ImpersonateSelf(SecurityImpersonation));
		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.loggedOnUser(PlatformUserFunctions::UserProperty::FullName), QString());
		const bool stillImpersonating = threadImpersonates();
		RevertToSelf();
		QVERIFY(stillImpersonating);
		QCOMPARE(recorder.texts(QtWarningMsg), QStringList{QStringLiteral("GetUserNameExW failed: 1332")});
	}

	void loginNameIsComputersAccount()
	{
		// what the session reports as the user's domain is this computer: a local account
		QCOMPARE(WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(),
															WtsSessionManager::SessionInfo::DomainName),
				 LocalAccount::computerName());
	}

	void userGroups_data()
	{
		QTest::addColumn<bool>("queryDomainGroups");
		QTest::addColumn<QStringList>("warnings");

		QTest::newRow("local only") << false << QStringList();
		// no controller found: the groups are asked of the local computer, which refuses
		QTest::newRow("with the domain's") << true
										   << QStringList{NoControllerWarning, controllerQueryWarning({}),
														  QStringLiteral("failed to fetch domain groups from DC \"\" 5")};
	}

	void userGroups()
	{
		QFETCH(bool, queryDomainGroups);
		QFETCH(QStringList, warnings);

		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.userGroups(queryDomainGroups), QStringList());
		QCOMPARE(recorder.texts(QtWarningMsg), warnings);
	}

	// a name without domain asks the computer's own domain's controller, DOMAIN\user that domain's
	void groupsOfUser_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<bool>("queryDomainGroups");
		QTest::addColumn<QStringList>("warnings");

		const auto user = LocalAccount::userName();
		const auto domainWarning = [](const QString& name, const QString& domain) {
			return QStringList{NoControllerWarning, controllerQueryWarning(domain),
							   // the log quotes the name, its backslashes doubled
							   QStringLiteral("failed to fetch domain groups for user \"%1\" from DC \"\" 124")
								   .arg(QString(name).replace(QLatin1Char('\\'), QStringLiteral("\\\\")))};
		};

		QTest::newRow("the Wine user, local") << user << false << QStringList();
		QTest::newRow("the Wine user, own domain") << user << true << domainWarning(user, {});
		const auto withDomain = QStringLiteral("SCHOOL\\") + user;
		QTest::newRow("named domain") << withDomain << true << domainWarning(withDomain, QStringLiteral("SCHOOL"));
	}

	void groupsOfUser()
	{
		QFETCH(QString, username);
		QFETCH(bool, queryDomainGroups);
		QFETCH(QStringList, warnings);

		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.groupsOfUser(username, queryDomainGroups), QStringList{QStringLiteral("Administrators")});
		QCOMPARE(recorder.texts(QtWarningMsg), warnings);
	}

	// local groups first, each name once at its first place, no empty names
	void combinedGroups_data()
	{
		QTest::addColumn<QStringList>("local");
		QTest::addColumn<QStringList>("domain");
		QTest::addColumn<QStringList>("groups");

		QTest::newRow("in both lists: once, at its local place")
			<< QStringList{"Teachers", "Staff"} << QStringList{"Domain Users", "Teachers"}
			<< QStringList{"Teachers", "Staff", "Domain Users"};
		QTest::newRow("twice in one list") << QStringList{"Staff", "Staff"} << QStringList{} << QStringList{"Staff"};
		QTest::newRow("empty names go") << QStringList{"", "Staff"} << QStringList{"", "Pupils"}
										<< QStringList{"Staff", "Pupils"};
		QTest::newRow("names differing in case are kept") << QStringList{"staff"} << QStringList{"Staff"}
														 << QStringList{"staff", "Staff"};
		QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{};
	}

	void combinedGroups()
	{
		QFETCH(QStringList, local);
		QFETCH(QStringList, domain);
		QFETCH(QStringList, groups);

		QCOMPARE(WindowsUserFunctions::combinedGroups(local, domain), groups);
	}

	void userGroupSecurityIdentifier_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("sid");

		QTest::newRow("built-in group") << "Administrators" << "S-1-5-32-544";
		QTest::newRow("another built-in group") << "Users" << "S-1-5-32-545";
		QTest::newRow("the user's account") << LocalAccount::userName() << LocalAccount::userSid();
		QTest::newRow("unknown group") << "NoSuchTalvoGroup" << QString();
	}

	void userGroupSecurityIdentifier()
	{
		QFETCH(QString, name);
		QFETCH(QString, sid);

		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.userGroupSecurityIdentifier(name), sid);
		QCOMPARE(recorder.texts(QtCriticalMsg),
				 sid.isEmpty() ? QStringList{QStringLiteral("Could not look up SID structure: 1332")} : QStringList());
	}

	// Wine lists no sessions
	void anyUserLoggedOn()
	{
		WindowsUserFunctions functions;
		QCOMPARE(functions.anyUserLoggedOn(), false);
	}

	void logOffUser()
	{
		QList<std::pair<UINT, DWORD>> calls;
		WindowsUserFunctions::SystemCalls systemCalls;
		systemCalls.exitWindows = [&calls](UINT flags, DWORD reason) {
			calls.append({flags, reason});
			return TRUE;
		};

		WindowsUserFunctions functions(systemCalls);
		functions.logOffUser();
		QCOMPARE(calls.size(), 1);
		QCOMPARE(calls[0].first, UINT(0x14));
		QCOMPARE(calls[0].second, DWORD(0));
	}

};


QTEST_GUILESS_MAIN(tst_WindowsUserFunctions)
#include "tst_WindowsUserFunctions.moc"
