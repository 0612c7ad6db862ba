// The Windows service core under Wine with the system the test gives (session lists, the console id,
// status reports, servers that are waiting processes of the test): the status it reports, its answers
// to control requests, the security of the server shutdown event, and both supervision loops through
// the session changes that matter.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <wtsapi32.h>

#include "MessageRecorder.h"
#include "ShortTimeout.h"
#include "PlatformSessionManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoServerProcess.h"
#include "WindowsServiceCore.h"
#include "support/TestServiceCoreSystem.h"

namespace {

constexpr int LoopTimeout = 60000;
constexpr int ShortStopTimeout = 300;
constexpr DWORD NoSession = WindowsServiceCoreSystem::InvalidSessionId;

// the session ids of the servers started so far, in start order
QList<DWORD> startedSessions(const TestServiceCoreSystem& system)
{
	QList<DWORD> sessions;
	for (const auto& start : system.starts())
	{
		sessions.append(start.baseProcessId - 1000);
	}
	return sessions;
}

int runningServers(const TestServiceCoreSystem& system)
{
	int running = 0;
	for (const auto& start : system.starts())
	{
		running += TestServiceCoreSystem::exitCode(start) == STILL_ACTIVE ? 1 : 0;
	}
	return running;
}

// the map the session manager serves, as a server of the session asks for its number
QMap<QString, int> servedMap()
{
	QMap<QString, int> map;
	for (const auto& key : {QStringLiteral("0 (console)"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"),
							QStringLiteral("7")})
	{
		const auto number = PlatformSessionManager::resolveSessionId(key, TalvoCore::Component::Server);
		if (number >= 0)
		{
			map[key] = number;
		}
	}
	return map;
}

// the supervision loop in a thread of its own, as the service's own thread runs it
class SupervisionThread : public QThread
{
public:
	explicit SupervisionThread(WindowsServiceCore& core) :
		m_core(core)
	{
	}

	~SupervisionThread() override
	{
		m_core.serviceCtrl(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
		wait();
	}

protected:
	void run() override
	{
		m_core.superviseServers();
	}

private:
	WindowsServiceCore& m_core;

};

}


class tst_WindowsServiceCore : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_system = new TestServiceCoreSystem;
		m_systemOwner.reset(m_system);
	}

	void cleanup()
	{
		m_supervision.reset();
		m_core.reset();
		m_systemOwner.reset();
		m_configuration.reset();
	}

	void reportedStatus_data()
	{
		QTest::addColumn<DWORD>("state");
		QTest::addColumn<DWORD>("waitHint");
		QTest::addColumn<DWORD>("controlsAccepted");
		QTest::addColumn<bool>("pending");

		QTest::newRow("start pending") << DWORD(SERVICE_START_PENDING) << DWORD(15000) << DWORD(0) << true;
		QTest::newRow("running") << DWORD(SERVICE_RUNNING) << DWORD(0) << DWORD(0x85) << false;
		QTest::newRow("stop pending") << DWORD(SERVICE_STOP_PENDING) << DWORD(0) << DWORD(0x85) << true;
		QTest::newRow("stopped") << DWORD(SERVICE_STOPPED) << DWORD(0) << DWORD(0x85) << false;
	}

	void reportedStatus()
	{
		QFETCH(DWORD, state);
		QFETCH(DWORD, waitHint);
		QFETCH(DWORD, controlsAccepted);
		QFETCH(bool, pending);

		makeCore(QStringLiteral("Local"));
		QVERIFY(m_core->reportStatus(state, NO_ERROR, waitHint));
		QVERIFY(m_core->reportStatus(state, NO_ERROR, waitHint));

		const auto reports = m_system->statusReports();
		QCOMPARE(reports.size(), 2);
		for (const auto& report : reports)
		{
			QCOMPARE(report.dwServiceType, DWORD(0));
			QCOMPARE(report.dwCurrentState, state);
			QCOMPARE(report.dwControlsAccepted, controlsAccepted);
			QCOMPARE(report.dwWaitHint, waitHint);
			QCOMPARE(report.dwWin32ExitCode, DWORD(NO_ERROR));
		}
		if (pending)
		{
			// a check point of the process's own, one higher at each pending report
			QVERIFY(reports.at(0).dwCheckPoint > 0);
			QCOMPARE(reports.at(1).dwCheckPoint, reports.at(0).dwCheckPoint + 1);
		}
		else
		{
			QCOMPARE(reports.at(0).dwCheckPoint, DWORD(0));
			QCOMPARE(reports.at(1).dwCheckPoint, DWORD(0));
		}
	}

	void controlRequests_data()
	{
		QTest::addColumn<DWORD>("code");
		QTest::addColumn<DWORD>("eventType");
		QTest::addColumn<bool>("stops");
		QTest::addColumn<bool>("replacesServer");

		QTest::newRow("stop") << DWORD(SERVICE_CONTROL_STOP) << DWORD(0) << true << false;
		QTest::newRow("shutdown") << DWORD(SERVICE_CONTROL_SHUTDOWN) << DWORD(0) << true << false;
		QTest::newRow("interrogate") << DWORD(SERVICE_CONTROL_INTERROGATE) << DWORD(0) << false << false;
		QTest::newRow("code outside the tables") << DWORD(200) << DWORD(0) << false << false;
		QTest::newRow("session lock") << DWORD(SERVICE_CONTROL_SESSIONCHANGE) << DWORD(WTS_SESSION_LOCK) << false << false;
		QTest::newRow("session log-on") << DWORD(SERVICE_CONTROL_SESSIONCHANGE) << DWORD(WTS_SESSION_LOGON) << false << true;
	}

	void controlRequests()
	{
		QFETCH(DWORD, code);
		QFETCH(DWORD, eventType);
		QFETCH(bool, stops);
		QFETCH(bool, replacesServer);

		m_system->setSessions({1}, 1);
		startSupervision(QStringLiteral("Local"));
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 1, LoopTimeout);
		QVERIFY(m_core->reportStatus(SERVICE_RUNNING, NO_ERROR, 0));

		const MessageRecorder recorder;
		WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), 1};
		QCOMPARE(m_core->serviceCtrl(code, eventType, &notification, nullptr), DWORD(NO_ERROR));

		// every request re-reports the state, stop pending from a stop on
		const auto report = m_system->statusReports().constLast();
		QCOMPARE(report.dwCurrentState, DWORD(stops ? SERVICE_STOP_PENDING : SERVICE_RUNNING));
		QCOMPARE(report.dwWaitHint, DWORD(0));

		if (stops)
		{
			// the loop wakes at once rather than at the end of its wait
			QElapsedTimer timer;
			timer.start();
			QVERIFY(m_supervision->wait(LoopTimeout));
			QVERIFY2(timer.elapsed() < WindowsServiceCore::SupervisionInterval, qPrintable(QString::number(timer.elapsed())));
			QVERIFY(recorder.texts(QtInfoMsg).contains(QStringLiteral("Service shutdown")));
			QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 0, LoopTimeout);
		}
		else if (replacesServer)
		{
			QTRY_COMPARE_WITH_TIMEOUT(m_system->starts().size(), 2, LoopTimeout);
			QVERIFY2(recorder.texts(QtInfoMsg).contains(QStringLiteral("Session ID changed from 1 to 1")),
					 qPrintable(recorder.all()));
			QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 1, LoopTimeout);
			QCOMPARE(TestServiceCoreSystem::exitCode(m_system->starts().constFirst()), DWORD(3));
		}
		else
		{
			// neither a wake-up nor a change: the loop goes on with its one server; a stop still ends it
			QVERIFY(m_supervision->isRunning());
			m_core->serviceCtrl(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
			QVERIFY(m_supervision->wait(LoopTimeout));
			QCOMPARE(m_system->starts().size(), 1);
			QVERIFY2(recorder.texts(QtInfoMsg).filter(QStringLiteral("Session ID changed")).isEmpty(),
					 qPrintable(recorder.all()));
		}
	}

	void serverShutdownEventSecurity()
	{
		m_system->setSessions({}, NoSession);
		startSupervision(QStringLiteral("Local"));

		// the loop made the event: read its access list as the system keeps it
		SmartHandle event;
		QTRY_VERIFY_WITH_TIMEOUT((event = SmartHandle(OpenEventW(READ_CONTROL, FALSE, WindowsServiceCore::ServerShutdownEventName)),
								  bool(event)), LoopTimeout);

		DWORD size = 0;
		GetKernelObjectSecurity(event.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
		QVERIFY(size > 0);
		QByteArray descriptor(int(size), 0);
		QVERIFY(GetKernelObjectSecurity(event.get(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size));

		LPWSTR text = nullptr;
		QVERIFY(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
																	 DACL_SECURITY_INFORMATION, &text, nullptr));
		const auto sddl = QString::fromWCharArray(text);
		LocalFree(text);

		// only the system and the administrators, each with every right; nobody else
		QVERIFY2(sddl.startsWith(QStringLiteral("D:P")), qPrintable(sddl));
		QCOMPARE(QRegularExpression(QStringLiteral("\\(A;;[^;]*;;;SY\\)")).match(sddl).hasMatch(), true);
		QCOMPARE(QRegularExpression(QStringLiteral("\\(A;;[^;]*;;;BA\\)")).match(sddl).hasMatch(), true);
		QCOMPARE(sddl.count(QLatin1Char('(')), 2);

		// and both may signal and reset it
		BOOL present = FALSE;
		BOOL defaulted = FALSE;
		PACL acl = nullptr;
		QVERIFY(GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted));
		QVERIFY(present && acl != nullptr);
		QCOMPARE(acl->AceCount, WORD(2));
		for (WORD index = 0; index < acl->AceCount; ++index)
		{
			void* ace = nullptr;
			QVERIFY(GetAce(acl, index, &ace));
			const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
			QCOMPARE(allowed->Header.AceType, BYTE(ACCESS_ALLOWED_ACE_TYPE));
			const auto mask = allowed->Mask;
			QVERIFY2((mask & GENERIC_ALL) != 0 || (mask & EVENT_MODIFY_STATE) == EVENT_MODIFY_STATE,
					 qPrintable(QString::number(mask, 16)));
		}
	}

	void consoleSession_data()
	{
		QTest::addColumn<DWORD>("firstConsole");
		QTest::addColumn<DWORD>("secondConsole");
		QTest::addColumn<DWORD>("notification");
		QTest::addColumn<QList<DWORD>>("started");
		QTest::addColumn<QString>("change");

		QTest::newRow("no console session, no server")
			<< NoSession << NoSession << DWORD(0) << QList<DWORD>{} << QString();
		QTest::newRow("console appears without notification")
			<< NoSession << DWORD(2) << DWORD(0) << QList<DWORD>{2} << "Session ID changed from 4294967295 to 2";
		QTest::newRow("console connect")
			<< NoSession << DWORD(2) << DWORD(WTS_CONSOLE_CONNECT) << QList<DWORD>{2} << "Session ID changed from 4294967295 to 2";
		QTest::newRow("log-on in the same session replaces the server")
			<< DWORD(1) << DWORD(1) << DWORD(WTS_SESSION_LOGON) << QList<DWORD>{1, 1} << "Session ID changed from 1 to 1";
		QTest::newRow("another session at the console")
			<< DWORD(1) << DWORD(3) << DWORD(WTS_CONSOLE_CONNECT) << QList<DWORD>{1, 3} << "Session ID changed from 1 to 3";
		QTest::newRow("console goes away")
			<< DWORD(1) << NoSession << DWORD(WTS_CONSOLE_DISCONNECT) << QList<DWORD>{1} << "Session ID changed from 1 to 4294967295";
	}

	void consoleSession()
	{
		QFETCH(DWORD, firstConsole);
		QFETCH(DWORD, secondConsole);
		QFETCH(DWORD, notification);
		QFETCH(QList<DWORD>, started);
		QFETCH(QString, change);

		m_system->setSessions({}, firstConsole);
		startSupervision(QStringLiteral("Local"));
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), firstConsole == NoSession ? 0 : 1, LoopTimeout);
		waitForIteration();

		const MessageRecorder recorder;
		m_system->setSessions({}, secondConsole);
		if (notification != 0)
		{
			WTSSESSION_NOTIFICATION data{sizeof(WTSSESSION_NOTIFICATION), secondConsole};
			m_core->serviceCtrl(SERVICE_CONTROL_SESSIONCHANGE, notification, &data, nullptr);
		}
		else
		{
			// without a notification the loop sees the change at the end of its wait
			m_core->serviceCtrl(SERVICE_CONTROL_INTERROGATE, 0, nullptr, nullptr);
		}

		if (change.isEmpty())
		{
			waitForIteration();
			QCOMPARE(startedSessions(*m_system), started);
		}
		else
		{
			QTRY_VERIFY2_WITH_TIMEOUT(recorder.texts(QtInfoMsg).contains(change), qPrintable(recorder.all()),
									  2 * WindowsServiceCore::SupervisionInterval + LoopTimeout);
			QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), started, LoopTimeout);
			QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), secondConsole == NoSession ? 0 : 1, LoopTimeout);
		}
	}

	void consoleServerThatEndsIsRestarted()
	{
		m_system->setSessions({}, 1);
		startSupervision(QStringLiteral("Local"));
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 1, LoopTimeout);

		QVERIFY(TestServiceCoreSystem::endServer(m_system->starts().constFirst()));
		// within one wait of the loop
		QTRY_COMPARE_WITH_TIMEOUT(m_system->starts().size(), 2, WindowsServiceCore::SupervisionInterval + LoopTimeout);
		QCOMPARE(startedSessions(*m_system), (QList<DWORD>{1, 1}));
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 1, LoopTimeout);
	}

	void multiSession()
	{
		const ShortTimeout stopTimeout(TalvoServerProcess::StopTimeoutName, ShortStopTimeout, TalvoServerProcess::StopTimeout);
		m_system->setSessions({1, 3, 5}, 1);
		startSupervision(QStringLiteral("Multi"));

		QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), (QList<DWORD>{1, 3, 5}), LoopTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 3, LoopTimeout);
		// the console keeps the number reserved for it and takes none of its own
		QCOMPARE(servedMap(), (QMap<QString, int>{{QStringLiteral("0 (console)"), 0}, {QStringLiteral("3"), 1},
												  {QStringLiteral("5"), 2}}));

		// 3 ends and 7 starts before the loop looks again
		m_system->setSessions({1, 5, 7}, 1);
		WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), 3};
		m_core->serviceCtrl(SERVICE_CONTROL_SESSIONCHANGE, WTS_REMOTE_DISCONNECT, &notification, nullptr);

		QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), (QList<DWORD>{1, 3, 5, 7}), LoopTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(servedMap(), (QMap<QString, int>{{QStringLiteral("0 (console)"), 0}, {QStringLiteral("5"), 2},
																   {QStringLiteral("7"), 1}}), LoopTimeout);
		// the server of 3 was stopped, the others run on
		QTRY_VERIFY_WITH_TIMEOUT(TestServiceCoreSystem::exitCode(m_system->starts().at(1)) != STILL_ACTIVE, LoopTimeout);
		QCOMPARE(runningServers(*m_system), 3);
	}

	void activeSession()
	{
		const ShortTimeout stopTimeout(TalvoServerProcess::StopTimeoutName, ShortStopTimeout, TalvoServerProcess::StopTimeout);
		const MessageRecorder recorder;
		m_system->setSessions({1, 4}, 1);
		startSupervision(QStringLiteral("Active"));

		// only the remote session gets a server, and the console reserved no number
		QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), QList<DWORD>{4}, LoopTimeout);
		QVERIFY2(recorder.texts(QtDebugMsg).contains(QStringLiteral("Opening session 0 for platform session \"4\"")),
				 qPrintable(recorder.all()));
		QVERIFY(recorder.texts(QtDebugMsg).filter(QStringLiteral("0 (console)")).isEmpty());
		waitForIteration();
		QCOMPARE(startedSessions(*m_system), QList<DWORD>{4});

		// the remote session ends: the console's server starts, its session opened under its decimal id
		m_system->setSessions({1}, 1);
		WTSSESSION_NOTIFICATION notification{sizeof(WTSSESSION_NOTIFICATION), 4};
		m_core->serviceCtrl(SERVICE_CONTROL_SESSIONCHANGE, WTS_SESSION_LOGOFF, &notification, nullptr);

		QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), (QList<DWORD>{4, 1}), LoopTimeout);
		QVERIFY2(recorder.texts(QtDebugMsg).contains(QStringLiteral("Closing session 0 for platform session \"4\"")),
				 qPrintable(recorder.all()));
		QVERIFY2(recorder.texts(QtDebugMsg).contains(QStringLiteral("Opening session 0 for platform session \"1\"")),
				 qPrintable(recorder.all()));
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 1, LoopTimeout);
	}

	void allSessionsRestartAndStop()
	{
		const ShortTimeout stopTimeout(TalvoServerProcess::StopTimeoutName, ShortStopTimeout, TalvoServerProcess::StopTimeout);
		m_system->setSessions({2, 6}, NoSession);
		// each server ends on an event of its own
		startSupervision(QStringLiteral("Multi"), false);
		QTRY_COMPARE_WITH_TIMEOUT(runningServers(*m_system), 2, LoopTimeout);

		// a server that ended is started again within one wait
		QVERIFY(TestServiceCoreSystem::endServer(m_system->starts().at(1)));
		QTRY_COMPARE_WITH_TIMEOUT(startedSessions(*m_system), (QList<DWORD>{2, 6, 6}),
								  WindowsServiceCore::SupervisionInterval + LoopTimeout);

		// a stop in the wait ends the loop at once and stops every server
		const MessageRecorder recorder;
		m_core->serviceCtrl(SERVICE_CONTROL_STOP, 0, nullptr, nullptr);
		QVERIFY(m_supervision->wait(LoopTimeout));
		QVERIFY(recorder.texts(QtInfoMsg).contains(QStringLiteral("Service shutdown")));
		QCOMPARE(recorder.texts(QtInfoMsg).count(QStringLiteral("Waiting for server to shutdown")), 2);
		QCOMPARE(runningServers(*m_system), 0);
	}

private:
	// mode Local, Active or Multi, as the configuration selects it
	void makeCore(const QString& mode)
	{
		// over a store that keeps nothing
		auto* store = Configuration::Object::createStore(Configuration::Store::Backend::None, Configuration::Store::Scope::System);
		m_configuration = std::make_unique<TalvoConfiguration>(store);
		m_configuration->setParent(nullptr);
		m_configuration->setMultiSessionModeEnabled(mode == QLatin1String("Multi"));
		m_configuration->setActiveSessionModeEnabled(mode == QLatin1String("Active"));
		m_configuration->setMaximumSessionCount(100);

		m_core = std::make_unique<WindowsServiceCore>(QStringLiteral("TalvoServiceTest"), []() {},
													  std::move(m_systemOwner), *m_configuration);
	}

	void startSupervision(const QString& mode, bool serversEndOnShutdownEvent = true)
	{
		// as the VNC server in a real one does
		if (serversEndOnShutdownEvent)
		{
			m_system->setServersEndOn(QString::fromWCharArray(WindowsServiceCore::ServerShutdownEventName));
		}
		makeCore(mode);
		m_supervision = std::make_unique<SupervisionThread>(*m_core);
		m_supervision->start();
	}

	// one more iteration of the loop has begun: it looked at the console session again
	void waitForIteration()
	{
		const auto queries = m_system->consoleQueries();
		QTRY_VERIFY_WITH_TIMEOUT(m_system->consoleQueries() > queries, WindowsServiceCore::SupervisionInterval + LoopTimeout);
	}

	std::unique_ptr<TalvoConfiguration> m_configuration;
	TestServiceCoreSystem* m_system{nullptr};
	std::unique_ptr<WindowsServiceCoreSystem> m_systemOwner;
	std::unique_ptr<WindowsServiceCore> m_core;
	std::unique_ptr<SupervisionThread> m_supervision;

};


QTEST_GUILESS_MAIN(tst_WindowsServiceCore)
#include "tst_WindowsServiceCore.moc"
