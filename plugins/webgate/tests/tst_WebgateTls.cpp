// HTTPS: the server's certificate and key come from PEM files made with openssl in the run; clients
// complete the handshake with an RSA and an EC key, and unusable files stop the server with their reason.
#include <unistd.h>

#include <memory>

#include <QNetworkInterface>
#include <QTest>

#include "StudentNamespace.h"
#include "WebgateTestSupport.h"

namespace {

constexpr int OpensslTimeout = 60000;
constexpr int PeerTimeout = 20000;

bool openssl(const QStringList& arguments, const QString& directory)
{
	QProcess process;
	process.setWorkingDirectory(directory);
	process.setProcessChannelMode(QProcess::MergedChannels);
	process.start(QStringLiteral("openssl"), arguments);
	return process.waitForFinished(OpensslTimeout) && process.exitStatus() == QProcess::NormalExit &&
		   process.exitCode() == 0;
}

}


class tst_WebgateTls : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() || WebgateTest::curlProgram().isEmpty())
		{
			QSKIP("openssl or curl is not installed");
		}

		const auto directory = m_dir.path();
		const QStringList certificate{QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
									  QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
									  QStringLiteral("subjectAltName=IP:127.0.0.1")};
		QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
									QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
									QStringLiteral("rsa-key.pem"), QStringLiteral("-out"), QStringLiteral("rsa-cert.pem")} + certificate,
						directory));
		QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
									QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
									QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ec-key.pem"),
									QStringLiteral("-out"), QStringLiteral("ec-cert.pem")} + certificate,
						directory));
		QVERIFY(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("rsa-key.pem"), QStringLiteral("-aes256"),
						 QStringLiteral("-passout"), QStringLiteral("pass:secret"), QStringLiteral("-out"),
						 QStringLiteral("protected-key.pem")}, directory));
	}

	void handshake_data()
	{
		QTest::addColumn<QString>("algorithm");

		QTest::newRow("RSA") << "rsa";
		QTest::newRow("EC") << "ec";
	}

	void handshake()
	{
		QFETCH(QString, algorithm);

		WebgateTest::ServerRun webgate;
		webgate.setValue(QStringLiteral("Webgate/HttpsEnabled"), true);
		webgate.setValue(QStringLiteral("Webgate/TlsCertificateFile"), m_dir.filePath(algorithm + QStringLiteral("-cert.pem")));
		webgate.setValue(QStringLiteral("Webgate/TlsPrivateKeyFile"), m_dir.filePath(algorithm + QStringLiteral("-key.pem")));
		QVERIFY(webgate.start());

		const auto reply = WebgateTest::curl({QStringLiteral("--cacert"), m_dir.filePath(algorithm + QStringLiteral("-cert.pem")),
											  webgate.url(QStringLiteral("user"), QStringLiteral("https"))});
		QCOMPARE(reply.exitCode, 0);
		QCOMPARE(reply.status, 401);

		const auto plain = WebgateTest::curl({webgate.url(QStringLiteral("user"))});
		QVERIFY(plain.status != 401);
	}

	// with HTTPS the server listens on every address, and the debug routes still answer loopback peers only:
	// asked through this machine's own address, and by a peer in a student's namespace on a bridge of the run
	void debugRoutesForLoopbackOnly_data()
	{
		QTest::addColumn<bool>("fromNamespace");

		QTest::newRow("own address") << false;
		QTest::newRow("student namespace") << true;
	}

	void debugRoutesForLoopbackOnly()
	{
		QFETCH(bool, fromNamespace);

		QString address;
		QStringList launcher;
		std::unique_ptr<StudentRig::Bridge> bridge;
		std::unique_ptr<StudentRig::Student> student;
		if (fromNamespace)
		{
			if (::geteuid() != 0)
			{
				QSKIP("the student's namespace needs root");
			}
			bridge = std::make_unique<StudentRig::Bridge>();
			if (bridge->isValid() == false)
			{
				QSKIP(qPrintable(bridge->error()));
			}
			student = std::make_unique<StudentRig::Student>(*bridge, 0);
			QVERIFY2(student->isValid(), qPrintable(student->error()));
			address = bridge->hostAddress();
			launcher = student->launcher();
		}
		else
		{
			for (const auto& candidate : QNetworkInterface::allAddresses())
			{
				if (candidate.protocol() == QAbstractSocket::IPv4Protocol && candidate.isLoopback() == false)
				{
					address = candidate.toString();
					break;
				}
			}
			if (address.isEmpty())
			{
				QSKIP("this machine has no address but loopback ones");
			}
		}

		WebgateTest::ServerRun webgate;
		webgate.setEnvironment(QStringLiteral("TALVO_WEBGATE_DEBUG"), QStringLiteral("1"));
		webgate.setValue(QStringLiteral("Webgate/HttpsEnabled"), true);
		webgate.setValue(QStringLiteral("Webgate/TlsCertificateFile"), m_dir.filePath(QStringLiteral("rsa-cert.pem")));
		webgate.setValue(QStringLiteral("Webgate/TlsPrivateKeyFile"), m_dir.filePath(QStringLiteral("rsa-key.pem")));
		QVERIFY(webgate.start());

		const auto loopback = WebgateTest::curl({QStringLiteral("--insecure"),
												 QStringLiteral("https://127.0.0.1:%1/api/v1/debug/info").arg(webgate.port())});
		QCOMPARE(loopback.status, 200);

		// the certificate names 127.0.0.1 only: what counts here is the peer's address
		const auto url = [&](const QString& path) {
			return QStringLiteral("https://%1:%2/api/v1/%3").arg(address).arg(webgate.port()).arg(path);
		};
		// an ordinary route answers the peer; a new port of the bridge may drop the first packets
		WebgateTest::Reply user;
		QVERIFY(QTest::qWaitFor([&]() {
			user = WebgateTest::curl({QStringLiteral("--insecure"), QStringLiteral("--max-time"), QStringLiteral("5"),
									  url(QStringLiteral("user"))}, launcher);
			return user.status != 0;
		}, PeerTimeout));
		QCOMPARE(user.status, 401);
		QCOMPARE(user.body, QByteArrayLiteral(R"({"error":{"code":2,"message":"Invalid connection"}})"));

		const auto info = WebgateTest::curl({QStringLiteral("--insecure"), url(QStringLiteral("debug/info"))}, launcher);
		QCOMPARE(info.status, 404);
		QCOMPARE(info.body, WebgateTest::NotFoundText);

		const auto sleep = WebgateTest::curl({QStringLiteral("--insecure"), url(QStringLiteral("debug/sleep/0"))}, launcher);
		QCOMPARE(sleep.status, 404);
		QCOMPARE(sleep.body, WebgateTest::NotFoundText);
	}

	void unusableFiles_data()
	{
		QTest::addColumn<QString>("certificate");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QByteArray>("message");

		QTest::newRow("key with pass phrase") << "rsa-cert.pem" << "protected-key.pem"
											  << QByteArray("contains an invalid or unsupported TLS private key");
		QTest::newRow("no certificate file") << "missing.pem" << "rsa-key.pem" << QByteArray("does not exist");
		QTest::newRow("no certificate set") << "" << "rsa-key.pem" << QByteArray("does not exist");
		QTest::newRow("no key file") << "rsa-cert.pem" << "missing.pem" << QByteArray("does not exist");
		QTest::newRow("key file holds a certificate") << "rsa-cert.pem" << "rsa-cert.pem"
													 << QByteArray("contains an invalid or unsupported TLS private key");
		QTest::newRow("certificate file holds a key") << "rsa-key.pem" << "rsa-key.pem"
													 << QByteArray("does not contain a valid TLS certificate");
	}

	void unusableFiles()
	{
		QFETCH(QString, certificate);
		QFETCH(QString, key);
		QFETCH(QByteArray, message);

		WebgateTest::ServerRun webgate;
		webgate.setEnvironment(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("3"));
		webgate.setValue(QStringLiteral("Webgate/HttpsEnabled"), true);
		webgate.setValue(QStringLiteral("Webgate/TlsCertificateFile"), certificate.isEmpty() ? QString() : m_dir.filePath(certificate));
		webgate.setValue(QStringLiteral("Webgate/TlsPrivateKeyFile"), m_dir.filePath(key));
		QVERIFY(webgate.start(false));
		QVERIFY(webgate.process().waitForFinished(WebgateTest::StartTimeout));
		QCOMPARE(webgate.process().exitCode(), 255);
		QVERIFY((webgate.process().readAllStandardOutput() + webgate.process().readAllStandardError()).contains("Failed to start Webgate server at port"));
		QVERIFY2(webgate.log().contains(message), webgate.log().constData());
	}

private:
	QTemporaryDir m_dir;

};


QTEST_GUILESS_MAIN(tst_WebgateTls)

#include "tst_WebgateTls.moc"
