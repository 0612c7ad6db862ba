// The worker program as a process: its start-up checks, its token, its link to the worker manager and its end.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "SandboxedTestMain.h"
#include "ShortTimeout.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WorkerTestSupport.h"

using namespace FeatureTestSupport;
using namespace WorkerTestSupport;

namespace {

// a built-in feature whose worker side asks nobody anything
const Feature::Uid TrayIconFeatureUid(QStringLiteral("{8e997d84-ebb9-430f-8f72-d45d9821963d}"));
// what the worker logs at debug level when the message reaches the feature providers
const auto DeliveredToolTipLine = QByteArrayLiteral("[WORKER] FeatureMessage(SystemTrayIcon,0,");

FeatureMessage toolTipMessage()
{
	return FeatureMessage(TrayIconFeatureUid, SystemTrayIcon::ToolTipCommand)
		.addArgument(SystemTrayIcon::Argument::ToolTipText, QStringLiteral("Room 12"));
}

constexpr int ProcessTimeout = 20000;
// the worker retries every 3 s
constexpr int ReconnectTimeout = 8000;
constexpr int NothingSentTime = 500;
// how long the box of a balloon without tray icon stays
constexpr int ShortBalloonDuration = 1500;

const auto LostConnectionLine = QStringLiteral("lost connection to FeatureWorkerManager \u2013 exiting");

bool receiveMessage(QTcpSocket* socket, FeatureMessage& message)
{
	const QDeadlineTimer deadline(ProcessTimeout);
	while (message.isReadyForReceive(socket) == false)
	{
		if (deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState)
		{
			return false;
		}
		socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
	}
	return message.receive(socket);
}

}


class tst_TalvoWorker : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(QFileInfo(workerProgram()).isExecutable());
		QVERIFY(m_logDirectory.isValid());
	}

	void init()
	{
		m_port = freeLoopbackPort();
		QVERIFY(m_port != 0);
		prepareWorkerConfiguration(m_port, m_logDirectory.path());
	}

	void startupErrors_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QStringList>("disabledFeatures");
		QTest::addColumn<QString>("message");

		QTest::newRow("no feature") << QStringList{} << QStringList{} << "Not enough arguments (feature)";
		QTest::newRow("no uid") << QStringList{QStringLiteral("DesktopAccessDialog")} << QStringList{}
								<< "Invalid feature UID given";
		QTest::newRow("unknown feature") << QStringList{QUuid::createUuid().toString()} << QStringList{}
										 << "Could not find specified feature";
		QTest::newRow("disabled feature") << QStringList{TrayIconFeatureUid.toString()}
										  << QStringList{TrayIconFeatureUid.toString()}
										  << "Specified feature is disabled by configuration!";
	}

	void startupErrors()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QStringList, disabledFeatures);
		QFETCH(QString, message);

		if (disabledFeatures.isEmpty() == false)
		{
			setWorkerConfiguration({{QStringLiteral("Features/DisabledFeatures"), disabledFeatures}});
		}

		QTcpServer manager;
		QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));

		QProcess worker;
		worker.start(workerProgram(), arguments);
		worker.write("token\n");
		QVERIFY(worker.waitForFinished(ProcessTimeout));

		QVERIFY(worker.exitStatus() == QProcess::CrashExit || worker.exitCode() != 0);
		QVERIFY2(worker.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
		// the checks come before the link
		QVERIFY(manager.hasPendingConnections() == false);
	}

	void linkToManager_data()
	{
		QTest::addColumn<QString>("featureArgument");
		QTest::addColumn<bool>("tokenBeforeConnect");
		QTest::addColumn<bool>("managerListensLater");

		const auto withBraces = TrayIconFeatureUid.toString(QUuid::WithBraces);
		const auto withoutBraces = TrayIconFeatureUid.toString(QUuid::WithoutBraces);

		QTest::newRow("uid in braces, token first") << withBraces << true << false;
		QTest::newRow("uid without braces") << withoutBraces << true << false;
		QTest::newRow("token after the connection") << withBraces << false << false;
		QTest::newRow("manager listens after the worker started") << withBraces << true << true;
	}

	// The manager's side played by the test: it sees the init message, sends a message for the
	// feature, which reaches the feature providers, and closes the link, which ends the worker.
	void linkToManager()
	{
		QFETCH(QString, featureArgument);
		QFETCH(bool, tokenBeforeConnect);
		QFETCH(bool, managerListensLater);

		const QByteArray token = QByteArray(FeatureWorkerManager::TokenSize, 'x').toBase64();

		QTcpServer manager;
		if (managerListensLater == false)
		{
			QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));
		}

		QProcess worker;
		QByteArray output;
		connect(&worker, &QProcess::readyReadStandardError, this, [&]() { output += worker.readAllStandardError(); });
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TALVO_LOG_LEVEL"), QStringLiteral("debug"));
		worker.setProcessEnvironment(environment);
		worker.start(workerProgram(), {featureArgument});
		QVERIFY(worker.waitForStarted(ProcessTimeout));
		if (tokenBeforeConnect)
		{
			worker.write(token + '\n');
			QVERIFY(worker.waitForBytesWritten(ProcessTimeout));
		}

		if (managerListensLater)
		{
			// a first attempt has failed by the time the worker reports it is running
			QTRY_VERIFY_WITH_TIMEOUT(output.contains("Running worker for feature"), ProcessTimeout);
			QVERIFY(output.contains("connecting to FeatureWorkerManager at port"));
			QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));
		}

		QVERIFY(manager.waitForNewConnection(managerListensLater ? ReconnectTimeout : ProcessTimeout));
		std::unique_ptr<QTcpSocket> socket(manager.nextPendingConnection());

		if (tokenBeforeConnect == false)
		{
			// connected without a token: nothing may come before it
			QVERIFY(socket->waitForReadyRead(NothingSentTime) == false);
			worker.write(token + '\n');
			QVERIFY(worker.waitForBytesWritten(ProcessTimeout));
		}

		FeatureMessage initMessage;
		QVERIFY(receiveMessage(socket.get(), initMessage));
		QCOMPARE(initMessage.featureUid(), TrayIconFeatureUid);
		QCOMPARE(initMessage.command(), FeatureMessage::WorkerInitCommand);
		QCOMPARE(initMessage.argument(FeatureWorkerManager::MessageArgument::AuthToken).toByteArray(), token);

		QVERIFY(toolTipMessage().sendPlain(socket.get()));
		QTRY_VERIFY_WITH_TIMEOUT(output.contains(DeliveredToolTipLine), ProcessTimeout);

		socket->close();
		QVERIFY(worker.waitForFinished(ProcessTimeout));
		QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
		QCOMPARE(worker.exitCode(), 0);
		output += worker.readAllStandardError();
		QVERIFY2(output.contains(LostConnectionLine.toUtf8()), output.constData());
	}

	// With the tray icon hidden, a balloon is a message box in the worker, and the box's end (here after
	// its 10 s) ends the worker while its link still stands.
	void balloonWithoutTrayIconEndsWorker()
	{
		const ShortTimeout balloonDuration(SystemTrayIcon::BalloonDurationName, ShortBalloonDuration,
										   SystemTrayIcon::BalloonDuration);
		setWorkerConfiguration({{QStringLiteral("Service/HideTrayIcon"), true},
								{QStringLiteral("Logging/LogToStdErr"), false}});

		QTcpServer manager;
		QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));

		QProcess worker;
		worker.start(workerProgram(), {TrayIconFeatureUid.toString()});
		QVERIFY(worker.waitForStarted(ProcessTimeout));
		worker.write("token\n");
		QVERIFY(worker.waitForBytesWritten(ProcessTimeout));

		QVERIFY(manager.waitForNewConnection(ProcessTimeout));
		std::unique_ptr<QTcpSocket> socket(manager.nextPendingConnection());
		FeatureMessage initMessage;
		QVERIFY(receiveMessage(socket.get(), initMessage));

		QElapsedTimer elapsed;
		elapsed.start();
		QVERIFY(FeatureMessage(TrayIconFeatureUid, SystemTrayIcon::BalloonCommand)
					.addArgument(SystemTrayIcon::Argument::MessageTitle, QStringLiteral("File received"))
					.addArgument(SystemTrayIcon::Argument::MessageText, QStringLiteral("report.pdf"))
					.sendPlain(socket.get()));
		QVERIFY(socket->waitForBytesWritten(ProcessTimeout));

		QVERIFY(worker.waitForFinished(balloonDuration.milliseconds() + ProcessTimeout));
		QVERIFY(elapsed.elapsed() >= balloonDuration.milliseconds() - balloonDuration.earliness());
		QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
		QCOMPARE(worker.exitCode(), 0);
	}

	// The real worker manager starts the worker and hands it its token; the worker proves itself, gets
	// the message that waited for it and ends once the manager stops it.
	void workerManagerStartsAndStopsWorker()
	{
		// a log of this worker alone
		QTemporaryDir logDirectory;
		setWorkerConfiguration({{QStringLiteral("Logging/LogFileDirectory"), logDirectory.path()},
								{QStringLiteral("Logging/LogToStdErr"), false}});

		TestServer server;
		TalvoCore::config().setFeatureWorkerManagerPort(m_port);
		FeatureWorkerManager workerManager(server, TalvoCore::featureManager(), workerProgram());
		server.setFeatureWorkerManager(&workerManager);

		qputenv("TALVO_LOG_LEVEL", "debug");
		workerManager.sendMessageToManagedSystemWorker(toolTipMessage());
		qunsetenv("TALVO_LOG_LEVEL");

		QFile logFile(QDir(logDirectory.path()).filePath(
			QStringLiteral("Lumeno FeatureWorker-%1.log").arg(TrayIconFeatureUid.toString(QUuid::WithoutBraces))));
		const auto log = [&logFile]() {
			if (logFile.open(QFile::ReadOnly) == false)
			{
				return QByteArray();
			}
			const auto content = logFile.readAll();
			logFile.close();
			return content;
		};

		QTRY_VERIFY_WITH_TIMEOUT(log().contains(DeliveredToolTipLine), ProcessTimeout);
		QVERIFY(workerManager.isWorkerRunning(TrayIconFeatureUid));

		workerManager.stopWorker(TrayIconFeatureUid);
		QTRY_VERIFY_WITH_TIMEOUT(log().contains(LostConnectionLine.toUtf8()), ProcessTimeout);
		QTRY_VERIFY_WITH_TIMEOUT(log().contains("finished"), ProcessTimeout);
	}

private:
	QTemporaryDir m_logDirectory;
	quint16 m_port{0};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_TalvoWorker>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Configured);
}

#include "tst_TalvoWorker.moc"
