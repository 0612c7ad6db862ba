// talvo-cli's feature start towards a port nobody listens on gives up after its connection time-out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "CliSandbox.h"
#include "RfbTestSupport.h"
#include "crypto/Crypto.h"

class tst_FeatureCommandsClosedPort : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void closedPort()
	{
		CliSandbox cli;
		QVERIFY(cli.isValid());
		const auto keyDirectory = cli.filePath(QStringLiteral("keys/private/teachers"));
		QVERIFY(QDir().mkpath(keyDirectory));
		QVERIFY(Crypto::PrivateKey::generate(2048).toPEMFile(keyDirectory + QStringLiteral("/key")));
		cli.setValue(QStringLiteral("Authentication/Method"), 1);
		cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));

		const auto host = QStringLiteral("127.0.0.1:%1").arg(RfbTestSupport::freePort());
		QElapsedTimer timer;
		timer.start();
		const auto result = cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("TestFeature")});
		QVERIFY(result.finished);
		QCOMPARE(result.output, QByteArray("[FAIL]\n"));
		QCOMPARE(QString::fromUtf8(result.error), QStringLiteral("[ERROR] Could not establish a connection to host %1\n").arg(host));
		QCOMPARE(result.exitCode, 255);
		// it waited for the connection, not for something else that failed at once
		QVERIFY(timer.elapsed() >= 30000);
	}
};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_FeatureCommandsClosedPort test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_FeatureCommandsClosedPort.moc"
