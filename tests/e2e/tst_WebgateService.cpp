// talvo-service runs the Web API in a thread of its own only when it is enabled, and frees its port when
// the service ends on SIGTERM.
#include <QTest>

#include <csignal>

#include "RfbTestSupport.h"
#include "ServiceRun.h"

class tst_WebgateService : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void serverThread_data()
	{
		QTest::addColumn<bool>("enabled");

		QTest::newRow("enabled") << true;
		QTest::newRow("disabled") << false;
	}

	void serverThread()
	{
		QFETCH(bool, enabled);

		ServiceRun service;
		QVERIFY(service.isValid());
		const auto port = RfbTestSupport::freePort();
		service.setValue(QStringLiteral("Webgate/HttpServerEnabled"), enabled);
		service.setValue(QStringLiteral("Webgate/HttpServerPort"), port);
		QVERIFY(service.start());

		// the service is up once it started its server for session 0
		QTRY_COMPARE_WITH_TIMEOUT(service.records(QStringLiteral("started")).size(), 1, ServiceRun::ProcessTimeout);
		if (enabled)
		{
			QTRY_VERIFY_WITH_TIMEOUT(RfbTestSupport::listensOn(service.processId(), port), ServiceRun::ProcessTimeout);
			QCOMPARE(RfbTestSupport::listeningAddresses(port), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("::1")}));
		}
		else
		{
			QVERIFY(RfbTestSupport::listensOn(service.processId(), port) == false);
		}

		QVERIFY2(service.stop(SIGTERM), service.output().constData());
		QVERIFY(RfbTestSupport::listeningAddresses(port).isEmpty());
	}

};


QTEST_GUILESS_MAIN(tst_WebgateService)

#include "tst_WebgateService.moc"
