// The own session on Windows as Wine gives it (the console, with its user, no remote client), the
// environment of the session's user, and settings of that user read from the registry as that user or
// from the program's own per-user settings.
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "MessageRecorder.h"
#include "TalvoCore.h"
#include "WindowsSessionFunctions.h"
#include "WtsSessionManager.h"

namespace {

constexpr int ProcessTimeout = 60000;
constexpr int StandInLifetimeSeconds = 120;
const QString TestKey = QStringLiteral("HKCU\\Software\\TalvoTest");
const QString MachineTestKey = QStringLiteral("HKLM\\Software\\TalvoTest");

bool reg(const QStringList& arguments)
{
	QProcess process;
	process.start(QStringLiteral("reg"), arguments);
	return process.waitForFinished(ProcessTimeout) && process.exitStatus() == QProcess::NormalExit &&
		   process.exitCode() == 0;
}

}


class tst_WindowsSessionFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		TalvoCore::setupApplicationParameters();
		QVERIFY(reg({QStringLiteral("add"), TestKey + QStringLiteral("\\Sub"), QStringLiteral("/v"), QStringLiteral("Value"),
					 QStringLiteral("/d"), QStringLiteral("from the user's hive"), QStringLiteral("/f")}));
		QVERIFY(reg({QStringLiteral("add"), MachineTestKey, QStringLiteral("/v"), QStringLiteral("Value"),
					 QStringLiteral("/d"), QStringLiteral("machine-wide"), QStringLiteral("/f")}));
	}

	void cleanupTestCase()
	{
		reg({QStringLiteral("delete"), TestKey, QStringLiteral("/f")});
		reg({QStringLiteral("delete"), MachineTestKey, QStringLiteral("/f")});
		QSettings(QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName())
			.remove(QStringLiteral("TalvoTest"));
	}

	void consoleSession()
	{
		WindowsSessionFunctions sessions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(sessions.ownSessionId(), 0);
		QCOMPARE(sessions.ownSessionType(), QStringLiteral("console"));
		QCOMPARE(sessions.ownSessionHasUser(), true);
		QCOMPARE(sessions.ownSessionHostName(), QHostInfo::localHostName());
		// a console session has no remote client
		QCOMPARE(sessions.ownSessionClientAddress(), QString());
		// Wine keeps no session times
		QCOMPARE(sessions.ownSessionUptime(), 0);
		QCOMPARE(recorder.texts(QtCriticalMsg).filter(QStringLiteral("invalid")), QStringList());
	}

	void environmentEntries_data()
	{
		QTest::addColumn<QStringList>("entries");
		QTest::addColumn<PlatformSessionFunctions::EnvironmentVariables>("variables");

		QTest::newRow("plain") << QStringList{QStringLiteral("A=1"), QStringLiteral("B=two words")}
							   << PlatformSessionFunctions::EnvironmentVariables{{QStringLiteral("A"), QStringLiteral("1")},
																				 {QStringLiteral("B"), QStringLiteral("two words")}};
		QTest::newRow("equals signs in the value") << QStringList{QStringLiteral("A=b=c"), QStringLiteral("D==")}
												   << PlatformSessionFunctions::EnvironmentVariables{{QStringLiteral("A"), QStringLiteral("b=c")},
																									 {QStringLiteral("D"), QStringLiteral("=")}};
		QTest::newRow("empty value") << QStringList{QStringLiteral("A=")}
									 << PlatformSessionFunctions::EnvironmentVariables{{QStringLiteral("A"), QString()}};
		QTest::newRow("no equals sign") << QStringList{QStringLiteral("NOTHING"), QStringLiteral("A=1")}
										<< PlatformSessionFunctions::EnvironmentVariables{{QStringLiteral("A"), QStringLiteral("1")}};
		QTest::newRow("the later one wins") << QStringList{QStringLiteral("A=1"), QStringLiteral("A=2")}
											<< PlatformSessionFunctions::EnvironmentVariables{{QStringLiteral("A"), QStringLiteral("2")}};
		// the system's per-drive folders
		QTest::newRow("drive folder") << QStringList{QStringLiteral("=C:=C:\\users")}
									  << PlatformSessionFunctions::EnvironmentVariables{{QString(), QStringLiteral("C:=C:\\users")}};
	}

	void environmentEntries()
	{
		QFETCH(QStringList, entries);
		QFETCH(PlatformSessionFunctions::EnvironmentVariables, variables);

		QCOMPARE(WindowsSessionFunctions::environmentFromEntries(entries), variables);
	}

	// the environment the system builds for the user of the session's explorer.exe, not that process's own
	void sessionEnvironment()
	{
		WindowsSessionFunctions sessions;
		{
			const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
			QCOMPARE(sessions.ownSessionEnvironment(), PlatformSessionFunctions::EnvironmentVariables());
			QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("OpenProcess()")), qPrintable(recorder.all()));
		}

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto path = directory.filePath(QStringLiteral("explorer.exe"));
		QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-session-child.exe"), path));
		QProcess explorer;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TALVO_TEST_LIVE_ONLY"), QStringLiteral("1"));
		explorer.setProcessEnvironment(environment);
		explorer.start(path, {QStringLiteral("--wait"), QString::number(StandInLifetimeSeconds)});
		QVERIFY(explorer.waitForStarted(ProcessTimeout));

		const auto variables = sessions.ownSessionEnvironment();
		explorer.kill();
		explorer.waitForFinished(ProcessTimeout);

		QVERIFY2(variables.value(QStringLiteral("USERPROFILE")).isEmpty() == false, qPrintable(variables.keys().join(QLatin1Char(' '))));
		QCOMPARE(variables.contains(QStringLiteral("TALVO_TEST_LIVE_ONLY")), false);
	}

	void settingsOfTheSessionUser_data()
	{
		QTest::addColumn<QString>("key");
		QTest::addColumn<QVariant>("value");

		QTest::newRow("the user's hive, through the user's identifier")
			<< "HKEY_CURRENT_USER\\Software\\TalvoTest\\Sub\\Value" << QVariant(QStringLiteral("from the user's hive"));
		QTest::newRow("another hive as it stands")
			<< "HKEY_LOCAL_MACHINE\\Software\\TalvoTest\\Value" << QVariant(QStringLiteral("machine-wide"));
		QTest::newRow("a value that is not there") << "HKEY_CURRENT_USER\\Software\\TalvoTest\\Sub\\Missing" << QVariant();
		QTest::newRow("a key that is not there") << "HKEY_CURRENT_USER\\Software\\TalvoTest\\None\\Value" << QVariant();
		QTest::newRow("the program's per-user settings") << "TalvoTest/Key" << QVariant(QStringLiteral("per user"));
		// only the registry's own spelling counts as a registry path
		QTest::newRow("lower-case hive name") << "hkey_current_user\\Software\\TalvoTest\\Sub\\Value" << QVariant();
	}

	void settingsOfTheSessionUser()
	{
		QFETCH(QString, key);
		QFETCH(QVariant, value);

		QSettings(QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName())
			.setValue(QStringLiteral("TalvoTest/Key"), QStringLiteral("per user"));

		const WindowsSessionFunctions sessions;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto result = sessions.querySettingsValueInCurrentSession(key);
		QCOMPARE(result.isValid(), value.isValid());
		if (value.isValid())
		{
			QCOMPARE(result.toString(), value.toString());
		}
		QCOMPARE(recorder.all(), QString());

		// the impersonation has ended
		HANDLE token = nullptr;
		QCOMPARE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token), FALSE);
		QCOMPARE(GetLastError(), DWORD(ERROR_NO_TOKEN));
	}

};


QTEST_GUILESS_MAIN(tst_WindowsSessionFunctions)
#include "tst_WindowsSessionFunctions.moc"
