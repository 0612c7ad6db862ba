// The session interface's look-ups: the conversions of client addresses and session times on byte
// tables (Wine answers neither), which sessions count as in use, and, against Wine's real system, the
// own session, its facts and user, and processes found by program name and by user.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "LocalAccount.h"
#include "MessageRecorder.h"
#include "WtsSessionManager.h"

Q_DECLARE_METATYPE(WtsSessionManager::SessionInfo)

namespace {

constexpr int ProcessTimeout = 60000;
// a copy of the test child waits this long at most to be found
constexpr int StandInLifetimeSeconds = 120;

// A copy of the test child under a program name that Wine does not run, waiting to be found.
class StandIn
{
public:
	StandIn(const QTemporaryDir& directory, const QString& name)
	{
		const auto path = directory.filePath(name);
		QFile::remove(path);
		QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-session-child.exe"), path);
		m_process.start(path, {QStringLiteral("--wait"), QString::number(StandInLifetimeSeconds)});
		m_process.waitForStarted(ProcessTimeout);
	}

	~StandIn()
	{
		m_process.kill();
		m_process.waitForFinished(ProcessTimeout);
	}

	DWORD processId() const
	{
		return DWORD(m_process.processId());
	}

	bool isRunning() const
	{
		return m_process.state() == QProcess::Running;
	}

private:
	QProcess m_process;

};

WTS_CLIENT_ADDRESS clientAddress(DWORD family, const QByteArray& bytes)
{
	WTS_CLIENT_ADDRESS address{};
	address.AddressFamily = family;
	memcpy(address.Address, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), sizeof(address.Address))));
	return address;
}

}


class tst_WtsSessionManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void clientAddresses_data()
	{
		QTest::addColumn<uint>("family");
		QTest::addColumn<QByteArray>("bytes");
		QTest::addColumn<QString>("text");

		QTest::newRow("IPv4") << 2u << QByteArray::fromHex("00000A010203") << "10.1.2.3";
		QTest::newRow("IPv4, no leading zeros") << 2u << QByteArray::fromHex("0000FF000001") << "255.0.0.1";
		QTest::newRow("IPv6, no group shortened") << 23u << QByteArray::fromHex("000020010DB8000000000000000000000001")
												  << "2001:0db8:0000:0000:0000:0000:0000:0001";
		QTest::newRow("IPv6, lower case") << 23u << QByteArray::fromHex("0000FE80ABCD00000000000000000000FFFF")
										  << "fe80:abcd:0000:0000:0000:0000:0000:ffff";
		QTest::newRow("unspecified, text to its first zero") << 0u << QByteArray("client-7\0tail", 13) << "client-7";
		QTest::newRow("unspecified, Latin-1") << 0u << QByteArray("caf\xe9", 4) << QStringLiteral("caf\u00e9");
		QTest::newRow("unspecified, no zero in the array") << 0u << QByteArray(20, 'a') << QString(20, QLatin1Char('a'));
		QTest::newRow("unspecified, empty") << 0u << QByteArray(20, 0) << QString();
		QTest::newRow("other family") << 17u << QByteArray::fromHex("00000A010203") << QString();
	}

	void clientAddresses()
	{
		QFETCH(uint, family);
		QFETCH(QByteArray, bytes);
		QFETCH(QString, text);

		QCOMPARE(WtsSessionManager::clientAddressToString(clientAddress(family, bytes)), text);
	}

	void uptimes_data()
	{
		QTest::addColumn<qint64>("connectTime");
		QTest::addColumn<qint64>("logonTime");
		QTest::addColumn<qint64>("currentTime");
		QTest::addColumn<qint64>("uptime");

		constexpr qint64 Second = WtsSessionManager::SessionTimeUnitsPerSecond;
		// a time of the year 2026 in 100-ns units since 1601
		constexpr qint64 Start = 134100000000000000;
		QTest::newRow("log-on 30 s after the connection") << Start << Start + 30 * Second << Start + 100 * Second << qint64(70);
		QTest::newRow("reconnected after the log-on") << Start + 50 * Second << Start << Start + 100 * Second << qint64(50);
		QTest::newRow("fractions are cut off") << Start << Start << Start + 70 * Second + Second * 9 / 10 << qint64(70);
		QTest::newRow("clock behind, toward zero") << Start << Start << Start - Second / 2 << qint64(0);
		QTest::newRow("clock well behind") << Start << Start << Start - 3 * Second - 1 << qint64(-3);
	}

	void uptimes()
	{
		QFETCH(qint64, connectTime);
		QFETCH(qint64, logonTime);
		QFETCH(qint64, currentTime);
		QFETCH(qint64, uptime);

		WTSINFOW info{};
		info.ConnectTime.QuadPart = connectTime;
		info.LogonTime.QuadPart = logonTime;
		info.CurrentTime.QuadPart = currentTime;
		QCOMPARE(WtsSessionManager::sessionUptimeSeconds(info), uptime);
	}

	void sessionsInUse_data()
	{
		QTest::addColumn<int>("state");
		QTest::addColumn<QString>("station");
		QTest::addColumn<bool>("inUse");

		QTest::newRow("active") << int(WTSActive) << "RDP-Tcp#3" << true;
		QTest::newRow("active, no station name") << int(WTSActive) << QString() << true;
		QTest::newRow("disconnected") << int(WTSDisconnected) << "RDP-Tcp#3" << false;
		QTest::newRow("disconnected multiseat station") << int(WTSDisconnected) << "MultiSeat" << true;
		QTest::newRow("listening multiseat station") << int(WTSListen) << "MULTISEAT" << true;
		QTest::newRow("connected console") << int(WTSConnected) << "Console" << false;
		QTest::newRow("station name only begins so") << int(WTSDisconnected) << "multiseat2" << false;
	}

	void sessionsInUse()
	{
		QFETCH(int, state);
		QFETCH(QString, station);
		QFETCH(bool, inUse);

		auto name = station.toStdWString();
		WTS_SESSION_INFOW session{};
		session.SessionId = 3;
		session.State = WTS_CONNECTSTATE_CLASS(state);
		session.pWinStationName = station.isNull() ? nullptr : name.data();
		QCOMPARE(WtsSessionManager::isSessionInUse(session), inUse);
	}

	// what Wine gives: one session, on the console, and no session list
	void ownSession()
	{
		const auto session = WtsSessionManager::currentSession();
		QVERIFY(session != WtsSessionManager::InvalidSession);
		QCOMPARE(WtsSessionManager::activeConsoleSession(), session);
		QCOMPARE(WtsSessionManager::activeSessions(), QList<WtsSessionManager::SessionId>());
	}

	void sessionInformation_data()
	{
		QTest::addColumn<WtsSessionManager::SessionInfo>("info");
		QTest::addColumn<QString>("text");

		QTest::newRow("user name") << WtsSessionManager::SessionInfo::UserName << LocalAccount::userName();
		QTest::newRow("domain: the computer") << WtsSessionManager::SessionInfo::DomainName << LocalAccount::computerName();
		QTest::newRow("no client address on the console") << WtsSessionManager::SessionInfo::ClientAddress << QString();
	}

	void sessionInformation()
	{
		QFETCH(WtsSessionManager::SessionInfo, info);
		QFETCH(QString, text);

		QCOMPARE(WtsSessionManager::querySessionInformation(WtsSessionManager::currentSession(), info), text);
	}

	void sessionInformationRefused_data()
	{
		QTest::addColumn<uint>("session");
		QTest::addColumn<int>("info");
		QTest::addColumn<QString>("message");

		QTest::newRow("invalid session") << uint(WtsSessionManager::InvalidSession) << 0 << "called with invalid session ID";
		QTest::newRow("unknown information") << uint(WtsSessionManager::currentSession()) << 5
											 << "invalid session info WtsSessionManager::SessionInfo(5) requested";
		QTest::newRow("negative information") << uint(WtsSessionManager::currentSession()) << -1
											  << "invalid session info WtsSessionManager::SessionInfo(-1) requested";
	}

	void sessionInformationRefused()
	{
		QFETCH(uint, session);
		QFETCH(int, info);
		QFETCH(QString, message);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WtsSessionManager::querySessionInformation(session, WtsSessionManager::SessionInfo(info)), QString());
		QCOMPARE(recorder.texts(QtCriticalMsg), QStringList{message});
	}

	void userSid()
	{
		QCOMPARE(WtsSessionManager::queryUserSid(WtsSessionManager::currentSession()), LocalAccount::userSid());
	}

	void processByName()
	{
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const StandIn standIn(directory, QStringLiteral("talvo-findme.exe"));
		QVERIFY(standIn.isRunning());

		const auto session = WtsSessionManager::currentSession();
		QCOMPARE(WtsSessionManager::findProcessId(QStringLiteral("talvo-findme.exe"), session), standIn.processId());
		QCOMPARE(WtsSessionManager::findProcessId(QStringLiteral("TALVO-FINDME.EXE"), WtsSessionManager::InvalidSession),
				 standIn.processId());
		QCOMPARE(WtsSessionManager::findProcessId(QStringLiteral("talvo-findme.exe"), session + 1), WtsSessionManager::InvalidProcess);
		QCOMPARE(WtsSessionManager::findProcessId(QStringLiteral("talvo-findme"), session), WtsSessionManager::InvalidProcess);
		// a process of Wine's own
		QVERIFY(WtsSessionManager::findProcessId(QStringLiteral("services.exe"), WtsSessionManager::InvalidSession) !=
				WtsSessionManager::InvalidProcess);
	}

	// Without an explorer.exe the first process of the user that opens with full access; with one, the
	// first explorer.exe. Wine runs an explorer.exe of its own for the desktop once a program needs it:
	// then that one comes first.
	void processOfTheUser()
	{
		const auto wineExplorer = WtsSessionManager::findProcessId(QStringLiteral("explorer.exe"), WtsSessionManager::InvalidSession);

		const auto found = WtsSessionManager::findUserProcessId(LocalAccount::userName());
		QVERIFY(found != WtsSessionManager::InvalidProcess);
		const auto process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, found);
		QVERIFY(process != nullptr);
		CloseHandle(process);
		if (wineExplorer == WtsSessionManager::InvalidProcess)
		{
			QVERIFY(found != WtsSessionManager::findProcessId(QStringLiteral("explorer.exe"), WtsSessionManager::InvalidSession));
		}
		else
		{
			QCOMPARE(found, wineExplorer);
		}

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const StandIn explorer(directory, QStringLiteral("explorer.exe"));
		QVERIFY(explorer.isRunning());
		const auto expected = wineExplorer == WtsSessionManager::InvalidProcess ? explorer.processId() : wineExplorer;
		QCOMPARE(WtsSessionManager::findUserProcessId(LocalAccount::userName()), expected);
	}

	void processOfAnUnknownUser()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WtsSessionManager::findUserProcessId(QStringLiteral("nosuchuser")), WtsSessionManager::InvalidProcess);
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("could not look up SID structure:")),
				 qPrintable(recorder.all()));
	}

};


QTEST_GUILESS_MAIN(tst_WtsSessionManager)
#include "tst_WtsSessionManager.moc"
