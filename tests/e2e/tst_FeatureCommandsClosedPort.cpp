// talvo-cli's feature start gives up after its time-outs: towards a port nobody listens on, and on a name that the
// resolver does not answer for.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "CliSandbox.h"
#include "FeatureCommands.h"
#include "RfbTestSupport.h"
#include "ShortTimeout.h"
#include "StandInResolver.h"
#include "crypto/Crypto.h"

namespace {

// how long the command waits for the connection
constexpr auto ConnectTimeoutName = FeatureCommands::ConnectTimeoutName;
constexpr int ConnectTimeout = FeatureCommands::ConnectTimeout;
constexpr int ShortConnectTimeout = 2000;

}


class tst_FeatureCommandsClosedPort : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_cli.isValid());
		QVERIFY(m_cli.useAuthenticationKey(QStringLiteral("teachers"), Crypto::PrivateKey::generate(2048)));
	}

	void closedPort()
	{
		const ShortTimeout connectTimeout(ConnectTimeoutName, ShortConnectTimeout, ConnectTimeout);
		const auto host = QStringLiteral("127.0.0.1:%1").arg(RfbTestSupport::freePort());
		QElapsedTimer timer;
		timer.start();
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("TestFeature")});
		QVERIFY(result.finished);
		QCOMPARE(result.output, QByteArray("[FAIL]\n"));
		QCOMPARE(QString::fromUtf8(result.error), QStringLiteral("[ERROR] Could not establish a connection to host %1\n").arg(host));
		QCOMPARE(result.exitCode, 255);
		// it waited for the connection, not for something else that failed at once
		QVERIFY(timer.elapsed() >= connectTimeout.milliseconds());
	}

	// A resolver that never answers: the command gives up after its own bound, far below the resolver's retries,
	// although the lookup it leaves behind would go on.
	void resolverWithoutAnswer()
	{
		const StandInResolver resolver(StandInResolver::Answer::None);
		if (resolver.isValid() == false)
		{
			QSKIP("a resolver of the test's own needs root");
		}

		constexpr int RunBound = 60000;
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), QStringLiteral("pc-98.invalid"),
									   QStringLiteral("TestFeature")}, {}, resolver.prefix(), RunBound);
		QVERIFY2(result.finished, "the command outlasted the bound of its name lookup");
		QCOMPARE(result.output, QByteArray("[FAIL]\n"));
		QCOMPARE(QString::fromUtf8(result.error),
				 QStringLiteral("[ERROR] Could not resolve host name pc-98.invalid: no answer from the name resolver within "
								"5 seconds\n"));
		QCOMPARE(result.exitCode, 255);
		QVERIFY(resolver.queries() > 0);
	}

private:
	CliSandbox m_cli;
};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_FeatureCommandsClosedPort test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_FeatureCommandsClosedPort.moc"
