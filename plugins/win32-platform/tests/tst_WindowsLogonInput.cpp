// The simulated log-on across server processes: this test plays the service (the data store under its
// system-wide name, the secure attention listener with a counting stand-in), server probes get the
// store's token; one stores the credentials and logs off, the next types them into a stand-in of the
// log-on screen, a third finds nothing to type.
#include <QBuffer>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

#include "SasEventListener.h"
#include "ServerProbeRun.h"
#include "ServiceDataManager.h"
#include "VariantStream.h"

namespace {

const QString UserName = QStringLiteral("Ada.Lovelace");
const QString Password = QStringLiteral("S3cret!x");
const QString LogonWindow = QStringLiteral("win32-platform-logon-window.exe");
// short, but long enough for the on-screen keyboards to go and the worker thread to attach
constexpr int StartDelay = 300;

}


class tst_WindowsLogonInput : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		m_store = std::make_unique<ServiceDataManager>();
		QVERIFY(m_store->token().isEmpty() == false);
		m_sasListener = std::make_unique<SasEventListener>(QString::fromWCharArray(SasEventListener::SasEventName),
														   [this](BOOL) { ++m_sasRequests; });
		m_sasListener->start();
	}

	void cleanupTestCase()
	{
		if (m_sasListener)
		{
			m_sasListener->stop();
			m_sasListener->wait();
		}
		m_sasListener.reset();
		m_store.reset();
	}

	void init()
	{
		QVERIFY(ServiceDataManager::write(m_store->token(), {}));
		m_sasRequests = 0;
	}

	// stored under the token and encrypted, logged off once; typed by the next server as name, Tab,
	// password, Return (after one Return for the legal notice when so configured); used up then
	void logonAcrossServers_data()
	{
		QTest::addColumn<bool>("confirmLegalNotice");
		QTest::addColumn<QStringList>("report");

		// Delete first clears what the field may hold; the field is empty here
		const QStringList typed{QStringLiteral("key delete"), QStringLiteral("key tab"), QStringLiteral("key return"),
								QStringLiteral("return\t%1\t%2").arg(UserName, Password)};
		QTest::newRow("log-on dialog at once") << false << typed;
		QTest::newRow("legal notice first") << true
											<< QStringList{QStringLiteral("key return"), QStringLiteral("return\t\t")} + typed;
	}

	void logonAcrossServers()
	{
		QFETCH(bool, confirmLegalNotice);
		QFETCH(QStringList, report);

		ServerProbeRun preparing(QStringLiteral("Server"), withKeyFile({QStringLiteral("prepare=") + UserName,
																		QStringLiteral("password=") + Password,
																		QStringLiteral("quit-after-load")}),
								 serverEnvironment());
		QVERIFY2(preparing.waitForFinished(), qPrintable(preparing.output()));
		QVERIFY2(preparing.lines().contains(QStringLiteral("prepare true")), qPrintable(preparing.output()));
		QCOMPARE(preparing.lines().count(QStringLiteral("logoff")), 1);

		auto stored = ServiceDataManager::read(m_store->token());
		QBuffer buffer(&stored);
		QVERIFY(buffer.open(QBuffer::ReadOnly));
		VariantStream stream(&buffer);
		QCOMPARE(stream.read().toString(), UserName);
		const auto encryptedPassword = stream.read().toString();
		QVERIFY(encryptedPassword.isEmpty() == false);
		QVERIFY2(stored.contains(Password.toUtf8()) == false, "the password is stored in the clear");
		QVERIFY(stored.contains(QByteArray(reinterpret_cast<const char*>(Password.utf16()), Password.size() * 2)) == false);

		// stand-ins of the on-screen keyboards, which would take the keys
		QProcess osk;
		QProcess tabtip;
		osk.start(QCoreApplication::applicationDirPath() + QStringLiteral("/keyboards/osk.exe"));
		tabtip.start(QCoreApplication::applicationDirPath() + QStringLiteral("/keyboards/tabtip.exe"));
		QVERIFY(osk.waitForStarted());
		QVERIFY(tabtip.waitForStarted());

		ReportingProgram screen(LogonWindow, m_directory.filePath(QStringLiteral("logon-%1.txt").arg(confirmLegalNotice)));
		QVERIFY2(screen.waitForOutput("ready"), "the log-on window did not get the focus");

		ServerProbeRun typing(QStringLiteral("Server"),
							  withKeyFile({QStringLiteral("set=Windows/LogonInputStartDelay=%1").arg(StartDelay),
										   QStringLiteral("set=Windows/LogonConfirmLegalNotice=%1")
											   .arg(confirmLegalNotice ? QStringLiteral("true") : QStringLiteral("false")),
										   QStringLiteral("quit-after-load")}),
							  serverEnvironment());
		QVERIFY2(typing.waitForFinished(), qPrintable(typing.output()));
		QVERIFY2(typing.logs(QStringLiteral("critical")).filter(QStringLiteral("desktop")).isEmpty(),
				 qPrintable(typing.output()));
		QVERIFY(typing.logs(QStringLiteral("critical")).contains(QStringLiteral("Empty data")) == false);

		QVERIFY(ServiceDataManager::read(m_store->token()).isEmpty());
		QVERIFY(osk.waitForFinished(ReportingProgram::Timeout));
		QVERIFY(tabtip.waitForFinished(ReportingProgram::Timeout));
		QVERIFY2(screen.waitForReport(report.last().section(QLatin1Char('\t'), 0, 1)),
				 qPrintable(screen.report().join(QLatin1Char('\n'))));
		QCOMPARE(screen.report(), report);
		QVERIFY(waitForSasRequests(1));
		QCOMPARE(m_sasRequests.load(), 1);

		// the credentials were used once: the next server has nothing to type
		ServerProbeRun next(QStringLiteral("Server"), withKeyFile({QStringLiteral("quit-after-load")}), serverEnvironment());
		QVERIFY2(next.waitForFinished(), qPrintable(next.output()));
		QVERIFY2(next.logs(QStringLiteral("critical")).contains(QStringLiteral("Empty data")), qPrintable(next.output()));
		QCOMPARE(screen.report(), report);
		QCOMPARE(m_sasRequests.load(), 1);
	}

	// nothing is stored and nobody logged off where the credentials cannot be kept
	void prepareRefused_data()
	{
		QTest::addColumn<bool>("withKey");
		QTest::addColumn<bool>("withToken");
		QTest::addColumn<QString>("critical");

		QTest::newRow("no usable default key") << false << true << QStringLiteral("Failed to encrypt the password");
		QTest::newRow("no data store token") << true << false << QStringLiteral("Failed to write persistent service data");
	}

	void prepareRefused()
	{
		QFETCH(bool, withKey);
		QFETCH(bool, withToken);
		QFETCH(QString, critical);

		QStringList options{QStringLiteral("prepare=") + UserName, QStringLiteral("password=") + Password,
							QStringLiteral("quit-after-load")};
		// a folder where the key file should be: neither readable nor creatable
		options.append(withKey ? keyFileOption() : QStringLiteral("set=Authentication/DefaultKeyFile=") +
													   QDir::toNativeSeparators(m_directory.path()));
		auto environment = serverEnvironment();
		if (withToken == false)
		{
			environment.remove(QString::fromLatin1(ServiceDataManager::TokenEnvironmentVariable));
		}

		ServerProbeRun probe(QStringLiteral("Server"), options, environment);
		QVERIFY2(probe.waitForFinished(), qPrintable(probe.output()));
		QVERIFY2(probe.lines().contains(QStringLiteral("prepare false")), qPrintable(probe.output()));
		QCOMPARE(probe.lines().count(QStringLiteral("logoff")), 0);
		QVERIFY2(probe.logs(QStringLiteral("critical")).filter(critical).size() == 1, qPrintable(probe.output()));
		QVERIFY(ServiceDataManager::read(m_store->token()).isEmpty());
	}

	// credentials the next server cannot read are not typed, and stay where they are
	void unreadableCredentials_data()
	{
		QTest::addColumn<bool>("storedByServer");
		QTest::addColumn<QString>("readingKeyFile");
		QTest::addColumn<QString>("critical");

		QTest::newRow("not the stored form") << false << QStringLiteral("keys/default-key.pem") << QString();
		QTest::newRow("encrypted with another key") << true << QStringLiteral("other-keys/default-key.pem")
													<< QStringLiteral("failed to decrypt password!");
	}

	void unreadableCredentials()
	{
		QFETCH(bool, storedByServer);
		QFETCH(QString, readingKeyFile);
		QFETCH(QString, critical);

		if (storedByServer)
		{
			ServerProbeRun preparing(QStringLiteral("Server"), withKeyFile({QStringLiteral("prepare=") + UserName,
																			QStringLiteral("password=") + Password,
																			QStringLiteral("quit-after-load")}),
									 serverEnvironment());
			QVERIFY2(preparing.waitForFinished(), qPrintable(preparing.output()));
		}
		else
		{
			QVERIFY(ServiceDataManager::write(m_store->token(), QByteArrayLiteral("\x00\x00\x00\x0a not a value")));
		}
		const auto stored = ServiceDataManager::read(m_store->token());
		QVERIFY(stored.isEmpty() == false);

		ReportingProgram screen(LogonWindow, m_directory.filePath(QStringLiteral("logon-unreadable.txt")));
		QVERIFY2(screen.waitForOutput("ready"), "the log-on window did not get the focus");

		ServerProbeRun reading(QStringLiteral("Server"),
							   {QStringLiteral("set=Authentication/DefaultKeyFile=") +
									QDir::toNativeSeparators(m_directory.filePath(readingKeyFile)),
								QStringLiteral("quit-after-load")},
							   serverEnvironment());
		QVERIFY2(reading.waitForFinished(), qPrintable(reading.output()));
		if (critical.isEmpty() == false)
		{
			QVERIFY2(reading.logs(QStringLiteral("critical")).contains(critical), qPrintable(reading.output()));
		}
		QCOMPARE(ServiceDataManager::read(m_store->token()), stored);
		QCOMPARE(m_sasRequests.load(), 0);
		QCOMPARE(screen.report(), QStringList());
	}

	// a server that cannot reach the input desktop still uses the credentials up, and types nothing
	void inputDesktopFails()
	{
		ServerProbeRun preparing(QStringLiteral("Server"), withKeyFile({QStringLiteral("prepare=") + UserName,
																		QStringLiteral("password=") + Password,
																		QStringLiteral("quit-after-load")}),
								 serverEnvironment());
		QVERIFY2(preparing.waitForFinished(), qPrintable(preparing.output()));
		QVERIFY(ServiceDataManager::read(m_store->token()).isEmpty() == false);

		ReportingProgram screen(LogonWindow, m_directory.filePath(QStringLiteral("logon-failing.txt")));
		QVERIFY2(screen.waitForOutput("ready"), "the log-on window did not get the focus");

		ServerProbeRun typing(QStringLiteral("Server"),
							  withKeyFile({QStringLiteral("set=Windows/LogonInputStartDelay=%1").arg(StartDelay),
										   QStringLiteral("fail-input-desktop"), QStringLiteral("quit-after-load")}),
							  serverEnvironment());
		QVERIFY2(typing.waitForFinished(), qPrintable(typing.output()));
		QCOMPARE(typing.process().exitCode(), 0);
		QVERIFY2(typing.logs(QStringLiteral("critical"))
					 .contains(QStringLiteral("failed to open input desktop: %1").arg(ERROR_ACCESS_DENIED)),
				 qPrintable(typing.output()));
		QVERIFY(ServiceDataManager::read(m_store->token()).isEmpty());
		QCOMPARE(screen.report(), QStringList());
	}

private:
	QProcessEnvironment serverEnvironment() const
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(ServiceDataManager::TokenEnvironmentVariable),
						   QString::fromLatin1(m_store->token().toByteArray()));
		return environment;
	}

	// one key pair for all servers of the test, as the installation has one
	QString keyFileOption() const
	{
		return QStringLiteral("set=Authentication/DefaultKeyFile=") +
			   QDir::toNativeSeparators(m_directory.filePath(QStringLiteral("keys/default-key.pem")));
	}

	QStringList withKeyFile(QStringList options) const
	{
		options.append(keyFileOption());
		return options;
	}

	bool waitForSasRequests(int count)
	{
		const QDeadlineTimer deadline(ReportingProgram::Timeout);
		while (m_sasRequests < count && deadline.hasExpired() == false)
		{
			QTest::qWait(ReportingProgram::PollInterval);
		}
		return m_sasRequests >= count;
	}

	QTemporaryDir m_directory;
	std::unique_ptr<ServiceDataManager> m_store;
	std::unique_ptr<SasEventListener> m_sasListener;
	std::atomic<int> m_sasRequests{0};

};


QTEST_GUILESS_MAIN(tst_WindowsLogonInput)
#include "tst_WindowsLogonInput.moc"
