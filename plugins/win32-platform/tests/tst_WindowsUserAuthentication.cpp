// The log-on check under Wine, which has no NTLM package and whose LogonUserW accepts anything with a token
// whose user cannot be read: the split of DOMAIN\user, the providers of the alternative check tried in
// order (refusals and acceptance come from a stand-in, which accepts with a real token of the test's own
// user), the identity that a log-on must prove, and the setting that chooses the check, read anew each time.
#include <QTest>

#include "LocalAccount.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsUserFunctions.h"

#include <sddl.h>

namespace {

const QString NoPackageMessage = QStringLiteral("QuerySecurityPackageInfo failed with 80090305\n");

// What one LogonUserW call was given; a null domain as a null text.
struct LogonCall
{
	QString user;
	QString domain;
	QString password;
	DWORD logonType{0};
	DWORD provider{0};
};

// Refuses the first calls and accepts from the given call on (never when negative), with the own token.
class LogonStandIn
{
public:
	explicit LogonStandIn(int acceptedCall) :
		m_acceptedCall(acceptedCall)
	{
	}

	WindowsUserFunctions::SystemCalls systemCalls()
	{
		WindowsUserFunctions::SystemCalls calls;
		calls.logonUser = [this](LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider,
								 PHANDLE token) {
			m_calls.append({QString::fromWCharArray(user), domain ? QString::fromWCharArray(domain) : QString(),
							QString::fromWCharArray(password), logonType, provider});
			if (m_acceptedCall < 0 || m_calls.size() <= m_acceptedCall)
			{
				SetLastError(ERROR_LOGON_FAILURE);
				return FALSE;
			}
			*token = LocalAccount::userToken();
			return TRUE;
		};
		return calls;
	}

	const QList<LogonCall>& calls() const
	{
		return m_calls;
	}

	QList<DWORD> providers() const
	{
		QList<DWORD> result;
		for (const auto& call : m_calls)
		{
			result.append(call.provider);
		}
		return result;
	}

private:
	const int m_acceptedCall;
	QList<LogonCall> m_calls;

};

void useAlternativeCheck(bool alternative)
{
	Win32PlatformConfiguration(&TalvoCore::config()).setDisableSSPIBasedUserAuthentication(alternative);
}

QByteArray sidFromString(const QString& text)
{
	PSID sid = nullptr;
	if (ConvertStringSidToSidW(reinterpret_cast<LPCWSTR>(text.utf16()), &sid) == FALSE)
	{
		return {};
	}
	const QByteArray result(reinterpret_cast<const char*>(sid), int(GetLengthSid(sid)));
	LocalFree(sid);
	return result;
}

}


class tst_WindowsUserAuthentication : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup()
	{
		TalvoCore::config().removeValue(QStringLiteral("DisableSSPIBasedUserAuthentication"), QStringLiteral("Windows"));
	}

	// DOMAIN\user is split; any other number of backslashes leaves the whole name as the user, with no domain
	void nameSplit_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("domain");

		QTest::newRow("domain and user") << "a\\b" << "b" << "a";
		QTest::newRow("two backslashes: whole") << "a\\b\\c" << "a\\b\\c" << QString();
		QTest::newRow("no domain: null") << "pupil" << "pupil" << QString();
		QTest::newRow("empty domain: null") << "\\pupil" << "pupil" << QString();
		QTest::newRow("trailing backslash") << "SCHOOL\\" << "" << "SCHOOL";
	}

	void nameSplit()
	{
		QFETCH(QString, username);
		QFETCH(QString, user);
		QFETCH(QString, domain);

		useAlternativeCheck(true);
		LogonStandIn standIn(-1);
		WindowsUserFunctions functions(standIn.systemCalls());
		const auto password = QStringLiteral("p\u00e4ss w\u00f6rd \u20ac");
		QCOMPARE(functions.authenticate(username, password.toUtf8()), false);

		QCOMPARE(standIn.calls().size(), 3);
		for (const auto& call : standIn.calls())
		{
			QCOMPARE(call.user, user);
			QCOMPARE(call.domain.isNull(), domain.isEmpty());
			QCOMPARE(call.domain, domain);
			QCOMPARE(call.password, password);
			QCOMPARE(call.logonType, DWORD(LOGON32_LOGON_NETWORK));
		}
	}

	// the providers default, NT 5 and NT 4 in this order, up to the first that gives a token
	void providers_data()
	{
		QTest::addColumn<int>("acceptedCall");
		QTest::addColumn<QList<DWORD>>("providers");
		QTest::addColumn<bool>("accepted");

		QTest::newRow("accepted at once") << 0 << QList<DWORD>{0} << true;
		QTest::newRow("accepted by the second") << 1 << QList<DWORD>{0, 3} << true;
		QTest::newRow("accepted by the last") << 2 << QList<DWORD>{0, 3, 2} << true;
		QTest::newRow("refused by all") << -1 << QList<DWORD>{0, 3, 2} << false;
	}

	void providers()
	{
		QFETCH(int, acceptedCall);
		QFETCH(QList<DWORD>, providers);
		QFETCH(bool, accepted);

		useAlternativeCheck(true);
		LogonStandIn standIn(acceptedCall);
		WindowsUserFunctions functions(standIn.systemCalls());
		QCOMPARE(functions.authenticate(LocalAccount::userName(), QByteArrayLiteral("secret")), accepted);
		QCOMPARE(standIn.providers(), providers);
	}

	// A token is not enough: it must be of the account named. The stand-in always answers with the
	// test's own user's token.
	void identity_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<bool>("accepted");
		QTest::addColumn<QString>("warning");

		const auto user = LocalAccount::userName();
		QTest::newRow("the account itself") << user << true << QString();
		QTest::newRow("the account with its computer") << LocalAccount::computerName() + QLatin1Char('\\') + user << true
													   << QString();
		QTest::newRow("an unknown name") << "nosuchuser" << false
										 << "could not look up the account \"nosuchuser\" to confirm its log-on: 1332";
		QTest::newRow("another account") << "Administrators" << false
										 << "the log-on belongs to another account than the one named";
		QTest::newRow("the guest") << "Guest" << false << "could not look up the account \"Guest\" to confirm its log-on: 1332";
	}

	void identity()
	{
		QFETCH(QString, username);
		QFETCH(bool, accepted);
		QFETCH(QString, warning);

		useAlternativeCheck(true);
		LogonStandIn standIn(0);
		WindowsUserFunctions functions(standIn.systemCalls());
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.authenticate(username, QByteArrayLiteral("secret")), accepted);
		QCOMPARE(standIn.calls().size(), 1);
		QCOMPARE(recorder.texts(QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList{warning});
	}

	// Wine's own LogonUserW says yes to anything, with a token whose user cannot be read: nobody passes,
	// and the first call ends the check
	void wineLogon_data()
	{
		QTest::addColumn<QString>("username");

		QTest::newRow("the Wine user, any password") << LocalAccount::userName();
		QTest::newRow("an unknown name") << "nosuchuser";
		QTest::newRow("the guest") << "Guest";
	}

	void wineLogon()
	{
		QFETCH(QString, username);

		useAlternativeCheck(true);
		int calls = 0;
		WindowsUserFunctions::SystemCalls systemCalls;
		systemCalls.logonUser = [&calls](LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider,
										 PHANDLE token) {
			++calls;
			return LogonUserW(user, domain, password, logonType, provider, token);
		};
		WindowsUserFunctions functions(systemCalls);
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.authenticate(username, QByteArrayLiteral("wrong")), false);
		QCOMPARE(calls, 1);
		QVERIFY2(recorder.texts(QtWarningMsg).value(0).startsWith(QStringLiteral("the user of the log-on token cannot be read:")),
				 qPrintable(recorder.all()));
	}

	// the default check: Wine has no NTLM package
	void handshake()
	{
		WindowsUserFunctions functions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.authenticate(LocalAccount::userName(), QByteArrayLiteral("secret")), false);
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList{NoPackageMessage});
	}

	// the setting is read at every check, not once
	void settingReadEachTime()
	{
		LogonStandIn standIn(-1);
		WindowsUserFunctions functions(standIn.systemCalls());

		for (const bool alternative : {false, true, false, true})
		{
			useAlternativeCheck(alternative);
			const auto callsBefore = standIn.calls().size();
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QCOMPARE(functions.authenticate(QStringLiteral("pupil"), QByteArrayLiteral("secret")), false);
			QCOMPARE(standIn.calls().size() - callsBefore, alternative ? 3 : 0);
			QCOMPARE(recorder.texts(QtCriticalMsg), alternative ? QStringList() : QStringList{NoPackageMessage});
		}
	}

	// the identity a log-on proves, on identifiers as the system writes them
	void confirmedIdentity_data()
	{
		QTest::addColumn<QString>("tokenUser");
		QTest::addColumn<QString>("account");
		QTest::addColumn<bool>("confirmed");
		QTest::addColumn<bool>("guest");

		QTest::newRow("the same account") << "S-1-5-21-10-20-30-1000" << "S-1-5-21-10-20-30-1000" << true << false;
		QTest::newRow("another account of the computer") << "S-1-5-21-10-20-30-1001" << "S-1-5-21-10-20-30-1000" << false << false;
		QTest::newRow("the same number on another computer") << "S-1-5-21-10-20-31-1000" << "S-1-5-21-10-20-30-1000" << false << false;
		QTest::newRow("the guest for another name") << "S-1-5-21-10-20-30-501" << "S-1-5-21-10-20-30-1000" << false << true;
		QTest::newRow("the guest named as such") << "S-1-5-21-10-20-30-501" << "S-1-5-21-10-20-30-501" << false << true;
		QTest::newRow("the administrator") << "S-1-5-21-10-20-30-500" << "S-1-5-21-10-20-30-500" << true << false;
		QTest::newRow("a built-in alias numbered 501 is no guest") << "S-1-5-32-501" << "S-1-5-32-501" << true << false;
		QTest::newRow("another authority numbered 501 is no guest") << "S-1-16-21-501" << "S-1-16-21-501" << true << false;
	}

	void confirmedIdentity()
	{
		QFETCH(QString, tokenUser);
		QFETCH(QString, account);
		QFETCH(bool, confirmed);
		QFETCH(bool, guest);

		auto tokenUserSid = sidFromString(tokenUser);
		auto accountSid = sidFromString(account);
		QVERIFY(tokenUserSid.isEmpty() == false);
		QVERIFY(accountSid.isEmpty() == false);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsUserFunctions::isGuestAccount(tokenUserSid.data()), guest);
		QCOMPARE(WindowsUserFunctions::isConfirmedIdentity(tokenUserSid.data(), accountSid.data()), confirmed);
		QCOMPARE(WindowsUserFunctions::isConfirmedIdentity(nullptr, accountSid.data()), false);
	}

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_WindowsUserAuthentication>(argc, argv);
}

#include "tst_WindowsUserAuthentication.moc"
