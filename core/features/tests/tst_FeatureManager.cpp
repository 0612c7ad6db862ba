// Routing of feature operations and messages: provider order, broadcast, disabled features, look-ups.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "FeatureManager.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "MonitoringMode.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoWorkerInterface.h"

using namespace FeatureTestSupport;

namespace {

const Feature::Uid ModeFeatureUid(QStringLiteral("{0c8a31d5-6f2e-4b19-a7d3-5e9b1c4f2a60}"));
const Feature::Uid ActionFeatureUid(QStringLiteral("{d6f7e2a9-1b3c-4d85-9e0f-7a2c6b8d3e41}"));
const Feature::Uid SharedFeatureUid(QStringLiteral("{3e9d0b7a-8c41-4f26-b5a3-1d7e9f2c6b58}"));
const Feature::Uid OtherModeFeatureUid(QStringLiteral("{71b5c2e8-4a9d-4e03-8f6b-2c1a7d9e5f34}"));
const Feature::Uid UnknownFeatureUid(QStringLiteral("{e2c4a6f8-0b1d-4357-9a8c-6e4f2b0d8a13}"));

const Plugin::Uid FirstPluginUid(QStringLiteral("{8f3a1c6e-2d7b-4e90-a5c4-9b1e3d7f2a85}"));
const Plugin::Uid SecondPluginUid(QStringLiteral("{4b7e9d2c-6a1f-4c38-8e5b-0d2f6a9c3e17}"));

class TestMaster : public TalvoMasterInterface
{
public:
	QWidget* dialogParent() override
	{
		return nullptr;
	}

	Configuration::Object* userSettingsObject() override
	{
		return nullptr;
	}

	void refreshFeatureMenus() override
	{
	}

	ComputerControlInterface& ownSessionComputer() override
	{
		return m_ownComputer;
	}

	const ComputerControlInterfaceList& allComputers() const override
	{
		return m_computers;
	}

	ComputerControlInterfaceList chosenComputers() override
	{
		return m_computers;
	}

	ComputerControlInterfaceList visibleComputers() override
	{
		return m_computers;
	}

private:
	ComputerControlInterface m_ownComputer;
	ComputerControlInterfaceList m_computers;

};

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return true;
	}
};

}


class tst_FeatureManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		// before anything else joins the plugin list
		const auto& pluginObjects = TalvoCore::pluginManager().pluginObjects();
		QVERIFY(pluginObjects.size() >= 4);
		const auto builtins = pluginObjects.mid(pluginObjects.size() - 4);
		auto& builtinFeatures = TalvoCore::builtinFeatures();
		QCOMPARE(builtins, (QList<QObject*>{&builtinFeatures.systemTrayIcon(), &builtinFeatures.monitoringMode(),
											&builtinFeatures.desktopAccessDialog(),
											&builtinFeatures.accessControlProvider()}));

		m_first = std::make_unique<RecordingProvider>(
			QStringLiteral("First"), FirstPluginUid,
			FeatureList{feature(QStringLiteral("Mode"), Feature::Flag::Mode, ModeFeatureUid),
						feature(QStringLiteral("Action"), Feature::Flag::Action, ActionFeatureUid),
						feature(QStringLiteral("SharedInFirst"), Feature::Flag::Action, SharedFeatureUid)},
			&m_log);
		m_second = std::make_unique<RecordingProvider>(
			QStringLiteral("Second"), SecondPluginUid,
			FeatureList{feature(QStringLiteral("SharedInSecond"), Feature::Flag::Action, SharedFeatureUid),
						feature(QStringLiteral("OtherMode"), Feature::Flag::Mode, OtherModeFeatureUid)},
			&m_log);
		m_first->m_metaFeatures[ActionFeatureUid] = ModeFeatureUid;

		auto& pluginManager = TalvoCore::pluginManager();
		pluginManager.registerExtraPluginInterface(m_first.get());
		pluginManager.registerExtraPluginInterface(m_second.get());

		TalvoCore::config().setDisabledFeatures({ActionFeatureUid.toString(QUuid::WithoutBraces), QString()});
		m_featureManager = std::make_unique<FeatureManager>();

		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_workerManager = std::make_unique<FeatureWorkerManager>(m_server, *m_featureManager, testWorkerProgram());
		m_server.setFeatureWorkerManager(m_workerManager.get());
	}

	void cleanupTestCase()
	{
		m_workerManager.reset();
	}

	void init()
	{
		m_log.clear();
	}

	void builtinFeaturesInProviderOrder()
	{
		QStringList names;
		for (const auto& feature : TalvoCore::featureManager().features())
		{
			names.append(feature.name());
		}

		const QStringList builtinNames{
			QStringLiteral("SystemTrayIcon"), QStringLiteral("MonitoringMode"),
			QStringLiteral("QueryApplicationVersion"), QStringLiteral("QueryActiveFeatures"),
			QStringLiteral("UserInfo"), QStringLiteral("SessionInfo"), QStringLiteral("QueryScreens"),
			QStringLiteral("IdentifyUser"), QStringLiteral("DesktopAccessDialog"), QStringLiteral("AccessControlProvider")};
		QCOMPARE(names.mid(names.size() - builtinNames.size()), builtinNames);
	}

	void providersAfterBuiltinsInRegistrationOrder()
	{
		QStringList names;
		for (const auto& feature : m_featureManager->features())
		{
			names.append(feature.name());
		}

		// both copies of a feature two providers list are kept
		QCOMPARE(names.mid(names.size() - 5),
				 (QStringList{QStringLiteral("Mode"), QStringLiteral("Action"), QStringLiteral("SharedInFirst"),
							  QStringLiteral("SharedInSecond"), QStringLiteral("OtherMode")}));
		QCOMPARE(names.indexOf(QStringLiteral("AccessControlProvider")), names.size() - 6);
	}

	void disabledFeaturesFromConfiguration()
	{
		QCOMPARE(m_featureManager->disabledFeatures(), (FeatureUidList{ActionFeatureUid, QUuid()}));
	}

	void broadcast_data()
	{
		QTest::addColumn<QString>("entryPoint");
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<QStringList>("expectedLog");

		const auto both = [](const QString& entry) {
			return QStringList{QStringLiteral("First:") + entry, QStringLiteral("Second:") + entry};
		};

		QTest::newRow("console message") << "console" << ModeFeatureUid << both(QStringLiteral("console 7"));
		QTest::newRow("server message") << "server" << ModeFeatureUid << both(QStringLiteral("server 7"));
		QTest::newRow("message from worker") << "from worker" << ModeFeatureUid << both(QStringLiteral("from worker 7"));
		QTest::newRow("message in worker") << "worker" << ModeFeatureUid << both(QStringLiteral("worker 7"));
		QTest::newRow("asynchronous messages") << "async" << ModeFeatureUid << both(QStringLiteral("async"));
		QTest::newRow("unknown feature offered to all") << "server" << UnknownFeatureUid << both(QStringLiteral("server 7"));

		// disabled features are refused on the server only
		QTest::newRow("disabled: server message") << "server" << ActionFeatureUid << QStringList();
		QTest::newRow("disabled: message from worker") << "from worker" << ActionFeatureUid << QStringList();
		QTest::newRow("disabled: console message") << "console" << ActionFeatureUid << both(QStringLiteral("console 7"));
		QTest::newRow("disabled: message in worker") << "worker" << ActionFeatureUid << both(QStringLiteral("worker 7"));
		QTest::newRow("disabled: asynchronous messages") << "async" << ActionFeatureUid << both(QStringLiteral("async"));
		QTest::newRow("null uid from a bad setting entry") << "server" << QUuid() << QStringList();
	}

	void broadcast()
	{
		QFETCH(QString, entryPoint);
		QFETCH(QUuid, featureUid);
		QFETCH(QStringList, expectedLog);

		if (expectedLog.isEmpty())
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ignoring message as feature .* is disabled by configuration!")));
		}

		const FeatureMessage message(featureUid, 7);
		ComputerControlInterface computer;
		TestWorker worker;

		if (entryPoint == QLatin1String("console"))
		{
			m_featureManager->handleFeatureMessage(computer.weakPointer(), message);
		}
		else if (entryPoint == QLatin1String("server"))
		{
			m_featureManager->handleFeatureMessage(m_server, MessageContext(), message);
		}
		else if (entryPoint == QLatin1String("from worker"))
		{
			m_featureManager->handleFeatureMessageFromWorker(m_server, message);
		}
		else if (entryPoint == QLatin1String("worker"))
		{
			m_featureManager->handleFeatureMessage(worker, message);
		}
		else
		{
			m_featureManager->sendAsyncFeatureMessages(m_server, MessageContext());
		}

		// the first provider reports every message as handled; the second still gets it
		QCOMPARE(m_log, expectedLog);
	}

	void startAndStopFeatures_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<bool>("start");
		QTest::addColumn<QUuid>("designatedBefore");
		QTest::addColumn<QUuid>("designatedAfter");
		QTest::addColumn<int>("operation");

		const auto start = int(FeatureProviderInterface::Operation::Start);
		const auto stop = int(FeatureProviderInterface::Operation::Stop);

		QTest::newRow("start a mode") << ModeFeatureUid << true << QUuid() << ModeFeatureUid << start;
		QTest::newRow("start a mode over another") << ModeFeatureUid << true << OtherModeFeatureUid << ModeFeatureUid << start;
		QTest::newRow("start an action keeps the mode") << ActionFeatureUid << true << OtherModeFeatureUid << OtherModeFeatureUid << start;
		QTest::newRow("stop the designated mode") << ModeFeatureUid << false << ModeFeatureUid << QUuid() << stop;
		QTest::newRow("stop another mode") << ModeFeatureUid << false << OtherModeFeatureUid << OtherModeFeatureUid << stop;
		QTest::newRow("stop a disabled action") << ActionFeatureUid << false << ActionFeatureUid << QUuid() << stop;
	}

	void startAndStopFeatures()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(bool, start);
		QFETCH(QUuid, designatedBefore);
		QFETCH(QUuid, designatedAfter);
		QFETCH(int, operation);

		ComputerControlInterface first;
		ComputerControlInterface second;
		first.setDesignatedModeFeature(designatedBefore);
		second.setDesignatedModeFeature(designatedBefore);
		const ComputerControlInterfaceList computers{first.weakPointer(), second.weakPointer()};

		TestMaster master;
		const auto& feature = m_featureManager->feature(featureUid);
		if (start)
		{
			m_featureManager->startFeature(master, feature, computers);
		}
		else
		{
			m_featureManager->stopFeature(master, feature, computers);
		}

		// the defaults turn starting and stopping into controlFeature with no arguments
		const auto entry = QStringLiteral("control %1 %2 0 2").arg(featureUid.toString()).arg(operation);
		QCOMPARE(m_log, (QStringList{QStringLiteral("First:") + entry, QStringLiteral("Second:") + entry}));

		QCOMPARE(first.designatedModeFeature(), designatedAfter);
		QCOMPARE(second.designatedModeFeature(), designatedAfter);
	}

	// a mode its provider refuses is no computer's designated mode, so nothing forces it on them later
	void refusedMode()
	{
		ComputerControlInterface computer;
		computer.setDesignatedModeFeature(OtherModeFeatureUid);
		TestMaster master;

		m_first->m_refused = {ModeFeatureUid};
		const auto refused = m_featureManager->startFeature(master, m_featureManager->feature(ModeFeatureUid),
															{computer.weakPointer()});
		m_first->m_refused.clear();
		QVERIFY(refused == false);
		QCOMPARE(computer.designatedModeFeature(), OtherModeFeatureUid);

		// the other provider's answer for a feature it does not provide does not count
		m_second->m_refused = {ModeFeatureUid};
		QVERIFY(m_featureManager->startFeature(master, m_featureManager->feature(ModeFeatureUid), {computer.weakPointer()}));
		m_second->m_refused.clear();
		QCOMPARE(computer.designatedModeFeature(), ModeFeatureUid);
		m_log.clear();
	}

	void lookups()
	{
		QCOMPARE(m_featureManager->feature(SharedFeatureUid).name(), QStringLiteral("SharedInFirst"));
		QVERIFY(m_featureManager->feature(UnknownFeatureUid).uid().isNull());
		QVERIFY(m_featureManager->feature(UnknownFeatureUid).name().isEmpty());

		QCOMPARE(m_featureManager->features(SecondPluginUid).size(), 2);
		QVERIFY(m_featureManager->features(Plugin::Uid(UnknownFeatureUid)).isEmpty());

		QCOMPARE(m_featureManager->pluginUid(OtherModeFeatureUid), SecondPluginUid);
		QCOMPARE(m_featureManager->pluginUid(SharedFeatureUid), FirstPluginUid);
		QVERIFY(m_featureManager->pluginUid(UnknownFeatureUid).isNull());

		QCOMPARE(m_featureManager->metaFeatureUid(ActionFeatureUid), ModeFeatureUid);
		QVERIFY(m_featureManager->metaFeatureUid(ModeFeatureUid).isNull());

		QCOMPARE(m_featureManager->relatedFeatures(OtherModeFeatureUid).size(), 2);
		QCOMPARE(m_featureManager->relatedFeatures(OtherModeFeatureUid).first().name(), QStringLiteral("SharedInSecond"));
		QVERIFY(m_featureManager->relatedFeatures(UnknownFeatureUid).isEmpty());

		QVERIFY(m_first->providesFeature(ModeFeatureUid));
		QVERIFY(m_first->providesFeature(OtherModeFeatureUid) == false);
	}

	void activeFeatures()
	{
		m_first->m_runningFeatures = {SharedFeatureUid};
		m_second->m_runningFeatures = {SharedFeatureUid};

		const auto active = m_featureManager->activeFeatures(m_server);
		QCOMPARE(active.count(SharedFeatureUid), 2);
		QVERIFY(active.contains(ModeFeatureUid) == false);

		m_first->m_runningFeatures.clear();
		m_second->m_runningFeatures.clear();
	}

	void builtinProvidersControlNothing()
	{
		auto& builtinFeatures = TalvoCore::builtinFeatures();
		const QList<FeatureProviderInterface*> providers{
			&builtinFeatures.systemTrayIcon(), &builtinFeatures.monitoringMode(),
			&builtinFeatures.desktopAccessDialog(), &builtinFeatures.accessControlProvider()};
		for (auto* provider : providers)
		{
			for (const auto& feature : provider->featureList())
			{
				QVERIFY(provider->controlFeature(feature.uid(), FeatureProviderInterface::Operation::Start, {}, {}) == false);
			}
		}
	}

	void debugFormHidesArgumentValues_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<QString>("expected");

		QTest::newRow("built-in feature")
			<< TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid()
			<< R"(FeatureMessage(MonitoringMode,3,{"0":"QString","12":"QByteArray","4":"int"}))";
		QTest::newRow("unknown feature") << UnknownFeatureUid
										 << R"(FeatureMessage(,3,{"0":"QString","12":"QByteArray","4":"int"}))";
	}

	void debugFormHidesArgumentValues()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(QString, expected);

		const auto message = FeatureMessage(featureUid, 3)
								 .addArgument(0, QStringLiteral("hunter2"))
								 .addArgument(4, 42)
								 .addArgument(12, QByteArray("token-bytes"));

		QString text;
		QDebug(&text) << message;

		QCOMPARE(text.trimmed(), expected);
		QVERIFY(text.contains(QLatin1String("hunter2")) == false);
		QVERIFY(text.contains(QLatin1String("token-bytes")) == false);
	}

private:
	static Feature feature(const QString& name, Feature::Flag flag, Feature::Uid uid)
	{
		return Feature(name, flag, uid, {}, name, {}, {});
	}

	QStringList m_log;
	TestServer m_server;
	std::unique_ptr<RecordingProvider> m_first;
	std::unique_ptr<RecordingProvider> m_second;
	std::unique_ptr<FeatureManager> m_featureManager;
	std::unique_ptr<FeatureWorkerManager> m_workerManager;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FeatureManager>(argc, argv);
}

#include "tst_FeatureManager.moc"
