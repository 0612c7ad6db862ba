// talvo-service in the foreground: it starts talvo-server for the console session, hands it its session,
// keeps trying when the server cannot start, and stops it on SIGTERM or SIGINT.
#include <csignal>

#include <QTest>

#include "ServiceRun.h"

class tst_ServiceSupervision : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void startsAndStopsServer_data()
	{
		QTest::addColumn<int>("signalNumber");
		QTest::addColumn<bool>("multiSession");

		QTest::newRow("SIGTERM") << SIGTERM << false;
		QTest::newRow("SIGINT") << SIGINT << false;
		QTest::newRow("multi-session without logind") << SIGTERM << true;
	}

	void startsAndStopsServer()
	{
		QFETCH(int, signalNumber);
		QFETCH(bool, multiSession);

		ServiceRun service;
		QVERIFY(service.isValid());
		service.setValue(QStringLiteral("Service/MultiSession"), multiSession);
		QVERIFY(service.start());

		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		const auto server = service.records(QStringLiteral("started")).first();
		QCOMPARE(server.sessionId, QStringLiteral("0"));
		QCOMPARE(server.logindSession, QString());
		QVERIFY(service.isRunning());

		QVERIFY2(service.stop(signalNumber), service.output().constData());

		// the server was asked to end, and ended, before the service did
		QVERIFY(service.records(QStringLiteral("stopped")).contains(server.pid));
		QVERIFY(::kill(pid_t(server.pid), 0) != 0);
		QCOMPARE(service.records(QStringLiteral("started")).size(), 1);

		const auto log = service.log();
		QVERIFY2(log.contains(QStringLiteral("Starting server for session 0")), qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("Service shutdown")), qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("server of session 0 stopped")), qPrintable(log));
		QVERIFY2(log.contains(QStringLiteral("Terminating server")) == false, qPrintable(log));
	}

	// input a lock may have left blocked is let go of once, as the service comes up
	void unblocksInputAtStart()
	{
		ServiceRun service;
		QVERIFY(service.isValid());
		QVERIFY(service.start());

		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		QVERIFY2(service.stop(SIGTERM), service.output().constData());

		const auto log = service.log();
		QVERIFY2(log.count(QStringLiteral("unblocking input devices at service start")) == 1, qPrintable(log));
	}

	void consoleSessionEnvironment()
	{
		ServiceRun service;
		QVERIFY(service.isValid());
		service.setLogindSessions({QStringLiteral("c2 1000 alice x11 user active :3"),
								   QStringLiteral("c4 1001 bob x11 user online :4")},
								  QStringLiteral("c2"));
		QVERIFY(service.start({{QStringLiteral("DISPLAY"), QStringLiteral(":99")}}));

		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		const auto server = service.records(QStringLiteral("started")).first();
		QCOMPARE(server.sessionId, QStringLiteral("0"));
		QCOMPARE(server.logindSession, QStringLiteral("c2"));
		// the session's display, not the one the service was started with
		QCOMPARE(server.display, QStringLiteral(":3"));

		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		// one server only: without multi-session mode bob's session gets none
		QCOMPARE(service.records(QStringLiteral("started")).size(), 1);
	}

	void keepsTryingWithoutServer()
	{
		ServiceRun service(ServiceRun::ServerProgram::None);
		QVERIFY(service.isValid());
		QVERIFY(service.start());

		QTRY_VERIFY_WITH_TIMEOUT(service.log().count(QStringLiteral("Failed to start server!")) >= 2, ServiceRun::ProcessTimeout);
		QVERIFY(service.isRunning());

		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		QVERIFY(service.log().contains(QStringLiteral("Service shutdown")));
	}

};


QTEST_GUILESS_MAIN(tst_ServiceSupervision)
#include "tst_ServiceSupervision.moc"
