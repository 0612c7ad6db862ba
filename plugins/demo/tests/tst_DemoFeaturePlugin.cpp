// The demonstration plugin in process: its features, the tokens the console side takes or refuses, the
// boxes for a wrong choice of presenter, and the worker side's demo server that a bad token never starts.
#include <QApplication>
#include <QTest>

#include "ComputerControlInterfaceList.h"
#include "DemoFeaturePlugin.h"
#include "DemoServer.h"
#include "DemoTestSupport.h"
#include "FeatureMessage.h"
#include "FeatureTestSupport.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoWorkerInterface.h"
#include "TestMaster.h"

namespace {

const Feature::Uid DemoUid(QStringLiteral("6f4cd922-b63e-40bf-9451-536065c7cdf9"));
const Feature::Uid DemoServerUid(QStringLiteral("e4b6e743-1f5b-491d-9364-e091086200f4"));
const Feature::Uid FullScreenDemoUid(QStringLiteral("7b6231bd-eb89-45d3-af32-f70663b2f878"));
const Feature::Uid WindowDemoUid(QStringLiteral("ae45c3db-dc2e-4204-ae8b-374cdab8c62c"));
const Feature::Uid ShareOwnScreenFullScreenUid(QStringLiteral("07b375e1-8ab6-4b48-bcb7-75fb3d56035b"));
const Feature::Uid ShareOwnScreenWindowUid(QStringLiteral("68c55fb9-127e-4c9f-9c90-28b998bf1a47"));
const Feature::Uid ShareUserScreenWindowUid(QStringLiteral("ebfc5ec4-f725-4bfc-a93a-c6d4864c6806"));

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return false;
	}
};

using Start = QMap<QString, QVariant>;

}


class tst_DemoFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void features()
	{
		DemoFeaturePlugin plugin;
		QStringList names;
		QStringList flags;
		for (const auto& feature : plugin.featureList())
		{
			names.append(feature.name());
			flags.append(QString::number(int(feature.flags()), 16));
		}
		QCOMPARE(names, (QStringList{"Demo", "DemoServer", "FullScreenDemo", "WindowDemo", "ShareOwnScreenFullScreen",
									 "ShareOwnScreenWindow", "ShareUserScreenFullScreen", "ShareUserScreenWindow"}));
		QCOMPARE(flags, (QStringList{"701", "604", "708", "708", "701", "701", "701", "701"}));
		QCOMPARE(plugin.featureList()[1].parentUid(), DemoUid);

		QCOMPARE(plugin.metaFeatureUid(ShareOwnScreenFullScreenUid), FullScreenDemoUid);
		QCOMPARE(plugin.metaFeatureUid(ShareUserScreenWindowUid), WindowDemoUid);
		QCOMPARE(plugin.metaFeatureUid(DemoServerUid), QUuid());

		QCOMPARE(DemoFeaturePlugin::argumentKeyName(DemoFeaturePlugin::Argument::DemoAccessToken),
				 QStringLiteral("demoAccessToken"));
		QCOMPARE(DemoFeaturePlugin::argumentKeyName(DemoFeaturePlugin::Argument::VncServerPortOffset),
				 QStringLiteral("vncServerPortOffset"));
		// one screen: no screen features
		QVERIFY(plugin.screenFeatures().isEmpty());
	}

	void controlFeature_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<int>("operation");
		QTest::addColumn<QVariantMap>("arguments");
		QTest::addColumn<bool>("result");

		const auto start = int(FeatureProviderInterface::Operation::Start);
		const auto token = QStringLiteral("demoAccessToken");
		QTest::newRow("server with the plugin's token") << DemoServerUid << start << QVariantMap() << true;
		QTest::newRow("server with 128 bytes") << DemoServerUid << start << QVariantMap{{token, QByteArray(128, 'x')}} << true;
		QTest::newRow("server with 128 characters") << DemoServerUid << start << QVariantMap{{token, QString(128, u'x')}} << true;
		QTest::newRow("server with an empty token") << DemoServerUid << start << QVariantMap{{token, QString()}} << false;
		QTest::newRow("server with 127 bytes") << DemoServerUid << start << QVariantMap{{token, QByteArray(127, 'x')}} << false;
		QTest::newRow("client with an empty token") << WindowDemoUid << start << QVariantMap{{token, QByteArray()}} << false;
		QTest::newRow("client with 129 bytes") << FullScreenDemoUid << start << QVariantMap{{token, QByteArray(129, 'x')}} << false;
		QTest::newRow("client") << FullScreenDemoUid << start << QVariantMap() << true;
		QTest::newRow("client stop") << WindowDemoUid << int(FeatureProviderInterface::Operation::Stop) << QVariantMap() << true;
		QTest::newRow("server stop") << DemoServerUid << int(FeatureProviderInterface::Operation::Stop) << QVariantMap() << true;
		QTest::newRow("initialize") << DemoServerUid << int(FeatureProviderInterface::Operation::Initialize) << QVariantMap() << false;
		QTest::newRow("share feature") << ShareOwnScreenFullScreenUid << start << QVariantMap() << false;
		QTest::newRow("other feature") << QUuid::createUuid() << start << QVariantMap() << false;
	}

	void controlFeature()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(int, operation);
		QFETCH(QVariantMap, arguments);
		QFETCH(bool, result);

		DemoFeaturePlugin plugin;
		const auto computer = ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("10.0.0.5")));
		QCOMPARE(plugin.controlFeature(featureUid, FeatureProviderInterface::Operation(operation), arguments, {computer}),
				 result);
	}

	// The client messages go out before the server's, so the own session's server cannot tell yet that
	// it presents: a full-screen client there locked the teacher out of the console. The window client and
	// the other sessions of the computer are viewers as before.
	void ownSessionWatchesNoFullScreenDemo_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<QString>("hostAddress");
		QTest::addColumn<int>("sessionOffset");
		QTest::addColumn<bool>("watches");

		QTest::newRow("full screen, own session") << ShareOwnScreenFullScreenUid << "127.0.0.1" << 0 << false;
		QTest::newRow("full screen, own session by name") << ShareOwnScreenFullScreenUid << "localhost" << 0 << false;
		QTest::newRow("full screen, another session here") << ShareOwnScreenFullScreenUid << "127.0.0.1" << 1 << true;
		QTest::newRow("full screen, another computer") << ShareOwnScreenFullScreenUid << "10.0.0.5" << 0 << true;
		QTest::newRow("window, own session") << ShareOwnScreenWindowUid << "127.0.0.1" << 0 << true;
	}

	void ownSessionWatchesNoFullScreenDemo()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(QString, hostAddress);
		QFETCH(int, sessionOffset);
		QFETCH(bool, watches);

		DemoFeaturePlugin plugin;
		const auto ownPort = TalvoCore::config().talvoServerPort();
		TestMaster master;
		master.setOwnComputer(ComputerControlInterface::Pointer::create(
			Computer({}, QStringLiteral("localhost"), QStringLiteral("127.0.0.1")), ownPort));
		const auto computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("pc"), QStringLiteral("%1:%2").arg(hostAddress).arg(ownPort + sessionOffset)));
		// a viewer's thumbnail slows down while it watches
		computer->setUpdateMode(ComputerControlInterface::UpdateMode::Thumbnails);

		const auto feature = std::find_if(plugin.featureList().cbegin(), plugin.featureList().cend(),
										  [&](const Feature& candidate) { return candidate.uid() == featureUid; });
		QVERIFY(feature != plugin.featureList().cend());
		QVERIFY(plugin.startFeature(master, *feature, {computer}));
		QCOMPARE(computer->updateMode() == ComputerControlInterface::UpdateMode::Background, watches);

		plugin.stopFeature(master, *feature, {computer});
	}

	void sharingNeedsOnePresenter_data()
	{
		QTest::addColumn<int>("chosen");
		QTest::addColumn<QString>("text");

		QTest::newRow("none") << 0 << "Please select a user screen to share.";
		QTest::newRow("two") << 2 << "Please select only one user screen to share.";
	}

	void sharingNeedsOnePresenter()
	{
		QFETCH(int, chosen);
		QFETCH(QString, text);

		DemoFeaturePlugin plugin;
		TestMaster master;
		ComputerControlInterfaceList computers;
		for (int i = 0; i < chosen; ++i)
		{
			computers.append(ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("10.0.0.%1").arg(i + 1))));
		}
		master.setComputers(computers);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		const auto feature = plugin.featureList()[7];
		QCOMPARE(plugin.startFeature(master, feature, computers), true);

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes[0].title, feature.name());
		QCOMPARE(boxes[0].text, text);
		QCOMPARE(boxes[0].icon, QMessageBox::Critical);
		QCOMPARE(boxes[0].buttons, QMessageBox::Ok);
	}

	void workerServesOnlyAGoodToken_data()
	{
		QTest::addColumn<QByteArray>("token");
		QTest::addColumn<bool>("serves");

		QTest::newRow("128 bytes") << QByteArray(128, 'k') << true;
		QTest::newRow("empty") << QByteArray() << false;
		QTest::newRow("127 bytes") << QByteArray(127, 'k') << false;
	}

	void workerServesOnlyAGoodToken()
	{
		QFETCH(QByteArray, token);
		QFETCH(bool, serves);

		DemoTestSupport::ScriptedVncServer vncServer;
		QVERIFY(vncServer.listen());
		const auto port = FeatureTestSupport::freeLoopbackPort();

		DemoFeaturePlugin plugin;
		TestWorker worker;
		FeatureMessage message(DemoServerUid, DemoFeaturePlugin::RunServer);
		message.addArgument(DemoFeaturePlugin::Argument::DemoAccessToken, token)
			.addArgument(DemoFeaturePlugin::Argument::VncServerPort, vncServer.port())
			.addArgument(DemoFeaturePlugin::Argument::VncServerPassword, QByteArray("secret"))
			.addArgument(DemoFeaturePlugin::Argument::DemoServerPort, port);

		QCOMPARE(plugin.handleFeatureMessage(worker, message), serves);
		const auto servers = plugin.findChildren<DemoServer*>();
		QCOMPARE(servers.size(), serves ? 1 : 0);
		if (serves)
		{
			QCOMPARE(servers[0]->serverPort(), port);
			// a repeated start makes no second one
			QCOMPARE(plugin.handleFeatureMessage(worker, message), true);
			QCOMPARE(plugin.findChildren<DemoServer*>().size(), 1);
		}
	}

	void workerLeavesOtherMessages()
	{
		DemoFeaturePlugin plugin;
		TestWorker worker;
		QCOMPARE(plugin.handleFeatureMessage(worker, FeatureMessage(QUuid::createUuid(), 0)), false);
		QCOMPARE(plugin.handleFeatureMessage(worker, FeatureMessage(DemoServerUid, DemoFeaturePlugin::RunClient)), false);
		QCOMPARE(plugin.handleFeatureMessage(worker, FeatureMessage(WindowDemoUid, DemoFeaturePlugin::RunServer)), false);
		QVERIFY(QApplication::topLevelWidgets().isEmpty());
	}

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_DemoFeaturePlugin.moc"
