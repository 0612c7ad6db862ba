// A server process per session, with servers that are real waiting processes of the test: the token in
// the environment, restarts after an exit with the same token and a fresh start time, failed starts,
// and a stop that waits for a server that ends and terminates one that does not.
#include <QTest>

#include <memory>

#include "MessageRecorder.h"
#include "ShortTimeout.h"
#include "TalvoServerProcess.h"
#include "support/TestServiceCoreSystem.h"

namespace {

constexpr int ProcessTimeout = 60000;
constexpr int ShortStopTimeout = 300;

const QByteArray Token(256, 'c');

}


class tst_TalvoServerProcess : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void startsWithTheTokenInItsEnvironment()
	{
		TestServiceCoreSystem system;
		const MessageRecorder recorder;
		TalvoServerProcess server(7, Token, system);

		QCOMPARE(system.starts().size(), 1);
		const auto start = system.starts().constFirst();
		QCOMPARE(start.extraEnvironment, QStringList{QStringLiteral("TALVO_SERVICE_DATA_TOKEN=") + QString::fromLatin1(Token)});
		QCOMPARE(start.baseProcessId, DWORD(1007));
		QVERIFY(server.isRunning());
		QVERIFY(server.processHandle() != nullptr);
		QVERIFY(server.msecsSinceStart() >= 0);
		QVERIFY2(recorder.texts(QtInfoMsg).contains(QStringLiteral("Starting server for WTS session 7 with user \"user7\"")),
				 qPrintable(recorder.all()));
		// the token stays out of the log
		QVERIFY(recorder.all().contains(QString::fromLatin1(Token)) == false);

		// running: nothing to do
		QCOMPARE(server.startIfNotRunning(), false);
		QCOMPARE(system.starts().size(), 1);
	}

	void restartsAfterAnExit()
	{
		TestServiceCoreSystem system;
		TalvoServerProcess server(2, Token, system);
		const auto first = system.starts().constFirst();

		QVERIFY(TestServiceCoreSystem::endServer(first));
		QTRY_VERIFY_WITH_TIMEOUT(server.isRunning() == false, ProcessTimeout);
		QCOMPARE(TestServiceCoreSystem::exitCode(first), DWORD(3));
		QTRY_VERIFY_WITH_TIMEOUT(server.msecsSinceStart() > 100, ProcessTimeout);
		const auto ageBeforeRestart = server.msecsSinceStart();

		QCOMPARE(server.startIfNotRunning(), true);
		QCOMPARE(system.starts().size(), 2);
		QCOMPARE(system.starts().at(1).extraEnvironment, first.extraEnvironment);
		QVERIFY(server.isRunning());
		QVERIFY(server.msecsSinceStart() < ageBeforeRestart);
	}

	void failedStartIsRetried()
	{
		TestServiceCoreSystem system;
		system.setStartsFail(true);
		const MessageRecorder recorder;
		TalvoServerProcess server(4, Token, system);

		QVERIFY(recorder.texts(QtCriticalMsg).contains(QStringLiteral("Failed to start server!")));
		QVERIFY(server.processHandle() == nullptr);
		QCOMPARE(server.isRunning(), false);
		QVERIFY(server.msecsSinceStart() >= 0);

		system.setStartsFail(false);
		QCOMPARE(server.startIfNotRunning(), true);
		QVERIFY(server.isRunning());
		QCOMPARE(system.starts().size(), 2);
	}

	void stop_data()
	{
		QTest::addColumn<bool>("endsByItself");

		QTest::newRow("server that ends") << true;
		QTest::newRow("server that does not end") << false;
	}

	void stop()
	{
		QFETCH(bool, endsByItself);

		// a server that ends gets the real bound: on a loaded machine its end can take longer than the short one
		const int timeout = endsByItself ? int(TalvoServerProcess::StopTimeout) : ShortStopTimeout;
		const ShortTimeout stopTimeout(TalvoServerProcess::StopTimeoutName, timeout, TalvoServerProcess::StopTimeout);
		TestServiceCoreSystem system;
		TalvoServerProcess server(1, Token, system);
		const auto start = system.starts().constFirst();
		if (endsByItself)
		{
			QVERIFY(TestServiceCoreSystem::endServer(start));
		}

		const MessageRecorder recorder;
		server.stop();
		QVERIFY(server.processHandle() == nullptr);
		QCOMPARE(server.isRunning(), false);
		QVERIFY(recorder.texts(QtInfoMsg).contains(QStringLiteral("Waiting for server to shutdown")));
		QCOMPARE(recorder.texts(QtWarningMsg).contains(QStringLiteral("Terminating server")), endsByItself == false);
		QTRY_VERIFY_WITH_TIMEOUT(TestServiceCoreSystem::exitCode(start) != STILL_ACTIVE, ProcessTimeout);
		QCOMPARE(TestServiceCoreSystem::exitCode(start), DWORD(endsByItself ? 3 : 0));
	}

	void destroyingStops()
	{
		const ShortTimeout stopTimeout(TalvoServerProcess::StopTimeoutName, ShortStopTimeout, TalvoServerProcess::StopTimeout);
		TestServiceCoreSystem system;
		auto server = std::make_unique<TalvoServerProcess>(1, Token, system);
		const auto start = system.starts().constFirst();

		server.reset();
		QTRY_COMPARE_WITH_TIMEOUT(TestServiceCoreSystem::exitCode(start), DWORD(0), ProcessTimeout);
	}

	void destroyingWithoutProcess()
	{
		TestServiceCoreSystem system;
		system.setStartsFail(true);
		auto server = std::make_unique<TalvoServerProcess>(1, Token, system);

		const MessageRecorder recorder;
		server.reset();
		QCOMPARE(recorder.all(), QString());
	}

};


QTEST_GUILESS_MAIN(tst_TalvoServerProcess)
#include "tst_TalvoServerProcess.moc"
