// talvo-service keeps talvo-server running: an ended server is back within 5 s, one that keeps ending
// waits longer each time, a server that ignores SIGTERM is killed 5 s after it, and in multi-session
// mode servers follow logind's graphical sessions.
#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

#include "LinuxServerProcess.h"
#include "LinuxServerSupervisor.h"
#include "ServiceRun.h"
#include "ShortTimeout.h"

namespace {

// A server must be back within this long after it ended.
constexpr int RestartBound = 5000;
// The service's delay before the first restart, doubled for each quick end after it.
constexpr auto RestartDelayName = LinuxServerProcess::RestartDelayName;
constexpr int RestartDelay = LinuxServerProcess::RestartDelay;
constexpr int ShortRestartDelay = 250;
// How long the service waits for a server to end before it kills it.
constexpr auto StopGracePeriodName = LinuxServerProcess::StopTimeoutName;
constexpr int StopGracePeriod = LinuxServerProcess::StopTimeout;
constexpr int ShortStopGracePeriod = 1000;
// How often the service looks at logind's sessions; stopping a server takes a moment more.
constexpr auto SessionScanIntervalName = LinuxServerSupervisor::SessionScanIntervalName;
constexpr int SessionScanInterval = LinuxServerSupervisor::SessionScanInterval;
constexpr int ShortSessionScanInterval = 500;
constexpr int SessionChangeSlack = 7000;
// stands for the restart delay in a row's log line
const auto TheDelay = QStringLiteral("<delay>");

QMap<QString, ServiceRun::ServerRecord> bySession(const ServiceRun::ServerRecords& records)
{
	QMap<QString, ServiceRun::ServerRecord> result;
	for (const auto& record : records)
	{
		result[record.sessionId] = record;
	}
	return result;
}

}


class tst_ServiceRestart : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void restartsEndedServer_data()
	{
		QTest::addColumn<int>("signalNumber");
		QTest::addColumn<QString>("logLine");

		QTest::newRow("killed") << SIGKILL << QStringLiteral("server of session 0 crashed");
		QTest::newRow("ended by itself") << SIGTERM << QStringLiteral("server of session 0 exited with code 0 - restarting in <delay> ms");
	}

	void restartsEndedServer()
	{
		QFETCH(int, signalNumber);
		QFETCH(QString, logLine);
		const ShortTimeout restartDelay(RestartDelayName, ShortRestartDelay, RestartDelay);
		logLine.replace(TheDelay, QString::number(restartDelay.milliseconds()));

		ServiceRun service;
		QVERIFY(service.isValid());
		QVERIFY(service.start());

		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		const auto first = service.records(QStringLiteral("started")).first();

		QCOMPARE(::kill(pid_t(first.pid), signalNumber), 0);
		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 2, RestartBound);

		auto servers = service.records(QStringLiteral("started"));
		servers.remove(first.pid);
		const auto second = servers.first();
		QCOMPARE(second.sessionId, QStringLiteral("0"));
		QVERIFY(service.runningServers().contains(second.pid));

		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		QVERIFY(service.records(QStringLiteral("stopped")).contains(second.pid));

		const auto log = service.log();
		QVERIFY2(log.contains(logLine), qPrintable(log));
		QCOMPARE(log.count(QStringLiteral("Starting server for session 0")), 2);
	}

	void restartDelayGrows()
	{
		const ShortTimeout restartDelay(RestartDelayName, ShortRestartDelay, RestartDelay);
		ServiceRun service;
		QVERIFY(service.isValid());
		QVERIFY(service.start({{QStringLiteral("TALVO_TEST_STANDIN_EXIT_CODE"), QStringLiteral("2")}}));

		// each server ends at once: the delays before the next ones are the first one, twice and four times it
		const qint64 first = restartDelay.milliseconds();
		const QList<qint64> delays{first, 2 * first, 4 * first};
		QTRY_VERIFY_WITH_TIMEOUT(service.records(QStringLiteral("started")).size() > delays.size(),
								 ServiceRun::ProcessTimeout + 4 * (delays[0] + delays[1] + delays[2]));
		QVERIFY2(service.stop(SIGTERM), service.output().constData());

		QList<qint64> startTimes;
		const auto servers = service.records(QStringLiteral("started"));
		for (const auto& server : servers)
		{
			const QFileInfo record(QDir(service.recordsDirectory()).filePath(QStringLiteral("started-%1").arg(server.pid)));
			startTimes.append(record.lastModified().toMSecsSinceEpoch());
		}
		std::sort(startTimes.begin(), startTimes.end());
		for (int i = 0; i < delays.size(); ++i)
		{
			// the restart timer may fire a little early, never much
			const auto gap = startTimes[i + 1] - startTimes[i];
			QVERIFY2(gap >= delays[i] * 9 / 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
		}

		const auto log = service.log();
		QVERIFY2(log.contains(QStringLiteral("server of session 0 exited with code 2 - restarting in %1 ms").arg(delays[0])),
				 qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("restarting in %1 ms").arg(delays[1])), qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("restarting in %1 ms").arg(delays[2])), qPrintable(log));
	}

	void killsServerIgnoringTerminate()
	{
		const ShortTimeout stopGracePeriod(StopGracePeriodName, ShortStopGracePeriod, StopGracePeriod);
		ServiceRun service;
		QVERIFY(service.isValid());
		QVERIFY(service.start({{QStringLiteral("TALVO_TEST_STANDIN_IGNORE_TERM"), QStringLiteral("1")}}));

		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		const auto server = service.records(QStringLiteral("started")).first();

		QElapsedTimer stopping;
		stopping.start();
		QVERIFY2(service.stop(SIGTERM, stopGracePeriod.milliseconds() + ServiceRun::ProcessTimeout),
				 service.output().constData());

		// it had its grace period before it was killed
		QVERIFY(stopping.elapsed() >= stopGracePeriod.milliseconds() - stopGracePeriod.earliness());
		QVERIFY(::kill(pid_t(server.pid), 0) != 0);
		QVERIFY(service.records(QStringLiteral("stopped")).isEmpty());

		const auto log = service.log();
		QVERIFY2(log.contains(QStringLiteral("Terminating server of session 0")), qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("Service shutdown")), qPrintable(log));
	}

	void serversFollowSessions()
	{
		const ShortTimeout scanInterval(SessionScanIntervalName, ShortSessionScanInterval, SessionScanInterval);
		const auto sessionChangeBound = scanInterval.milliseconds() + SessionChangeSlack;
		ServiceRun service;
		QVERIFY(service.isValid());
		service.setValue(QStringLiteral("Service/MultiSession"), true);
		// only open graphical user sessions besides the console get servers of their own
		service.setLogindSessions({QStringLiteral("c1 1000 alice x11 user active :0"),
								   QStringLiteral("5 1001 bob x11 user online :1"),
								   QStringLiteral("6 1002 carol wayland user active "),
								   QStringLiteral("7 113 lightdm x11 greeter online :2"),
								   QStringLiteral("8 1003 dave tty user active "),
								   QStringLiteral("9 1004 erin x11 user closing :5")},
								  QStringLiteral("c1"));
		QVERIFY(service.start());

		QTRY_COMPARE_WITH_TIMEOUT(service.runningServers().size(), 3, ServiceRun::ProcessTimeout);
		auto servers = bySession(service.runningServers());
		QCOMPARE(servers.keys(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
		QCOMPARE(servers.value(QStringLiteral("0")).logindSession, QStringLiteral("c1"));
		QCOMPARE(servers.value(QStringLiteral("0")).display, QStringLiteral(":0"));
		QCOMPARE(servers.value(QStringLiteral("1")).logindSession, QStringLiteral("5"));
		QCOMPARE(servers.value(QStringLiteral("1")).display, QStringLiteral(":1"));
		QCOMPARE(servers.value(QStringLiteral("2")).logindSession, QStringLiteral("6"));
		const auto consolePid = servers.value(QStringLiteral("0")).pid;
		const auto bobPid = servers.value(QStringLiteral("1")).pid;
		const auto carolPid = servers.value(QStringLiteral("2")).pid;

		// bob logs out, frank logs in: frank takes the number bob gave back
		service.setLogindSessions({QStringLiteral("c1 1000 alice x11 user active :0"),
								   QStringLiteral("6 1002 carol wayland user active "),
								   QStringLiteral("10 1005 frank x11 user online :3")},
								  QStringLiteral("c1"));
		QTRY_VERIFY_WITH_TIMEOUT(service.records(QStringLiteral("stopped")).contains(bobPid), sessionChangeBound);
		QTRY_COMPARE_WITH_TIMEOUT(service.runningServers().size(), 3, ServiceRun::ProcessTimeout);
		servers = bySession(service.runningServers());
		QCOMPARE(servers.value(QStringLiteral("1")).logindSession, QStringLiteral("10"));
		QCOMPARE(servers.value(QStringLiteral("0")).pid, consolePid);
		QCOMPARE(servers.value(QStringLiteral("2")).pid, carolPid);

		// the console switches to carol: her server becomes the console's, alice's session keeps one
		service.setLogindSessions({QStringLiteral("c1 1000 alice x11 user online :0"),
								   QStringLiteral("6 1002 carol wayland user active "),
								   QStringLiteral("10 1005 frank x11 user online :3")},
								  QStringLiteral("6"));
		QTRY_VERIFY_WITH_TIMEOUT(service.records(QStringLiteral("stopped")).contains(consolePid), sessionChangeBound);
		QTRY_VERIFY_WITH_TIMEOUT(service.records(QStringLiteral("stopped")).contains(carolPid), ServiceRun::ProcessTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(service.runningServers().size(), 3, ServiceRun::ProcessTimeout);
		servers = bySession(service.runningServers());
		QCOMPARE(servers.value(QStringLiteral("0")).logindSession, QStringLiteral("6"));
		QCOMPARE(servers.value(QStringLiteral("1")).logindSession, QStringLiteral("10"));
		QCOMPARE(servers.value(QStringLiteral("2")).logindSession, QStringLiteral("c1"));

		const auto running = service.runningServers();
		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		for (const auto& server : running)
		{
			QVERIFY(service.records(QStringLiteral("stopped")).contains(server.pid));
		}
		QVERIFY(service.log().contains(QStringLiteral("Session ID changed from \"c1\" to \"6\"")));
	}

	void sessionsBeyondTheLimit()
	{
		const ShortTimeout scanInterval(SessionScanIntervalName, ShortSessionScanInterval, SessionScanInterval);
		const auto sessionChangeBound = scanInterval.milliseconds() + SessionChangeSlack;
		ServiceRun service;
		QVERIFY(service.isValid());
		service.setValue(QStringLiteral("Service/MultiSession"), true);
		service.setValue(QStringLiteral("Service/MaximumSessionCount"), 2);
		service.setLogindSessions({QStringLiteral("c1 1000 alice x11 user active :0"),
								   QStringLiteral("5 1001 bob x11 user online :1"),
								   QStringLiteral("6 1002 carol x11 user online :2")},
								  QStringLiteral("c1"));
		QVERIFY(service.start());

		QTRY_COMPARE_WITH_TIMEOUT(service.runningServers().size(), 2, ServiceRun::ProcessTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(service.log().contains(QStringLiteral("no free session number for logind session \"6\"")),
								 ServiceRun::ProcessTimeout);
		const auto servers = bySession(service.runningServers());
		QCOMPARE(servers.keys(), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

		// bob leaves: carol gets the number
		service.setLogindSessions({QStringLiteral("c1 1000 alice x11 user active :0"),
								   QStringLiteral("6 1002 carol x11 user online :2")},
								  QStringLiteral("c1"));
		QTRY_COMPARE_WITH_TIMEOUT(bySession(service.runningServers()).value(QStringLiteral("1")).logindSession,
								  QStringLiteral("6"), sessionChangeBound);

		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		QCOMPARE(service.log().count(QStringLiteral("no free session number")), 1);
	}

};


QTEST_GUILESS_MAIN(tst_ServiceRestart)
#include "tst_ServiceRestart.moc"
