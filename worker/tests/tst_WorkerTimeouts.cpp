// The deadlines around a worker, shortened: a worker that cannot prove itself gives up, and an unanswered
// desktop access question ends with no choice and without its worker. tst_WorkerTimeoutsRealTimes waits out
// the worker's real 30 s once, tst_ServerAskUserTimeout the question's.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "SandboxedTestMain.h"
#include "ShortTimeout.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WorkerTestSupport.h"

using namespace FeatureTestSupport;
using namespace WorkerTestSupport;

namespace {

const auto DesktopAccessDialogFeatureUid = QStringLiteral("{3dd8ec3e-7004-4936-8f2a-70699b9819be}");

// long enough for a worker to connect once its deadline runs, on a loaded machine
constexpr int ShortDeadline = 5000;
// long enough for the question's worker to start and connect, which it must have done to end with its link
constexpr int ShortAbortTimeout = 10000;
// the worker needs time to start and to end
constexpr int DeadlineSlack = 15000;
// how long the test waits for what does not depend on a deadline
constexpr int StartTimeout = FeatureWorkerManager::AuthenticationTimeout;
constexpr int GiveUpExitCode = 1;

// The talvo-worker processes that this process started.
QList<qint64> workerChildren()
{
	QList<qint64> children;
	const auto ownId = QString::number(QCoreApplication::applicationPid());
	const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
	for (const auto& entry : entries)
	{
		QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
		if (stat.open(QFile::ReadOnly) == false)
		{
			continue;
		}
		// "pid (comm) state ppid ...": the name may hold blanks, so split after its closing bracket
		const auto line = QString::fromLocal8Bit(stat.readAll());
		const auto nameEnd = line.lastIndexOf(QLatin1Char(')'));
		const auto name = line.mid(line.indexOf(QLatin1Char('(')) + 1, nameEnd - line.indexOf(QLatin1Char('(')) - 1);
		const auto fields = line.mid(nameEnd + 2).split(QLatin1Char(' '));
		// a finished child waits as a zombie until it is reaped; it runs no more
		if (name == QLatin1String("talvo-worker") && fields.value(1) == ownId && fields.value(0) != QLatin1String("Z"))
		{
			children.append(entry.toLongLong());
		}
	}
	return children;
}

}


class tst_WorkerTimeouts : public QObject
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

	void workerGivesUpWhenItCannotProveItself_data()
	{
		QTest::addColumn<bool>("managerListens");
		QTest::addColumn<QByteArray>("tokenLine");
		QTest::addColumn<QByteArray>("reason");

		QTest::newRow("manager not reachable") << false << QByteArray("token\n") << QByteArray("(manager not reachable)");
		QTest::newRow("empty token line") << true << QByteArray("\n") << QByteArray("(no auth token)");
		QTest::newRow("no token line at all") << true << QByteArray() << QByteArray("(no auth token)");
	}

	void workerGivesUpWhenItCannotProveItself()
	{
		QFETCH(bool, managerListens);
		QFETCH(QByteArray, tokenLine);
		QFETCH(QByteArray, reason);

		const ShortTimeout deadline(FeatureWorkerManager::AuthenticationTimeoutName, ShortDeadline,
									FeatureWorkerManager::AuthenticationTimeout);
		QTcpServer manager;
		// a port merely found free could be taken by another test's listener before the worker tries it
		RefusingLoopbackPort unreachableManager;
		if (managerListens)
		{
			QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));
		}
		else
		{
			QVERIFY(unreachableManager.port() != 0);
			prepareWorkerConfiguration(unreachableManager.port(), m_logDirectory.path());
		}

		QElapsedTimer elapsed;
		elapsed.start();

		QProcess worker;
		worker.start(workerProgram(), {DesktopAccessDialogFeatureUid});
		QVERIFY(worker.waitForStarted());
		worker.write(tokenLine);

		std::unique_ptr<QTcpSocket> socket;
		if (managerListens)
		{
			// the worker gets in, but never sends anything
			QVERIFY(manager.waitForNewConnection(StartTimeout));
			socket.reset(manager.nextPendingConnection());
		}

		QVERIFY(worker.waitForFinished(deadline.milliseconds() + DeadlineSlack));
		QVERIFY(elapsed.elapsed() >= deadline.milliseconds() - deadline.earliness());
		QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
		QCOMPARE(worker.exitCode(), GiveUpExitCode);

		const auto output = worker.readAllStandardError();
		QVERIFY2(output.contains("could not authenticate at FeatureWorkerManager on port"), output.constData());
		QVERIFY2(output.contains(reason), output.constData());
		if (tokenLine == "\n")
		{
			QVERIFY(output.contains("failed to read auth token from stdin"));
		}
		if (socket)
		{
			QVERIFY(socket->bytesAvailable() == 0);
		}
	}

	// Proving itself stops the worker's own deadline: it serves on for as long as the link lasts.
	void provenWorkerOutlivesTheDeadline()
	{
		const ShortTimeout deadline(FeatureWorkerManager::AuthenticationTimeoutName, ShortDeadline,
									FeatureWorkerManager::AuthenticationTimeout);
		QTcpServer manager;
		QVERIFY(manager.listen(QHostAddress::LocalHost, m_port));

		QProcess worker;
		worker.start(workerProgram(), {DesktopAccessDialogFeatureUid});
		QVERIFY(worker.waitForStarted());
		worker.write("token\n");
		QVERIFY(worker.waitForBytesWritten());

		QVERIFY(manager.waitForNewConnection(StartTimeout));
		std::unique_ptr<QTcpSocket> socket(manager.nextPendingConnection());
		QVERIFY(socket->waitForReadyRead(StartTimeout));

		// nothing is to end the worker while the link stands
		QVERIFY(worker.waitForFinished(deadline.milliseconds() + deadline.earliness()) == false);

		socket->close();
		QVERIFY(worker.waitForFinished(DeadlineSlack));
		QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
		QCOMPARE(worker.exitCode(), 0);
	}

	void unansweredDesktopAccessQuestion()
	{
		const ShortTimeout abortTimeout(DesktopAccessDialog::AbortTimeoutName, ShortAbortTimeout,
										DesktopAccessDialog::AbortTimeout);
		TestServer server;
		TalvoCore::config().setFeatureWorkerManagerPort(m_port);
		FeatureWorkerManager workerManager(server, TalvoCore::featureManager(), workerProgram());
		server.setFeatureWorkerManager(&workerManager);

		auto& dialog = TalvoCore::builtinFeatures().desktopAccessDialog();
		QSignalSpy finished(&dialog, &DesktopAccessDialog::finished);

		QElapsedTimer elapsed;
		elapsed.start();
		dialog.exec(&workerManager, QStringLiteral("teacher"), QStringLiteral("192.0.2.1"));

		// the worker is up and asking
		QTRY_VERIFY_WITH_TIMEOUT(workerChildren().size() == 1, StartTimeout);

		QVERIFY(finished.wait(abortTimeout.milliseconds() + DeadlineSlack));
		QVERIFY(elapsed.elapsed() >= abortTimeout.milliseconds() - abortTimeout.earliness());
		QCOMPARE(dialog.choice(), DesktopAccessDialog::ChoiceNone);
		QVERIFY(dialog.isBusy(&workerManager) == false);

		// the worker ends with its link, long before the manager would force it
		QTRY_VERIFY_WITH_TIMEOUT(workerChildren().isEmpty(), FeatureWorkerManager::StopGracePeriod);
		QCOMPARE(finished.size(), 1);
	}

private:
	QTemporaryDir m_logDirectory;
	quint16 m_port{0};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_WorkerTimeouts>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Configured);
}

#include "tst_WorkerTimeouts.moc"
