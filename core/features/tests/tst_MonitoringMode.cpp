// The monitoring mode: version-stamped state per console socket, the server's answers, the console's side.
#include <QBuffer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "FeatureManager.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "MonitoringMode.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace FeatureTestSupport;

namespace {

constexpr int StateTimeout = 10000;

QStringList featureNames(const QList<FeatureMessage>& messages)
{
	QStringList names;
	for (const auto& message : messages)
	{
		names.append(TalvoCore::featureManager().feature(message.featureUid()).name());
	}
	return names;
}

QVariantMap stateOf(const ComputerControlInterface& computer)
{
	QStringList activeFeatures;
	for (const auto& uid : computer.activeFeatures())
	{
		activeFeatures.append(uid.toString());
	}

	QStringList screens;
	for (const auto& screen : computer.screens())
	{
		screens.append(QStringLiteral("%1|%2|%3,%4 %5x%6").arg(screen.index).arg(screen.name)
						   .arg(screen.geometry.x()).arg(screen.geometry.y())
						   .arg(screen.geometry.width()).arg(screen.geometry.height()));
	}

	const auto& session = computer.sessionInfo();
	return {
		{QStringLiteral("login"), computer.userLoginName()},
		{QStringLiteral("full"), computer.userFullName()},
		{QStringLiteral("version"), int(computer.serverVersion())},
		{QStringLiteral("features"), activeFeatures},
		{QStringLiteral("screens"), screens},
		{QStringLiteral("session"), QStringList{QString::number(session.id), QString::number(session.uptime),
												 session.clientAddress, session.clientName, session.hostName,
												 session.metaData}},
	};
}

}


class tst_MonitoringMode : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_server = new TestServer;
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_workerManager = std::make_unique<FeatureWorkerManager>(*m_server, TalvoCore::featureManager(),
																 testWorkerProgram());
		m_server->setFeatureWorkerManager(m_workerManager.get());
		qputenv("TALVO_TEST_WORKER_PORT", QByteArray::number(m_workerManager->port()));
		qputenv("TALVO_TEST_WORKER_MODE", "echo");

		// the monitoring mode finds the server among the core's descendants
		m_server->setParent(TalvoCore::instance());
	}

	void cleanupTestCase()
	{
		m_server->setParent(nullptr);
		m_workerManager.reset();
		delete m_server;
	}

	void init()
	{
		m_server->m_replies.clear();
		m_server->m_minimumFramebufferUpdateIntervals.clear();
	}

	void stateIsPushedPerConsoleByVersion()
	{
		auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		const auto workerFeatureUid = TalvoCore::builtinFeatures().desktopAccessDialog().desktopAccessDialogFeature().uid();

		// a running worker makes its feature active
		QVERIFY(m_workerManager->startManagedSystemWorker(workerFeatureUid));

		QBuffer firstConsole;
		QVERIFY(firstConsole.open(QBuffer::ReadWrite));
		QList<FeatureMessage> received;
		QTRY_VERIFY_WITH_TIMEOUT(
			(received += synchronise(firstConsole), activeFeaturesIn(received).contains(workerFeatureUid.toString()) &&
				featureNames(received).contains(QStringLiteral("SessionInfo")) &&
				featureNames(received).contains(QStringLiteral("QueryScreens"))),
			StateTimeout);

		// a new connection gets everything known at its first synchronisation, each piece once
		QBuffer secondConsole;
		QVERIFY(secondConsole.open(QBuffer::ReadWrite));
		const auto secondReceived = synchronise(secondConsole);
		const auto secondNames = featureNames(secondReceived);
		QCOMPARE(secondNames.count(QStringLiteral("QueryActiveFeatures")), 1);
		QCOMPARE(secondNames.count(QStringLiteral("SessionInfo")), 1);
		QCOMPARE(secondNames.count(QStringLiteral("QueryScreens")), 1);
		QVERIFY(activeFeaturesIn(secondReceived).contains(workerFeatureUid.toString()));
		for (const auto& message : secondReceived)
		{
			if (message.featureUid() == monitoringMode.queryScreensFeature().uid())
			{
				QCOMPARE(message.argument(MonitoringMode::Argument::ScreenInfoList).toList().size(),
						 QGuiApplication::screens().size());
			}
		}

		// unchanged pieces are not sent again, however often the connection synchronises, also after
		// the active features have been looked at again
		QTimer* activeFeaturesTimer = nullptr;
		for (auto* timer : monitoringMode.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
		{
			if (timer->interval() == MonitoringMode::ActiveFeaturesUpdateInterval)
			{
				activeFeaturesTimer = timer;
			}
		}
		QVERIFY(activeFeaturesTimer != nullptr && activeFeaturesTimer->isActive());
		// connected after the monitoring mode's own update, so it records updates that are done
		QSignalSpy activeFeaturesLookedAt(activeFeaturesTimer, SIGNAL(timeout()));
		for (int i = 0; i < 3; ++i)
		{
			const auto again = featureNames(synchronise(firstConsole));
			QVERIFY(again.contains(QStringLiteral("QueryActiveFeatures")) == false);
			QVERIFY(again.contains(QStringLiteral("QueryScreens")) == false);
			QVERIFY(activeFeaturesLookedAt.wait(StateTimeout));
		}

		for (const auto* property : {"activeFeaturesListVersion", "sessionInfoVersion", "screenInfoListVersion"})
		{
			QVERIFY(firstConsole.property(property).toInt() > 0);
			QVERIFY(secondConsole.property(property).toInt() > 0);
		}

		// a change reaches every connection once
		m_workerManager->stopWorker(workerFeatureUid);
		QList<FeatureMessage> afterStop;
		QTRY_VERIFY_WITH_TIMEOUT((afterStop += synchronise(firstConsole),
								  featureNames(afterStop).contains(QStringLiteral("QueryActiveFeatures"))),
								 StateTimeout);
		QVERIFY(activeFeaturesIn(afterStop).contains(workerFeatureUid.toString()) == false);
		QCOMPARE(featureNames(synchronise(secondConsole)).count(QStringLiteral("QueryActiveFeatures")), 1);

		// a connection that is gone gets nothing
		m_server->m_replies.clear();
		monitoringMode.sendAsyncFeatureMessages(*m_server, MessageContext());
		QVERIFY(m_server->m_replies.isEmpty());
	}

	// With no console the state is not looked at, so a server at rest is not woken for it; the first
	// console still gets it as it is now, and once the consoles have gone the looking stops again.
	void stateIsLookedAtOnlyWhileConsolesWatch()
	{
		auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		const auto timers = monitoringMode.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
		QVERIFY(timers.isEmpty() == false);
		const auto looking = [&timers]() {
			return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer* timer) { return timer->isActive(); });
		};
		const auto absence = MonitoringMode::ConsoleAbsenceTime + StateTimeout;
		// what the consoles of the tests before started ends
		QTRY_VERIFY_WITH_TIMEOUT(looking() == false, absence);

		// a feature that became active while nobody watched is in the first state a console gets
		const auto workerFeatureUid = TalvoCore::builtinFeatures().desktopAccessDialog().desktopAccessDialogFeature().uid();
		QVERIFY(m_workerManager->startManagedSystemWorker(workerFeatureUid));
		QBuffer console;
		QVERIFY(console.open(QBuffer::ReadWrite));
		QVERIFY(activeFeaturesIn(synchronise(console)).contains(workerFeatureUid.toString()));
		QVERIFY(looking());

		// while the console stays, a change reaches it
		m_workerManager->stopWorker(workerFeatureUid);
		QList<FeatureMessage> later;
		QTRY_VERIFY_WITH_TIMEOUT((later += synchronise(console), featureNames(later).contains(QStringLiteral("QueryActiveFeatures"))),
								 StateTimeout);
		QVERIFY(activeFeaturesIn(later).contains(workerFeatureUid.toString()) == false);

		QTRY_VERIFY_WITH_TIMEOUT(looking() == false, absence);
	}

	void serverAnswers_data()
	{
		QTest::addColumn<FeatureMessage>("request");
		QTest::addColumn<bool>("handled");
		QTest::addColumn<QStringList>("replyArguments");
		QTest::addColumn<QList<int>>("intervals");

		const auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		const auto monitoring = monitoringMode.monitoringModeFeature().uid();

		QTest::newRow("ping is echoed") << FeatureMessage(monitoring, 0).addArgument(MonitoringMode::Argument::UserIdentity, 5)
										<< true << QStringList{QStringLiteral("11")} << QList<int>();
		QTest::newRow("interval of -1 removes the limit")
			<< FeatureMessage(monitoring, 1).addArgument(MonitoringMode::Argument::MinimumFramebufferUpdateInterval, -1)
			<< true << QStringList() << QList<int>{-1};
		QTest::newRow("other command of the mode") << FeatureMessage(monitoring, 2) << false << QStringList() << QList<int>();
		QTest::newRow("application version") << FeatureMessage(monitoringMode.queryApplicationVersionFeature().uid(), 0)
											  << true << QStringList{QStringLiteral("5")} << QList<int>();
		QTest::newRow("user") << FeatureMessage(monitoringMode.userInfoFeature().uid(), 0)
							  << true << QStringList{QStringLiteral("0"), QStringLiteral("1")} << QList<int>();
		QTest::newRow("session") << FeatureMessage(monitoringMode.sessionInfoFeature().uid(), 0) << true
								 << QStringList{QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("6"),
												QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}
								 << QList<int>();
		QTest::newRow("screens") << FeatureMessage(monitoringMode.queryScreensFeature().uid(), 0)
								 << true << QStringList{QStringLiteral("3")} << QList<int>();
		QTest::newRow("active features") << FeatureMessage(monitoringMode.queryActiveFeaturesFeature().uid(), 0)
										 << true << QStringList{QStringLiteral("0")} << QList<int>();
		QTest::newRow("other feature") << FeatureMessage(QUuid::createUuid(), 0) << false << QStringList() << QList<int>();
	}

	void serverAnswers()
	{
		QFETCH(FeatureMessage, request);
		QFETCH(bool, handled);
		QFETCH(QStringList, replyArguments);
		QFETCH(QList<int>, intervals);

		QBuffer console;
		QVERIFY(console.open(QBuffer::ReadWrite));

		auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		QCOMPARE(monitoringMode.handleFeatureMessage(*m_server, MessageContext(&console), request), handled);
		QCOMPARE(m_server->m_minimumFramebufferUpdateIntervals, intervals);

		if (replyArguments.isEmpty())
		{
			QVERIFY(m_server->m_replies.isEmpty());
			return;
		}

		QCOMPARE(m_server->m_replies.size(), 1);
		const auto& reply = m_server->m_replies.first();
		QCOMPARE(reply.ioDevice.data(), &console);
		QCOMPARE(reply.message.featureUid(), request.featureUid());
		QCOMPARE(reply.message.command(), 0);
		QCOMPARE(reply.message.arguments().keys(), replyArguments);

		if (request.featureUid() == monitoringMode.queryApplicationVersionFeature().uid())
		{
			QCOMPARE(reply.message.argument(MonitoringMode::Argument::ApplicationVersion).toInt(),
					 int(TalvoCore::config().applicationVersion()));
		}
		if (request.featureUid() == monitoringMode.monitoringModeFeature().uid())
		{
			QCOMPARE(reply.message.arguments(), request.arguments());
		}
	}

	void identificationGoesToAskingConsoleOnce()
	{
		auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		const auto identifyUser = monitoringMode.identifyUserFeature().uid();

		// a worker for the feature is there already, so the request reaches it over the link
		QVERIFY(m_workerManager->startManagedSystemWorker(identifyUser));

		QBuffer console;
		QVERIFY(console.open(QBuffer::ReadWrite));
		QVERIFY(monitoringMode.handleFeatureMessage(*m_server, MessageContext(&console), FeatureMessage(identifyUser, 0)));

		// the test worker sends the request back as its answer
		QTRY_COMPARE_WITH_TIMEOUT(m_server->m_replies.size(), 1, StateTimeout);
		const auto answer = m_server->m_replies.first();
		QCOMPARE(answer.ioDevice.data(), &console);
		QCOMPARE(answer.message.featureUid(), identifyUser);
		QVERIFY(answer.message.argument(MonitoringMode::Argument::UserIdentificationContextId).toUuid().isNull() == false);
		QCOMPARE(answer.message.argument(EchoMarkerArgument).toString(), QStringLiteral("echo"));
		QVERIFY(m_workerManager->isWorkerRunning(identifyUser) == false);

		// the request is done with: the same answer again has nobody to go to
		QVERIFY(monitoringMode.handleFeatureMessageFromWorker(*m_server, answer.message) == false);
		QCOMPARE(m_server->m_replies.size(), 2);
		QCOMPARE(m_server->m_replies.last().hadIoDevice, false);

		// messages without a context id are not answers
		QVERIFY(monitoringMode.handleFeatureMessageFromWorker(*m_server, FeatureMessage(identifyUser, 0)) == false);
		QCOMPARE(m_server->m_replies.size(), 2);
	}

	void consoleSide_data()
	{
		QTest::addColumn<FeatureMessage>("message");
		QTest::addColumn<int>("extensionType");
		QTest::addColumn<QString>("extensionValue");
		QTest::addColumn<bool>("handled");
		QTest::addColumn<QVariantMap>("changes");

		const auto& monitoringMode = TalvoCore::builtinFeatures().monitoringMode();
		const auto none = int(MonitoringMode::GuestUserIdentityExtensionType::None);
		const auto prefix = int(MonitoringMode::GuestUserIdentityExtensionType::Prefix);
		const auto suffix = int(MonitoringMode::GuestUserIdentityExtensionType::Suffix);
		const auto firstUid = QUuid::createUuid().toString();
		const auto secondUid = QUuid::createUuid().toString();

		QTest::newRow("ping answer") << FeatureMessage(monitoringMode.monitoringModeFeature().uid(), 0)
									 << none << QString() << true << QVariantMap();
		QTest::newRow("other command of the mode") << FeatureMessage(monitoringMode.monitoringModeFeature().uid(), 1)
												   << none << QString() << false << QVariantMap();
		QTest::newRow("server version")
			<< FeatureMessage(monitoringMode.queryApplicationVersionFeature().uid(), 0)
				   .addArgument(MonitoringMode::Argument::ApplicationVersion, int(TalvoCore::ApplicationVersion::Version_4_8))
			<< none << QString() << true
			<< QVariantMap{{QStringLiteral("version"), int(TalvoCore::ApplicationVersion::Version_4_8)}};
		QTest::newRow("active features in the answer's order")
			<< FeatureMessage(monitoringMode.queryActiveFeaturesFeature().uid(), 0)
				   .addArgument(MonitoringMode::Argument::ActiveFeaturesList, QStringList{secondUid, firstUid})
			<< none << QString() << true << QVariantMap{{QStringLiteral("features"), QStringList{secondUid, firstUid}}};
		QTest::newRow("user")
			<< FeatureMessage(monitoringMode.userInfoFeature().uid(), 0)
				   .addArgument(MonitoringMode::Argument::UserLoginName, QStringLiteral("jdoe"))
				   .addArgument(MonitoringMode::Argument::UserFullName, QStringLiteral("Jane Doe"))
			<< none << QString() << true
			<< QVariantMap{{QStringLiteral("login"), QStringLiteral("jdoe")}, {QStringLiteral("full"), QStringLiteral("Jane Doe")}};
		QTest::newRow("session")
			<< FeatureMessage(monitoringMode.sessionInfoFeature().uid(), 0)
				   .addArgument(MonitoringMode::Argument::SessionId, 3)
				   .addArgument(MonitoringMode::Argument::SessionUptime, 120)
				   .addArgument(MonitoringMode::Argument::SessionHostName, QStringLiteral("host"))
				   .addArgument(MonitoringMode::Argument::SessionClientAddress, QStringLiteral("10.0.0.7"))
				   .addArgument(MonitoringMode::Argument::SessionClientName, QStringLiteral("client"))
				   .addArgument(MonitoringMode::Argument::SessionMetaData, QStringLiteral("meta"))
			<< none << QString() << true
			<< QVariantMap{{QStringLiteral("session"), QStringList{QStringLiteral("3"), QStringLiteral("120"),
																	 QStringLiteral("10.0.0.7"), QStringLiteral("client"),
																	 QStringLiteral("host"), QStringLiteral("meta")}}};
		QTest::newRow("screens numbered from 1")
			<< FeatureMessage(monitoringMode.queryScreensFeature().uid(), 0)
				   .addArgument(MonitoringMode::Argument::ScreenInfoList,
								QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Left")},
														 {QStringLiteral("geometry"), QRect(0, 0, 1920, 1080)}},
											 QVariantMap{{QStringLiteral("name"), QStringLiteral("Right")},
														 {QStringLiteral("geometry"), QRect(1920, 0, 1280, 1024)}}})
			<< none << QString() << true
			<< QVariantMap{{QStringLiteral("screens"), QStringList{QStringLiteral("1|Left|0,0 1920x1080"),
																	 QStringLiteral("2|Right|1920,0 1280x1024")}}};

		const auto identity = FeatureMessage(monitoringMode.identifyUserFeature().uid(), 0)
								  .addArgument(MonitoringMode::Argument::UserIdentity, QStringLiteral("Jane"));
		QTest::newRow("identity as typed") << identity << none << QStringLiteral(" (guest)") << true
										   << QVariantMap{{QStringLiteral("login"), QStringLiteral("Jane")},
														  {QStringLiteral("full"), QStringLiteral("Jane")}};
		QTest::newRow("identity with prefix") << identity << prefix << QStringLiteral("Guest ") << true
											  << QVariantMap{{QStringLiteral("login"), QStringLiteral("Guest Jane")},
															 {QStringLiteral("full"), QStringLiteral("Guest Jane")}};
		QTest::newRow("identity with suffix") << identity << suffix << QStringLiteral("(guest)") << true
											  << QVariantMap{{QStringLiteral("login"), QStringLiteral("Jane(guest)")},
															 {QStringLiteral("full"), QStringLiteral("Jane(guest)")}};
		QTest::newRow("other feature") << FeatureMessage(QUuid::createUuid(), 0) << none << QString() << false
									   << QVariantMap();
	}

	void consoleSide()
	{
		QFETCH(FeatureMessage, message);
		QFETCH(int, extensionType);
		QFETCH(QString, extensionValue);
		QFETCH(bool, handled);
		QFETCH(QVariantMap, changes);

		auto& config = TalvoCore::config();
		config.setGuestUserIdentityExtensionType(MonitoringMode::GuestUserIdentityExtensionType(extensionType));
		config.setGuestUserIdentityExtensionValue(extensionValue);
		MonitoringMode monitoringMode;

		ComputerControlInterface computer;
		auto expected = stateOf(computer);
		for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
		{
			expected[it.key()] = it.value();
		}

		int emitted = 0;
		for (const auto signal : {&ComputerControlInterface::userChanged, &ComputerControlInterface::sessionInfoChanged,
								  &ComputerControlInterface::screensChanged, &ComputerControlInterface::activeFeaturesChanged})
		{
			connect(&computer, signal, this, [&emitted]() { ++emitted; });
		}

		QCOMPARE(monitoringMode.handleFeatureMessage(computer.weakPointer(), message), handled);
		QCOMPARE(stateOf(computer), expected);

		// the same answer again changes nothing and announces nothing
		const auto emittedAfterFirst = emitted;
		QVERIFY(emittedAfterFirst <= 1);
		monitoringMode.handleFeatureMessage(computer.weakPointer(), message);
		QCOMPARE(emitted, emittedAfterFirst);

		config.setGuestUserIdentityExtensionType(MonitoringMode::GuestUserIdentityExtensionType::None);
		config.setGuestUserIdentityExtensionValue(QString());
	}

private:
	QList<FeatureMessage> synchronise(QBuffer& console)
	{
		m_server->m_replies.clear();
		TalvoCore::builtinFeatures().monitoringMode().sendAsyncFeatureMessages(*m_server, MessageContext(&console));

		QList<FeatureMessage> messages;
		for (const auto& reply : std::as_const(m_server->m_replies))
		{
			if (reply.ioDevice == &console)
			{
				messages.append(reply.message);
			}
		}
		return messages;
	}

	static QStringList activeFeaturesIn(const QList<FeatureMessage>& messages)
	{
		const auto uid = TalvoCore::builtinFeatures().monitoringMode().queryActiveFeaturesFeature().uid();
		QStringList activeFeatures;
		for (const auto& message : messages)
		{
			if (message.featureUid() == uid)
			{
				activeFeatures = message.argument(MonitoringMode::Argument::ActiveFeaturesList).toStringList();
			}
		}
		return activeFeatures;
	}

	TestServer* m_server{nullptr};
	std::unique_ptr<FeatureWorkerManager> m_workerManager;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_MonitoringMode, QGuiApplication>(argc, argv, TalvoCore::Component::Server);
}

#include "tst_MonitoringMode.moc"
