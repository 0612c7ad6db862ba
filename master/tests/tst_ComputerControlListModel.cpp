// The master object and the watched computers' list and monitoring models over the real local
// directory: thumbnail sizes, rows that follow the selection, texts, sort keys and tool tips of
// computers connected through a relay, and the master feature list.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "BuiltinFeatures.h"
#include "CheckableItemProxyModel.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ComputerMonitoringModel.h"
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
#include "UserConfig.h"

namespace {

using Type = NetworkObject::Type;
using State = ComputerControlInterface::State;
using Tester = QAbstractItemModelTester;

constexpr int ConnectionTimeout = 20000;

const QUuid Room1(QStringLiteral("{0a000000-0000-0000-0000-0000000000a1}"));
const QUuid Room2(QStringLiteral("{0a000000-0000-0000-0000-0000000000a2}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid Pc02(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));
const QUuid Pc03(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));

QJsonObject element(Type type, const QString& name, const QUuid& uid, const QUuid& parent = {},
					const QString& hostAddress = {})
{
	return NetworkObject(type, name, hostAddress, {}, {}, uid, parent).toJson();
}

// Room 1 holds PC01 and PC02, Room 2 holds pc03; all at the given address (none: host-less), PC02 at
// its own when given
bool storeDirectory(const QString& address = {}, const QString& pc02Address = QStringLiteral("="))
{
	LocalDirectoryConfiguration(&TalvoCore::config())
		.setNetworkObjects(QJsonArray{element(Type::Location, QStringLiteral("Room 1"), Room1),
									  element(Type::Host, QStringLiteral("PC01"), Pc01, Room1, address),
									  element(Type::Host, QStringLiteral("PC02"), Pc02, Room1,
											  pc02Address == QLatin1String("=") ? address : pc02Address),
									  element(Type::Location, QStringLiteral("Room 2"), Room2),
									  element(Type::Host, QStringLiteral("pc03"), Pc03, Room2, address)});
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

void check(TalvoMaster& master, const QUuid& uid, Qt::CheckState state)
{
	auto* tree = master.computerManager().computerTreeModel();
	const auto item = tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, uid, 1,
								  Qt::MatchExactly | Qt::MatchRecursive).value(0);
	QVERIFY(item.isValid());
	QVERIFY(tree->setData(item, state, Qt::CheckStateRole));
}

QList<QUuid> rows(const ComputerControlListModel& model)
{
	QList<QUuid> uids;
	for (int row = 0; row < model.rowCount(); ++row)
	{
		uids.append(model.index(row).data(ComputerListModel::UidRole).toUuid());
	}
	return uids;
}

}

class tst_ComputerControlListModel : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
		QVERIFY(m_vncServer.start());
		QVERIFY(m_relay.startForToken(m_vncServer.port()));
	}

	void cleanup()
	{
		auto& config = TalvoCore::config();
		config.setComputerMonitoringAspectRatio(ComputerListModel::AspectRatio::Auto);
		config.setComputerDisplayRoleContent(ComputerListModel::DisplayRoleContent::UserAndComputerName);
		config.setComputerMonitoringSortOrder(ComputerListModel::SortOrder::ComputerAndUserName);
		config.setComputerUidRoleContent(ComputerListModel::UidRoleContent::NetworkObjectUid);
		config.setDisabledFeatures({});
		QFile::remove(m_directory.path() + QStringLiteral("/user/TalvoMaster.json"));
	}

	void sizes_data()
	{
		QTest::addColumn<ComputerListModel::AspectRatio>("aspectRatio");
		QTest::addColumn<QSize>("size");

		QTest::newRow("16:9") << ComputerListModel::AspectRatio::AR16_9 << QSize(160, 90);
		QTest::newRow("16:10") << ComputerListModel::AspectRatio::AR16_10 << QSize(160, 100);
		QTest::newRow("3:2, truncated") << ComputerListModel::AspectRatio::AR3_2 << QSize(160, 106);
		QTest::newRow("4:3") << ComputerListModel::AspectRatio::AR4_3 << QSize(160, 120);
		QTest::newRow("auto without screens") << ComputerListModel::AspectRatio::Auto << QSize(160, 90);
	}

	void sizes()
	{
		QFETCH(ComputerListModel::AspectRatio, aspectRatio);
		QFETCH(QSize, size);

		TalvoCore::config().setComputerMonitoringAspectRatio(aspectRatio);
		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		auto* model = master.computerControlListModel();
		QCOMPARE(model->rowCount(), 0);
		QSignalSpy sizeChanged(model, &ComputerControlListModel::computerScreenSizeChanged);

		master.userConfig().setMonitoringScreenSize(160);
		model->updateComputerScreenSize();
		QCOMPARE(model->computerScreenSize(), size);
		model->updateComputerScreenSize();
		QCOMPARE(sizeChanged.count(), 1);
	}

	void averageAspectRatio()
	{
		QCOMPARE(ComputerControlListModel::averageAspectRatio({}), 16.0 / 9.0);
		QCOMPARE(ComputerControlListModel::averageAspectRatio({QSize(-1, -1)}), 16.0 / 9.0);
		const auto ratio = ComputerControlListModel::averageAspectRatio({QSize(1920, 1080), QSize(1280, 1024)});
		QVERIFY2(qAbs(ratio - 1.522) < 0.001, qPrintable(QString::number(ratio)));
	}

	void blurRadius_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<int>("radius");

		QTest::newRow("160") << 160 << 10;
		QTest::newRow("703") << 703 << 10;
		QTest::newRow("704") << 704 << 11;
		QTest::newRow("1280") << 1280 << 20;
	}

	void blurRadius()
	{
		QFETCH(int, width);
		QFETCH(int, radius);
		QCOMPARE(ComputerControlListModel::blurRadius(width), radius);
	}

	// the rows are the checked computers in tree order, each once, and kept rows keep their interface
	void rowsFollowTheSelection()
	{
		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		auto* model = master.computerControlListModel();
		Tester listTester(model, Tester::FailureReportingMode::QtTest);
		Tester monitoringTester(master.computerMonitoringModel(), Tester::FailureReportingMode::QtTest);

		check(master, Room1, Qt::Checked);
		check(master, Pc03, Qt::Checked);
		QCOMPARE(rows(*model), (QList<QUuid>{Pc01, Pc02, Pc03}));
		const auto pc03 = model->computerControlInterfaces().at(2);

		QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
		check(master, Pc02, Qt::Unchecked);
		QCOMPARE(rows(*model), (QList<QUuid>{Pc01, Pc03}));
		QCOMPARE(removed.count(), 1);
		QCOMPARE(model->computerControlInterfaces().at(1), pc03);

		check(master, Pc02, Qt::Checked);
		QCOMPARE(rows(*model), (QList<QUuid>{Pc01, Pc02, Pc03}));
		QCOMPARE(model->computerControlInterfaces().at(2), pc03);
		QCOMPARE(master.allComputers().size(), 3);
		QCOMPARE(master.visibleComputers().size(), 3);

		// a host-less computer is offline with its host unknown
		const auto toolTip = model->index(0).data(Qt::ToolTipRole).toString();
		QCOMPARE(toolTip, QStringLiteral("<b>Disconnected</b><br>Name: PC01<br>Location: Room 1<br>Hostname: &lt;unknown&gt;"));
		QVERIFY(model->index(0).data(Qt::DecorationRole).value<QImage>().isNull() == false);
		QVERIFY(model->index(0).data(259).isValid() == false);
		QVERIFY(model->computerControlInterface(model->index(0)) == model->computerControlInterfaces().first());

		check(master, Room1, Qt::Unchecked);
		check(master, Pc03, Qt::Unchecked);
		QCOMPARE(model->rowCount(), 0);
	}

	void texts_data()
	{
		using Display = ComputerListModel::DisplayRoleContent;
		using Sort = ComputerListModel::SortOrder;
		QTest::addColumn<Display>("display");
		QTest::addColumn<Sort>("sort");
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("fullName");
		QTest::addColumn<QString>("text");
		QTest::addColumn<QString>("sortKey");

		QTest::newRow("a domain login name") << Display::UserAndComputerName << Sort::LastPartOfUserName
											  << "DOMAIN\\pupil" << "" << "pupil - PC01" << "DOMAIN\\pupil";
		QTest::newRow("the last word of the full name") << Display::UserName << Sort::LastPartOfUserName << "jdoe"
														 << " Jane  van Doe " << " Jane  van Doe " << "Doe";
		QTest::newRow("nobody logged on") << Display::UserName << Sort::UserName << "" << "" << "[no user]" << "";
		QTest::newRow("nobody and both names") << Display::UserAndComputerName << Sort::ComputerAndUserName << "" << ""
											   << "PC01" << "Room 1PC01HOST";
		QTest::newRow("computer name") << Display::ComputerName << Sort::ComputerName << "pupil" << "Pupil One"
									   << "PC01" << "Room 1PC01HOST";
	}

	// a computer connected through the relay
	void texts()
	{
		QFETCH(ComputerListModel::DisplayRoleContent, display);
		QFETCH(ComputerListModel::SortOrder, sort);
		QFETCH(QString, loginName);
		QFETCH(QString, fullName);
		QFETCH(QString, text);
		QFETCH(QString, sortKey);

		TalvoCore::config().setComputerDisplayRoleContent(display);
		TalvoCore::config().setComputerMonitoringSortOrder(sort);
		const auto host = QStringLiteral("127.0.0.1:%1").arg(m_relay.port());
		QVERIFY(storeDirectory(host));
		TalvoMaster master(TalvoCore::instance());
		check(master, Pc01, Qt::Checked);
		auto* model = master.computerControlListModel();
		QCOMPARE(model->rowCount(), 1);
		const auto computer = model->computerControlInterfaces().first();
		QTRY_COMPARE_WITH_TIMEOUT(computer->state(), State::Connected, ConnectionTimeout);

		computer->setUserInformation(loginName, fullName);
		QCOMPARE(model->index(0).data().toString(), text);
		QCOMPARE(model->index(0).data(Qt::InitialSortOrderRole).toString(), QString(sortKey).replace(QStringLiteral("HOST"), host));
		QCOMPARE(model->index(0).data(ComputerListModel::UserLoginNameRole).toString(), loginName);
		QCOMPARE(model->index(0).data(ComputerListModel::StateRole).value<State>(), State::Connected);
	}

	// names and details come from the pupils' computers: the rich-text tool tip shows them as text
	void toolTipsEscapeRemoteTexts()
	{
		QVERIFY(storeDirectory(QStringLiteral("127.0.0.1:%1").arg(m_relay.port())));
		TalvoMaster master(TalvoCore::instance());
		check(master, Pc01, Qt::Checked);
		auto* model = master.computerControlListModel();
		const auto computer = model->computerControlInterfaces().first();
		QTRY_COMPARE_WITH_TIMEOUT(computer->state(), State::Connected, ConnectionTimeout);

		computer->setUserInformation(QStringLiteral("pupil"), QStringLiteral("<img src=x>&amp;"));
		const auto connected = model->index(0).data(Qt::ToolTipRole).toString();
		QVERIFY2(connected.contains(QStringLiteral("Logged on user: &lt;img src=x&gt;&amp;amp; (pupil)")), qPrintable(connected));
		QVERIFY(connected.contains(QStringLiteral("<img")) == false);
		QVERIFY(connected.contains(QStringLiteral("No features active")));
		QVERIFY(connected.contains(QStringLiteral("IP address: 127.0.0.1:%1").arg(m_relay.port())) ||
				connected.contains(QStringLiteral("Hostname: 127.0.0.1:%1").arg(m_relay.port())));

		computer->setAccessControlFailed(QStringLiteral("<b>denied</b> by rule"));
		QTRY_COMPARE(computer->state(), State::AccessControlFailed);
		const auto denied = model->index(0).data(Qt::ToolTipRole).toString();
		QVERIFY2(denied.startsWith(QStringLiteral("<b>&lt;b&gt;denied&lt;/b&gt; by rule</b><br>")), qPrintable(denied));
	}

	// the monitoring model shows what its filters let through, and features run on what it shows
	void monitoringFilters()
	{
		QVERIFY(storeDirectory(QStringLiteral("127.0.0.1:%1").arg(m_relay.port()), QString()));
		TalvoMaster master(TalvoCore::instance());
		check(master, Room1, Qt::Checked);
		auto* model = master.computerControlListModel();
		auto* monitoring = master.computerMonitoringModel();
		Tester tester(monitoring, Tester::FailureReportingMode::QtTest);
		QCOMPARE(monitoring->rowCount(), 2);
		const auto pc01 = model->computerControlInterfaces().first();
		QTRY_COMPARE_WITH_TIMEOUT(pc01->state(), State::Connected, ConnectionTimeout);

		monitoring->setStateFilter(State::Connected);
		QCOMPARE(monitoring->rowCount(), 1);
		QCOMPARE(master.visibleComputers(), ComputerControlInterfaceList{pc01});
		monitoring->setStateFilter(State::None);
		QCOMPARE(monitoring->rowCount(), 2);

		monitoring->setFilterNonEmptyUserLoginNames(true);
		QCOMPARE(monitoring->rowCount(), 0);
		pc01->setUserInformation(QStringLiteral("pupil"), {});
		QCOMPARE(monitoring->rowCount(), 1);
		pc01->setUserInformation({}, {});
		QCOMPARE(monitoring->rowCount(), 0);
		monitoring->setFilterNonEmptyUserLoginNames(false);

		// the search text is a pattern on the display text, without regard to case
		monitoring->setFilterRegularExpression(QStringLiteral("pc0[2]"));
		QCOMPARE(monitoring->rowCount(), 1);
		QCOMPARE(monitoring->index(0, 0).data().toString(), QStringLiteral("PC02"));
	}

	void sessionMetaDataUid()
	{
		TalvoCore::config().setComputerUidRoleContent(ComputerListModel::UidRoleContent::SessionMetaDataHash);
		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		check(master, Pc01, Qt::Checked);
		auto* model = master.computerControlListModel();
		const auto computer = model->computerControlInterfaces().first();

		QCOMPARE(model->index(0).data(ComputerListModel::UidRole).toUuid(), Pc01);
		PlatformSessionFunctions::SessionInfo sessionInfo;
		sessionInfo.metaData = QStringLiteral("room-7/seat-3");
		computer->setSessionInfo(sessionInfo);
		QCOMPARE(model->index(0).data(ComputerListModel::UidRole).toUuid(),
				 QUuid(QStringLiteral("3cfa05d6-14c6-527d-ad00-9580ee0b9cad")));
	}

	// the uptime, which changes every second, is shown by no item data: a change of it alone tells the views
	// nothing, or they would repaint the thumbnail; a change of anything else in the session still does
	void sessionChangesReachTheViews_data()
	{
		QTest::addColumn<int>("uptime");
		QTest::addColumn<QString>("hostName");
		QTest::addColumn<bool>("notified");

		QTest::newRow("uptime alone") << 61 << "pc01" << false;
		QTest::newRow("host name alone") << 60 << "pc01.lab" << true;
		QTest::newRow("uptime and host name") << 61 << "pc01.lab" << true;
	}

	void sessionChangesReachTheViews()
	{
		QFETCH(int, uptime);
		QFETCH(QString, hostName);
		QFETCH(bool, notified);

		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		check(master, Pc01, Qt::Checked);
		auto* model = master.computerControlListModel();
		const auto computer = model->computerControlInterfaces().first();
		PlatformSessionFunctions::SessionInfo sessionInfo;
		sessionInfo.uptime = 60;
		sessionInfo.hostName = QStringLiteral("pc01");
		computer->setSessionInfo(sessionInfo);

		QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
		QSignalSpy sessionInfoChanged(computer.data(), &ComputerControlInterface::sessionInfoChanged);
		sessionInfo.uptime = uptime;
		sessionInfo.hostName = hostName;
		computer->setSessionInfo(sessionInfo);

		QCOMPARE(sessionInfoChanged.count(), 1);
		QCOMPARE(changed.count(), notified ? 1 : 0);
		if (notified)
		{
			QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::ToolTipRole});
		}
	}

	// modes first; each group in the order of the plugins' uid texts; disabled ones and their children out
	void featureList()
	{
		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		const auto& features = master.features();
		QVERIFY(features.isEmpty() == false);

		auto& featureManager = TalvoCore::featureManager();
		bool nonModeSeen = false;
		QString previousPlugin;
		for (const auto& feature : features)
		{
			QVERIFY(feature.testFlag(Feature::Flag::Master));
			QVERIFY(feature.testFlag(Feature::Flag::Meta) == false);
			QVERIFY(feature.parentUid().isNull());
			if (feature.testFlag(Feature::Flag::Mode))
			{
				QVERIFY2(nonModeSeen == false, qPrintable(feature.name()));
			}
			else if (nonModeSeen == false)
			{
				nonModeSeen = true;
				previousPlugin.clear();
			}
			const auto plugin = featureManager.pluginUid(feature.uid()).toString();
			QVERIFY2(plugin >= previousPlugin, qPrintable(feature.name()));
			previousPlugin = plugin;
		}

		const auto monitoring = TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature();
		QCOMPARE(master.currentMode(), monitoring.uid());

		const auto first = features.first();
		TalvoCore::config().setDisabledFeatures({first.uid().toString()});
		TalvoMaster restricted(TalvoCore::instance());
		QVERIFY(std::none_of(restricted.features().cbegin(), restricted.features().cend(),
							 [&first](const Feature& feature) { return feature.uid() == first.uid(); }));
		QVERIFY(restricted.childFeatures(first.uid()).isEmpty());
	}

	// starting monitoring, which its provider answers with false, keeps monitoring current
	void monitoringStaysCurrent()
	{
		QVERIFY(storeDirectory());
		TalvoMaster master(TalvoCore::instance());
		const auto monitoring = TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature();
		master.runFeature(monitoring);
		QCOMPARE(master.currentMode(), monitoring.uid());
	}

private:
	QTemporaryDir m_directory;
	ConnectionTestSupport::TestVncServer m_vncServer;
	ConnectionTestSupport::TestRelay m_relay;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerControlListModel, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ComputerControlListModel.moc"
