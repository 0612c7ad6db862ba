// The worker link's time limits: unauthenticated connections and workers, and workers that will not end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "FeatureManager.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "ShortTimeout.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace FeatureTestSupport;

namespace {

const Feature::Uid TestFeatureUid(QStringLiteral("{5c2e8f14-93b7-4a06-b1d8-6e0f4a9c2d37}"));

constexpr int WorkerTimeout = 10000;
// the check runs on a coarse timer: allow it a little slack
constexpr int AuthenticationCheckSlack = 5000;
constexpr int ShortAuthenticationTimeout = 2000;
constexpr int ShortStopGracePeriod = 1500;
constexpr int ShortTerminateGracePeriod = 1000;

// the grace periods of a stopped worker, shortened for as long as it lives
class ShortGracePeriods
{
public:
	ShortGracePeriods() :
		m_stop(FeatureWorkerManager::StopGracePeriodName, ShortStopGracePeriod, FeatureWorkerManager::StopGracePeriod),
		m_terminate(FeatureWorkerManager::TerminateGracePeriodName, ShortTerminateGracePeriod,
					FeatureWorkerManager::TerminateGracePeriod)
	{
	}

	const ShortTimeout& stop() const
	{
		return m_stop;
	}

	int total() const
	{
		return m_stop.milliseconds() + m_terminate.milliseconds();
	}

	int earliness() const
	{
		return m_stop.earliness() + m_terminate.earliness();
	}

private:
	const ShortTimeout m_stop;
	const ShortTimeout m_terminate;

};

}


class tst_FeatureWorkerManagerTimeouts : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_provider = std::make_unique<RecordingProvider>(
			QStringLiteral("Recorder"), Plugin::Uid(QStringLiteral("{7a61c0d2-4e3b-4f89-a5c7-2b9e8d1f0c46}")),
			FeatureList{Feature(QStringLiteral("TestFeature"), Feature::Flag::Worker, TestFeatureUid, {}, {}, {}, {})},
			nullptr);
		TalvoCore::pluginManager().registerExtraPluginInterface(m_provider.get());
		m_featureManager = std::make_unique<FeatureManager>();
	}

	void init()
	{
		m_provider->m_messagesFromWorkers.clear();
		// for the manager's end too, which waits for the workers still running
		m_gracePeriods = std::make_unique<ShortGracePeriods>();
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_manager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager, testWorkerProgram());
		m_server.setFeatureWorkerManager(m_manager.get());
		qputenv("TALVO_TEST_WORKER_PORT", QByteArray::number(m_manager->port()));
	}

	void cleanup()
	{
		m_manager.reset();
		m_gracePeriods.reset();
	}

	void unauthenticatedWorkersAndConnectionsEndAfterThirtySeconds()
	{
		const ShortTimeout authenticationTimeout(FeatureWorkerManager::AuthenticationTimeoutName,
												 ShortAuthenticationTimeout, FeatureWorkerManager::AuthenticationTimeout);
		// a worker that never connects, and a connection that never says anything
		qputenv("TALVO_TEST_WORKER_MODE", "no-connect");
		QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid));

		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, m_manager->port());
		QVERIFY(socket.waitForConnected(WorkerTimeout));

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not authenticate in time - stopping it$")));
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
			QStringLiteral("closing unauthenticated worker connection from port %1$").arg(socket.localPort())));

		QElapsedTimer timer;
		timer.start();

		QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState,
								  authenticationTimeout.milliseconds() + AuthenticationCheckSlack);
		QVERIFY(timer.elapsed() >= authenticationTimeout.milliseconds() - authenticationTimeout.earliness());

		QTRY_VERIFY_WITH_TIMEOUT(m_manager->isWorkerRunning(TestFeatureUid) == false, WorkerTimeout);
	}

	void stuckWorkerIsKilledAfterGracePeriods()
	{
		const auto& gracePeriods = *m_gracePeriods;
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto signalNotes = directory.filePath(QStringLiteral("signals"));
		qputenv("TALVO_TEST_WORKER_SIGNAL_NOTES", QFile::encodeName(signalNotes));
		qputenv("TALVO_TEST_WORKER_MODE", "stubborn");
		const auto processId = startEchoingWorker();
		qunsetenv("TALVO_TEST_WORKER_SIGNAL_NOTES");
		QVERIFY(processExists(processId));

		QElapsedTimer timer;
		timer.start();
		m_manager->stopWorker(TestFeatureUid);

		// it outlives the closed link and is asked to terminate, which it notes and ignores...
		QTRY_VERIFY_WITH_TIMEOUT(readNotes(signalNotes).contains("SIGTERM\n"), gracePeriods.total() + WorkerTimeout);
		QVERIFY(timer.elapsed() >= gracePeriods.stop().milliseconds() - gracePeriods.stop().earliness());

		// ...and is killed once that grace period is over too
		QTRY_VERIFY_WITH_TIMEOUT(processExists(processId) == false, WorkerTimeout);
		QVERIFY(timer.elapsed() >= gracePeriods.total() - gracePeriods.earliness());
		QCOMPARE(readNotes(signalNotes), QByteArray("SIGTERM\n"));
	}

	void destructionWaitsForStuckWorkerBounded()
	{
		const auto& gracePeriods = *m_gracePeriods;
		qputenv("TALVO_TEST_WORKER_MODE", "stubborn");
		const auto processId = startEchoingWorker();
		QVERIFY(processExists(processId));

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not end after its link closed - terminating it")));
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not terminate - killing it")));

		QElapsedTimer timer;
		timer.start();
		m_manager.reset();

		QVERIFY(processExists(processId) == false);
		QVERIFY(timer.elapsed() >= gracePeriods.total() - gracePeriods.earliness());
		QVERIFY(timer.elapsed() < gracePeriods.total() + WorkerTimeout);
	}

private:
	static QByteArray readNotes(const QString& fileName)
	{
		QFile file(fileName);
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	qint64 startEchoingWorker()
	{
		if (m_manager->startManagedSystemWorker(TestFeatureUid) == false)
		{
			return -1;
		}
		m_manager->sendMessage(FeatureMessage(TestFeatureUid, 1));
		if (QTest::qWaitFor([this]() { return m_provider->m_messagesFromWorkers.isEmpty() == false; }, WorkerTimeout) == false)
		{
			return -1;
		}
		return m_provider->m_messagesFromWorkers.last().argument(ProcessIdArgument).toLongLong();
	}

	TestServer m_server;
	std::unique_ptr<RecordingProvider> m_provider;
	std::unique_ptr<FeatureManager> m_featureManager;
	std::unique_ptr<FeatureWorkerManager> m_manager;
	std::unique_ptr<ShortGracePeriods> m_gracePeriods;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FeatureWorkerManagerTimeouts>(argc, argv);
}

#include "tst_FeatureWorkerManagerTimeouts.moc"
