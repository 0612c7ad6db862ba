// The Web API under hostile clients, with a standard-library Python client on raw sockets: oversized
// bodies and headers, bodies of unknown length, too many host queries at once and repeated failed logins
// from one peer; after each the server answers again.
#include <QTcpServer>
#include <QTest>

#include "ServerTestSupport.h"
#include "WebgateTestSupport.h"

class tst_WebgateSafety : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_talvoServer.setMethod(ServerTest::Method::KeyFile);
		m_talvoServer.installKey(QStringLiteral("webgate"));
		QVERIFY(m_talvoServer.start());

		m_webgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_talvoServer.serverPort());
		QVERIFY(m_webgate.start());

		// accepts connections and never says a word, as a host without a talvo-server may
		QVERIFY(m_silentServer.listen(QHostAddress::LocalHost));
		m_silentWebgate.setValue(QStringLiteral("Network/TalvoServerPort"), m_silentServer.serverPort());
		m_silentWebgate.setValue(QStringLiteral("Webgate/ConnectionAuthenticationTimeout"), 2);
		QVERIFY(m_silentWebgate.start());
	}

	void limits_data()
	{
		QTest::addColumn<QString>("clientCase");
		QTest::addColumn<bool>("silentHost");

		QTest::newRow("body of 1 MiB") << "body" << false;
		QTest::newRow("headers over 16 KiB") << "headers" << false;
		QTest::newRow("body of unknown length") << "chunked" << false;
		QTest::newRow("body just below the limit") << "small-body" << false;
		QTest::newRow("five method queries at once") << "queries" << true;
		QTest::newRow("five failed logins") << "failed-logins" << false;
	}

	void limits()
	{
		QFETCH(QString, clientCase);
		QFETCH(bool, silentHost);

		auto& webgate = silentHost ? m_silentWebgate : m_webgate;

		QProcess client;
		client.setProcessChannelMode(QProcess::MergedChannels);
		client.start(RfbTestSupport::pythonProgram(),
					 {QStringLiteral(TALVO_SOURCE_DIRECTORY "/plugins/webgate/tests/webgate_client.py"), QString::number(webgate.port()),
					  QString::number(webgate.process().processId()), clientCase});
		QVERIFY(client.waitForFinished(120000));
		const auto output = client.readAll();
		QVERIFY2(client.exitCode() == 0, output.constData());
		QCOMPARE(webgate.process().state(), QProcess::Running);
	}

private:
	ServerTest::ServerRun m_talvoServer;
	WebgateTest::ServerRun m_webgate;
	QTcpServer m_silentServer;
	WebgateTest::ServerRun m_silentWebgate;

};


QTEST_GUILESS_MAIN(tst_WebgateSafety)

#include "tst_WebgateSafety.moc"
