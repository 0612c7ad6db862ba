// The worker link with real worker processes on loopback: authentication, queued messages, ends of workers.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>

#include "FeatureManager.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "SessionWithoutLogind.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestUser.h"

using namespace FeatureTestSupport;

namespace {

const Feature::Uid TestFeatureUid(QStringLiteral("{b0f5a3f2-6c8e-4d71-9a43-0c1e7e2d5a10}"));
const Feature::Uid OtherFeatureUid(QStringLiteral("{9d3c41e8-27aa-4b5f-8d0e-3f6b2c7a1e94}"));

constexpr int WorkerTimeout = 10000;

const QByteArray SessionDisplay(":5");

}


class tst_FeatureWorkerManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_provider = std::make_unique<RecordingProvider>(
			QStringLiteral("Recorder"), Plugin::Uid(QStringLiteral("{1f0e2b7c-55d4-4a8e-b3a1-7c9d2e6f4b01}")),
			FeatureList{Feature(QStringLiteral("TestFeature"), Feature::Flag::Worker, TestFeatureUid, {}, {}, {}, {}),
						Feature(QStringLiteral("OtherFeature"), Feature::Flag::Worker, OtherFeatureUid, {}, {}, {}, {})},
			nullptr);
		TalvoCore::pluginManager().registerExtraPluginInterface(m_provider.get());
		m_featureManager = std::make_unique<FeatureManager>();
		QVERIFY(QFileInfo(testWorkerProgram()).isExecutable());
	}

	void init()
	{
		m_provider->m_messagesFromWorkers.clear();
		qunsetenv("TALVO_VALGRIND_WORKERS");
		qputenv("TALVO_TEST_WORKER_MODE", "echo");
		createManager();
	}

	void cleanup()
	{
		m_manager.reset();
	}

	void listensOnConfiguredPortPlusSessionId()
	{
		QCOMPARE(int(m_manager->port()), TalvoCore::config().featureWorkerManagerPort() + TalvoCore::sessionId());

		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, m_manager->port());
		QVERIFY(socket.waitForConnected(WorkerTimeout));
	}

	void queuedMessagesArriveInOrder_data()
	{
		QTest::addColumn<QByteArray>("mode");
		QTest::addColumn<bool>("rejectedFirst");

		QTest::newRow("right token") << QByteArray("echo") << false;
		QTest::newRow("wrong token, then the right one on a new connection") << QByteArray("wrong-then-right") << true;
	}

	void queuedMessagesArriveInOrder()
	{
		QFETCH(QByteArray, mode);
		QFETCH(bool, rejectedFirst);

		qputenv("TALVO_TEST_WORKER_MODE", mode);
		if (rejectedFirst)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed to authenticate - closing connection")));
		}

		// queued while the worker is still starting
		m_manager->sendMessageToManagedSystemWorker(message(TestFeatureUid, 1, QStringLiteral("first")));
		QVERIFY(m_manager->isWorkerRunning(TestFeatureUid));
		m_manager->sendMessage(message(TestFeatureUid, 2, QStringLiteral("second")));
		m_manager->sendMessage(message(TestFeatureUid, 3, QStringLiteral("third")));

		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 3, WorkerTimeout);

		const auto& received = m_provider->m_messagesFromWorkers;
		for (int i = 0; i < received.size(); ++i)
		{
			QCOMPARE(received[i].featureUid(), TestFeatureUid);
			QCOMPARE(received[i].command(), i + 1);
			QCOMPARE(received[i].argument(EchoMarkerArgument).toString(), QStringLiteral("echo"));
		}
		QCOMPARE(received[0].argument(0).toString(), QStringLiteral("first"));
		QCOMPARE(received[2].argument(0).toString(), QStringLiteral("third"));

		// later messages go out as they are queued: nothing is timed while none waits
		for (const auto* timer : m_manager->findChildren<QTimer*>())
		{
			QVERIFY(timer->isActive() == false);
		}
		m_manager->sendMessage(message(TestFeatureUid, 4, QStringLiteral("fourth")));
		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 4, WorkerTimeout);
		QCOMPARE(m_provider->m_messagesFromWorkers[3].command(), 4);
	}

	// A file distribution is a stream of many more messages than the queue kept while nobody is logged on; a
	// worker that is still starting gets all of them, in order.
	void longStreamToStartingWorker()
	{
		constexpr int Count = 2 * FeatureWorkerManager::MaximumPendingSessionWorkerMessages;

		m_manager->sendMessageToManagedSystemWorker(message(TestFeatureUid, 0, QStringLiteral("start")));
		for (int command = 1; command < Count; ++command)
		{
			m_manager->sendMessage(message(TestFeatureUid, command, QStringLiteral("chunk")));
		}

		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), Count, WorkerTimeout);
		for (int command = 0; command < Count; ++command)
		{
			QCOMPARE(m_provider->m_messagesFromWorkers[command].command(), command);
		}
	}

	void rejectedWorkers_data()
	{
		QTest::addColumn<QByteArray>("mode");

		QTest::newRow("wrong token") << QByteArray("wrong-token");
		QTest::newRow("message before the token") << QByteArray("message-before-token");
	}

	void rejectedWorkers()
	{
		QFETCH(QByteArray, mode);

		qputenv("TALVO_TEST_WORKER_MODE", mode);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed to authenticate - closing connection")));

		m_manager->sendMessageToManagedSystemWorker(message(TestFeatureUid, 1, QStringLiteral("secret")));

		// the worker ends once its link is closed, and its record goes with its process
		QTRY_VERIFY_WITH_TIMEOUT(m_manager->isWorkerRunning(TestFeatureUid) == false, WorkerTimeout);
		QVERIFY(m_provider->m_messagesFromWorkers.isEmpty());
	}

	void foreignConnectionsAreClosed_data()
	{
		QTest::addColumn<QByteArray>("data");
		QTest::addColumn<QString>("expectedMessage");

		QTest::newRow("message for a feature without worker")
			<< plain(FeatureMessage(OtherFeatureUid, FeatureMessage::WorkerInitCommand).addArgument(0, QByteArray("x")))
			<< QStringLiteral("got data from non-existing worker!");
		QTest::newRow("init message with a wrong token")
			<< plain(FeatureMessage(TestFeatureUid, FeatureMessage::WorkerInitCommand).addArgument(0, QByteArray(172, 'A')))
			<< QStringLiteral("failed to authenticate - closing connection");
		QTest::newRow("init message without a token")
			<< plain(FeatureMessage(TestFeatureUid, FeatureMessage::WorkerInitCommand))
			<< QStringLiteral("failed to authenticate - closing connection");
		QTest::newRow("ordinary message instead of the init message")
			<< plain(FeatureMessage(TestFeatureUid, 0)) << QStringLiteral("failed to authenticate - closing connection");
		QTest::newRow("huge message announced before authenticating")
			<< QByteArray::fromHex("01000000") << QStringLiteral("announced a message of 16777216 bytes");
	}

	void foreignConnectionsAreClosed()
	{
		QFETCH(QByteArray, data);
		QFETCH(QString, expectedMessage);

		// a worker that connects but never authenticates keeps the record without socket
		qputenv("TALVO_TEST_WORKER_MODE", "silent");
		QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid));

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(expectedMessage)));

		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, m_manager->port());
		QVERIFY(socket.waitForConnected(WorkerTimeout));
		socket.write(data);
		QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, WorkerTimeout);

		// the started worker's record is not touched by a foreign connection
		QVERIFY(m_manager->isWorkerRunning(TestFeatureUid));
		m_manager->stopWorker(TestFeatureUid);
	}

	void secondConnectionOfAuthenticatedWorkerIsClosed()
	{
		m_manager->sendMessageToManagedSystemWorker(message(TestFeatureUid, 1, QStringLiteral("hello")));
		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 1, WorkerTimeout);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("rejecting message from unauthenticated socket for")));

		QTcpSocket socket;
		socket.connectToHost(QHostAddress::LocalHost, m_manager->port());
		QVERIFY(socket.waitForConnected(WorkerTimeout));
		socket.write(plain(FeatureMessage(TestFeatureUid, 5)));
		QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, WorkerTimeout);

		// the real worker keeps its link
		m_manager->sendMessage(message(TestFeatureUid, 2, QStringLiteral("still there")));
		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 2, WorkerTimeout);
		QCOMPARE(m_provider->m_messagesFromWorkers.size(), 2);
	}

	void negativeCommandsFromWorkersAreNotPassedOn()
	{
		m_manager->sendMessageToManagedSystemWorker(message(TestFeatureUid, FeatureMessage::WorkerInitCommand, {}));
		m_manager->sendMessage(message(TestFeatureUid, 0, QStringLiteral("after")));

		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 1, WorkerTimeout);
		QCOMPARE(m_provider->m_messagesFromWorkers[0].command(), 0);
	}

	void workerThatEndsIsNoticed_data()
	{
		QTest::addColumn<QByteArray>("mode");

		QTest::newRow("ends before connecting") << QByteArray("exit-before-connect");
		QTest::newRow("ends after authenticating") << QByteArray("exit-after-auth");
	}

	void workerThatEndsIsNoticed()
	{
		QFETCH(QByteArray, mode);

		qputenv("TALVO_TEST_WORKER_MODE", mode);
		QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid));
		QVERIFY(m_manager->isWorkerRunning(TestFeatureUid));

		QTRY_VERIFY_WITH_TIMEOUT(m_manager->isWorkerRunning(TestFeatureUid) == false, WorkerTimeout);

		// nothing waits for it any more
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("worker does not exist for feature")));
		m_manager->sendMessage(message(TestFeatureUid, 1, {}));
	}

	// whoever holds something for a worker learns of its end, whatever ends it, once per worker
	void workerEndIsSignalled_data()
	{
		QTest::addColumn<QString>("end");

		QTest::newRow("stopped") << QStringLiteral("stop");
		QTest::newRow("killed") << QStringLiteral("kill");
		QTest::newRow("ends by itself") << QStringLiteral("exit");
		QTest::newRow("replaced") << QStringLiteral("replace");
	}

	void workerEndIsSignalled()
	{
		QFETCH(QString, end);

		// another feature's worker runs on and has no part in the signal
		QVERIFY(startEchoingWorker(OtherFeatureUid) > 0);
		QSignalSpy ended(m_manager.get(), &FeatureWorkerManager::workerEnded);

		if (end == QLatin1String("exit"))
		{
			qputenv("TALVO_TEST_WORKER_MODE", "exit-after-auth");
			QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid));
		}
		else
		{
			const auto processId = startEchoingWorker(TestFeatureUid);
			QVERIFY(processId > 0);
			QCOMPARE(ended.size(), 0);

			if (end == QLatin1String("stop"))
			{
				m_manager->stopWorker(TestFeatureUid);
			}
			else if (end == QLatin1String("kill"))
			{
				QCOMPARE(::kill(pid_t(processId), SIGKILL), 0);
			}
			else
			{
				QVERIFY(startEchoingWorker(TestFeatureUid) > 0);
			}
		}

		QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, WorkerTimeout);
		QCOMPARE(ended.first().first().value<Feature::Uid>(), TestFeatureUid);
		QCOMPARE(m_manager->isWorkerRunning(TestFeatureUid), end == QLatin1String("replace"));
		QVERIFY(m_manager->isWorkerRunning(OtherFeatureUid));
	}

	void missingWorkerProgramIsNoticed()
	{
		m_manager.reset();
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_manager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager,
														   QStringLiteral("/nonexistent/test-worker"));
		m_server.setFeatureWorkerManager(m_manager.get());

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not be started")));
		m_manager->startManagedSystemWorker(TestFeatureUid);
		QTRY_VERIFY_WITH_TIMEOUT(m_manager->isWorkerRunning(TestFeatureUid) == false, WorkerTimeout);
	}

	void stoppedWorkerEnds()
	{
		const auto processId = startEchoingWorker(TestFeatureUid);
		QVERIFY(processExists(processId));

		m_manager->stopWorker(TestFeatureUid);
		QVERIFY(m_manager->isWorkerRunning(TestFeatureUid) == false);

		QTRY_VERIFY_WITH_TIMEOUT(processExists(processId) == false, WorkerTimeout);
	}

	void startReplacesRunningWorker()
	{
		const auto firstProcessId = startEchoingWorker(TestFeatureUid);
		m_provider->m_messagesFromWorkers.clear();

		const auto secondProcessId = startEchoingWorker(TestFeatureUid);
		QVERIFY(secondProcessId != firstProcessId);
		QTRY_VERIFY_WITH_TIMEOUT(processExists(firstProcessId) == false, WorkerTimeout);
		QVERIFY(processExists(secondProcessId));
	}

	void destructionStopsEveryWorker()
	{
		const auto firstProcessId = startEchoingWorker(TestFeatureUid);
		const auto secondProcessId = startEchoingWorker(OtherFeatureUid);

		// waits for the workers itself: no event loop runs after it
		m_manager.reset();

		QVERIFY(processExists(firstProcessId) == false);
		QVERIFY(processExists(secondProcessId) == false);
	}

	void sessionWorkerQueueIsBounded()
	{
		// a session worker that cannot be started: every message waits in the queue
		m_manager.reset();
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_manager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager,
														   QStringLiteral("/nonexistent/test-worker"));
		m_server.setFeatureWorkerManager(m_manager.get());

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("too many messages pending for session worker of feature .* - discarding the oldest one")));

		for (int i = 0; i <= FeatureWorkerManager::MaximumPendingSessionWorkerMessages; ++i)
		{
			m_manager->sendMessageToUnmanagedSessionWorker(message(TestFeatureUid, i, {}));
		}

		QVERIFY(m_manager->isWorkerRunning(TestFeatureUid) == false);
	}

	// Without logind the session worker runs as the user that utmp shows at the session's display,
	// and without one not at all, never as the root of the server.
	void sessionWorkerUser_data()
	{
		QTest::addColumn<bool>("userLoggedOn");

		if (::geteuid() != 0)
		{
			QSKIP("only a server running as root starts session workers as another user");
		}

		QTest::newRow("nobody logged on") << false;
		QTest::newRow("test user logged on at the display") << true;
	}

	void sessionWorkerUser()
	{
		QFETCH(bool, userLoggedOn);

		// the test user has to reach the worker and write beside it, which the sandbox's own
		// temporary folder does not allow
		QTemporaryDir directory(QStringLiteral("/tmp/talvo-session-worker-XXXXXX"));
		QVERIFY(directory.isValid());
		QVERIFY(QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
															QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
															QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
		// a worker that takes its token and tells whom it runs as
		const auto worker = directory.filePath(QStringLiteral("worker"));
		const auto identity = worker + QStringLiteral(".uid");
		QFile script(worker);
		QVERIFY(script.open(QFile::WriteOnly));
		script.write("#!/bin/sh\nread token\nid -u > \"$0.tmp\" && mv \"$0.tmp\" \"$0.uid\"\n");
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
									  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

		std::unique_ptr<TestUser> user;
		SessionWithoutLogind session(SessionDisplay, SessionWithoutLogind::Input::Nothing);
		QVERIFY(session.isValid());
		if (userLoggedOn)
		{
			user = std::make_unique<TestUser>();
			QVERIFY2(user->isValid(), "could not create the test user");
			QVERIFY(session.writeUtmp({{USER_PROCESS, user->name().toLocal8Bit(), SessionDisplay, {}, 1000}}));
		}

		m_manager.reset();
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_manager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager, worker);
		m_server.setFeatureWorkerManager(m_manager.get());

		if (userLoggedOn == false)
		{
			// said once, not on every retry
			const QRegularExpression noUser(QStringLiteral("no user is logged on in this session"));
			QTest::ignoreMessage(QtWarningMsg, noUser);
			QCOMPARE(m_manager->startUnmanagedSessionWorker(TestFeatureUid), false);
			QTest::failOnWarning(noUser);
			QCOMPARE(m_manager->startUnmanagedSessionWorker(TestFeatureUid), false);
			QVERIFY(m_manager->isWorkerRunning(TestFeatureUid) == false);
			QVERIFY(QFile::exists(identity) == false);
			return;
		}

		QVERIFY(m_manager->startUnmanagedSessionWorker(TestFeatureUid));
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(identity), WorkerTimeout);
		QFile identityFile(identity);
		QVERIFY(identityFile.open(QFile::ReadOnly));
		QCOMPARE(identityFile.readAll().trimmed(), QByteArray::number(user->userId()));
	}

	void memoryChecker_data()
	{
		QTest::addColumn<QString>("memoryChecker");
		QTest::addColumn<bool>("started");

		QTest::newRow("name to look up in PATH") << "valgrind" << false;
		QTest::newRow("empty") << "" << false;
		QTest::newRow("relative path") << "tools/valgrind" << false;
		QTest::newRow("missing absolute path") << "/nonexistent/valgrind" << false;
		QTest::newRow("file that is not executable") << "%DIR%/not-executable" << false;
		QTest::newRow("absolute path of an executable") << "%DIR%/memory-checker" << true;
	}

	void memoryChecker()
	{
		QFETCH(QString, memoryChecker);
		QFETCH(bool, started);

		// a stand-in that drops the memory checker's four options and runs the worker it is given
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		QFile script(directory.filePath(QStringLiteral("memory-checker")));
		QVERIFY(script.open(QFile::WriteOnly));
		script.write("#!/bin/sh\nshift 4\nexec \"$@\"\n");
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		QFile plainFile(directory.filePath(QStringLiteral("not-executable")));
		QVERIFY(plainFile.open(QFile::WriteOnly));
		plainFile.close();

		memoryChecker.replace(QStringLiteral("%DIR%"), directory.path());
		qputenv("TALVO_VALGRIND_WORKERS", memoryChecker.toLocal8Bit());

		if (started == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("is not an absolute path to an executable file")));
			QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid) == false);
			QVERIFY(m_manager->isWorkerRunning(TestFeatureUid) == false);
			return;
		}

		QVERIFY(m_manager->startManagedSystemWorker(TestFeatureUid));
		m_manager->sendMessage(message(TestFeatureUid, 1, QStringLiteral("checked")));
		QTRY_COMPARE_WITH_TIMEOUT(m_provider->m_messagesFromWorkers.size(), 1, WorkerTimeout);
		m_manager.reset();
	}

private:
	void createManager()
	{
		m_manager.reset();
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_manager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager, testWorkerProgram());
		m_server.setFeatureWorkerManager(m_manager.get());
		qputenv("TALVO_TEST_WORKER_PORT", QByteArray::number(m_manager->port()));
	}

	// Starts a worker in echo mode and returns its process id once it answered.
	qint64 startEchoingWorker(Feature::Uid featureUid)
	{
		const auto count = m_provider->m_messagesFromWorkers.size();
		if (m_manager->startManagedSystemWorker(featureUid) == false)
		{
			return -1;
		}
		m_manager->sendMessage(message(featureUid, 1, QStringLiteral("who are you")));
		if (QTest::qWaitFor([&]() { return m_provider->m_messagesFromWorkers.size() > count; }, WorkerTimeout) == false)
		{
			return -1;
		}
		return m_provider->m_messagesFromWorkers.last().argument(ProcessIdArgument).toLongLong();
	}

	static FeatureMessage message(Feature::Uid featureUid, int command, const QString& text)
	{
		auto featureMessage = FeatureMessage(featureUid, command);
		if (text.isEmpty() == false)
		{
			featureMessage.addArgument(0, text);
		}
		return featureMessage;
	}

	static QByteArray plain(const FeatureMessage& message)
	{
		QBuffer buffer;
		buffer.open(QBuffer::WriteOnly);
		message.sendPlain(&buffer);
		return buffer.data();
	}

	TestServer m_server;
	std::unique_ptr<RecordingProvider> m_provider;
	std::unique_ptr<FeatureManager> m_featureManager;
	std::unique_ptr<FeatureWorkerManager> m_manager;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FeatureWorkerManager>(argc, argv);
}

#include "tst_FeatureWorkerManager.moc"
