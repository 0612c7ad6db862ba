// The master object with the test feature plugin beside it: the master feature list, running modes
// and actions, a refused mode, the designated mode kept on a computer, and the exit without computers.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "BuiltinFeatures.h"
#include "CheckableItemProxyModel.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ConfigurationManager.h"
#include "ConnectionTestSupport.h"
#include "FeatureManager.h"
#include "LocalDirectoryConfiguration.h"
#include "MonitoringMode.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "TestMasterFeatureLog.h"

namespace {

constexpr int ConnectionTimeout = 20000;
const auto Monitoring = QStringLiteral("MonitoringMode");

const QUuid Room1(QStringLiteral("{0a000000-0000-0000-0000-0000000000a1}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));

bool storeDirectory(const QString& address)
{
	using Type = NetworkObject::Type;
	LocalDirectoryConfiguration(&TalvoCore::config())
		.setNetworkObjects(QJsonArray{NetworkObject(Type::Location, QStringLiteral("Room 1"), {}, {}, {}, Room1).toJson(),
									  NetworkObject(Type::Host, QStringLiteral("PC01"), address, {}, {}, Pc01, Room1).toJson()});
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

QObject* testPlugin()
{
	return TestMasterFeatureLog::plugin();
}

QStringList takeLog()
{
	return TestMasterFeatureLog::take();
}

const Feature& feature(const QString& name)
{
	return TestMasterFeatureLog::feature(name);
}

QString modeName(const TalvoMaster& master)
{
	return TalvoCore::featureManager().feature(master.currentMode()).name();
}

}

class tst_TalvoMaster : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
		QVERIFY(testPlugin());
		QCOMPARE(TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().name(), Monitoring);
		QVERIFY(storeDirectory({}));
	}

	void init()
	{
		takeLog();
	}

	// no check states from one test in the next
	void cleanup()
	{
		QFile::remove(m_directory.path() + QStringLiteral("/user/TalvoMaster.json"));
	}

	// the test plugin's modes sort last among the plugins, yet come before every other feature
	void featureList()
	{
		TalvoMaster master(TalvoCore::instance());
		QStringList names;
		for (const auto& feature : master.features())
		{
			names.append(feature.name());
		}

		const auto refused = names.indexOf(QStringLiteral("Refused"));
		QVERIFY2(refused > 0, qPrintable(names.join(QLatin1Char(' '))));
		QCOMPARE(names.mid(refused - 2, 3), (QStringList{"ModeA", "ModeB", "Refused"}));
		for (const auto& feature : master.features().mid(refused + 1))
		{
			QVERIFY2(feature.testFlag(Feature::Flag::Mode) == false, qPrintable(feature.name()));
		}
		QCOMPARE(names.last(), QStringLiteral("Action"));
		for (const auto* hidden : {"Meta", "ServiceOnly", "ModeAChild", "ModeAOption"})
		{
			QVERIFY2(names.contains(QLatin1String(hidden)) == false, hidden);
		}

		QStringList children;
		for (const auto& child : master.childFeatures(feature(QStringLiteral("ModeA")).uid()))
		{
			children.append(child.name());
		}
		QCOMPARE(children, (QStringList{"ModeAChild", "ModeAOption"}));

		// a disabled parent takes its children along
		TalvoCore::config().setDisabledFeatures({feature(QStringLiteral("ModeA")).uid().toString()});
		TalvoMaster restricted(TalvoCore::instance());
		QVERIFY(restricted.childFeatures(feature(QStringLiteral("ModeA")).uid()).isEmpty());
		QVERIFY(std::none_of(restricted.features().cbegin(), restricted.features().cend(),
							 [](const Feature& feature) { return feature.name() == QLatin1String("ModeA"); }));
		TalvoCore::config().setDisabledFeatures({});
	}

	void runFeature_data()
	{
		QTest::addColumn<QStringList>("runs");
		QTest::addColumn<QStringList>("starts");
		QTest::addColumn<bool>("lastStops");
		QTest::addColumn<QString>("mode");

		QTest::newRow("A then B") << QStringList{"ModeA", "ModeB"} << QStringList{"start ModeA 0", "start ModeB 0"}
								  << true << "ModeB";
		QTest::newRow("A twice") << QStringList{"ModeA", "ModeA"} << QStringList{"start ModeA 0"} << true << Monitoring;
		QTest::newRow("a mode whose child is current") << QStringList{"ModeAChild", "ModeA"}
													   << QStringList{"start ModeAChild 0"} << true << Monitoring;
		QTest::newRow("an action keeps the mode") << QStringList{"ModeA", "Action"}
												  << QStringList{"start ModeA 0", "start Action 0"} << false << "ModeA";
		QTest::newRow("a refused mode") << QStringList{"ModeA", "Refused"}
										<< QStringList{"start ModeA 0", "start Refused 0"} << true << Monitoring;
	}

	// no computer is shown: each feature starts on an empty list
	void runFeature()
	{
		QFETCH(QStringList, runs);
		QFETCH(QStringList, starts);
		QFETCH(bool, lastStops);
		QFETCH(QString, mode);

		TalvoMaster master(TalvoCore::instance());
		QCOMPARE(modeName(master), Monitoring);
		QStringList log;
		for (const auto& name : std::as_const(runs))
		{
			QVERIFY2(feature(name).isValid(), qPrintable(name));
			takeLog();
			master.runFeature(feature(name));
			log = takeLog();
			for (const auto& line : std::as_const(log))
			{
				if (line.startsWith(QLatin1String("start ")) && starts.removeOne(line) == false)
				{
					QFAIL(qPrintable(QStringLiteral("unexpected ") + line));
				}
			}
		}
		QCOMPARE(starts, QStringList());

		// a mode first stops every feature of the list and its children
		const auto stops = std::count_if(log.cbegin(), log.cend(), [](const QString& line) {
			return line.startsWith(QLatin1String("stop "));
		});
		QCOMPARE(stops, lastStops ? 6 : 0);
		QCOMPARE(modeName(master), mode);
	}

	// a computer that lost its designated mode gets it again, alone; an active or refused one does not
	void enforceDesignatedMode()
	{
		ConnectionTestSupport::TestVncServer vncServer;
		ConnectionTestSupport::TestRelay relay;
		QVERIFY(vncServer.start());
		QVERIFY(relay.startForToken(vncServer.port()));
		QVERIFY(storeDirectory(QStringLiteral("127.0.0.1:%1").arg(relay.port())));

		TalvoMaster master(TalvoCore::instance());
		auto* tree = master.computerManager().computerTreeModel();
		QVERIFY(tree->setData(tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, Pc01, 1,
										  Qt::MatchExactly | Qt::MatchRecursive).value(0),
							  Qt::Checked, Qt::CheckStateRole));
		auto* model = master.computerControlListModel();
		QCOMPARE(model->rowCount(), 1);
		const auto pc01 = model->computerControlInterfaces().first();
		QTRY_COMPARE_WITH_TIMEOUT(pc01->state(), ComputerControlInterface::State::Connected, ConnectionTimeout);

		master.runFeature(feature(QStringLiteral("ModeB")));
		QCOMPARE(pc01->designatedModeFeature(), feature(QStringLiteral("ModeB")).uid());
		takeLog();
		master.enforceDesignatedMode(model->index(0));
		QCOMPARE(takeLog(), QStringList{"start ModeB 1"});

		pc01->setActiveFeatures({feature(QStringLiteral("ModeB")).uid()});
		master.enforceDesignatedMode(model->index(0));
		QCOMPARE(takeLog(), QStringList());

		master.runFeature(feature(QStringLiteral("Refused")));
		QVERIFY(pc01->designatedModeFeature().isNull());
		takeLog();
		master.enforceDesignatedMode(model->index(0));
		QCOMPARE(takeLog(), QStringList());
		QVERIFY(storeDirectory({}));
	}

	void shutdownWithoutComputers()
	{
		QElapsedTimer timer;
		{
			TalvoMaster master(TalvoCore::instance());
			QVERIFY(master.allComputers().isEmpty());
			timer.start();
		}
		QVERIFY(timer.elapsed() < TalvoMaster::MessageQueueWaitTimeout);
	}

private:
	QTemporaryDir m_directory;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_TalvoMaster, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_TalvoMaster.moc"
