// The screenshot plugin in a console: files of the computers' pictures, and the confirmation that tells
// how many files were written, with real connections through relays standing in for talvo-server.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "AuthenticationCredentials.h"
#include "ConnectionTestSupport.h"
#include "FeatureProviderInterface.h"
#include "ModalDialogAnswerer.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TestMaster.h"

using namespace ConnectionTestSupport;

namespace {

const Feature::Uid ScreenshotUid(QStringLiteral("d5ee3aac-2a87-4d05-b827-0c20344490bd"));
constexpr int RelayCount = 3;
constexpr int StateTimeout = 20000;

}


class tst_ScreenshotFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("screenshot")));
		QVERIFY(m_plugin);
		QVERIFY(m_screenshots.isValid());
		QVERIFY(m_vncServer.start());

		// one token lets this console into every relay
		const auto token = Crypto::randomBytes(AuthenticationCredentials::TokenSize);
		for (auto& relay : m_relays)
		{
			QVERIFY(relay.start(m_vncServer.port(), {QStringLiteral("--types"), QStringLiteral("5")}, token));
		}
		AuthenticationCredentials credentials;
		credentials.setToken(token);
		TalvoCore::authenticationCredentials() = credentials;
	}

	void init()
	{
		TalvoCore::config().setScreenshotDirectory(m_screenshots.path());
	}

	void cleanup()
	{
		const auto entries = QDir(m_screenshots.path()).entryList(QDir::Files);
		for (const auto& entry : entries)
		{
			QFile::remove(m_screenshots.filePath(entry));
		}
	}

	// the confirmation counts the files written, not the computers asked
	void confirmationCountsFiles_data()
	{
		QTest::addColumn<int>("connected");
		QTest::addColumn<int>("withoutPicture");
		QTest::addColumn<QStringList>("boxes");

		const auto confirmation = QStringLiteral("Screenshot of %1 computer have been taken successfully.");
		QTest::newRow("no computers") << 0 << 0 << QStringList{confirmation.arg(0)};
		QTest::newRow("three computers") << RelayCount << 0 << QStringList{confirmation.arg(3)};
		QTest::newRow("a computer without picture")
			<< 1 << 1
			<< QStringList{QStringLiteral("Could not take a screenshot of 192.0.2.1 as its screen content is not available."),
						   confirmation.arg(1)};
	}

	void confirmationCountsFiles()
	{
		QFETCH(int, connected);
		QFETCH(int, withoutPicture);
		QFETCH(QStringList, boxes);

		ComputerControlInterfaceList computers;
		for (int i = 0; i < connected; ++i)
		{
			auto computer = ComputerControlInterface::Pointer::create(
				Computer({}, {}, QStringLiteral("127.0.0.1:%1").arg(m_relays[i].port())), m_relays[i].port());
			computer->start(QSize(64, 48), ComputerControlInterface::UpdateMode::Realtime);
			QVERIFY(QTest::qWaitFor([&computer]() { return computer->hasValidFramebuffer(); }, StateTimeout));
			computers.append(computer);
		}
		for (int i = 0; i < withoutPicture; ++i)
		{
			// never connected, so never a picture; the console does not wait for one
			computers.append(ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("192.0.2.1"))));
		}

		TestMaster master;
		master.setComputers(computers);
		ModalDialogAnswerer answerer;
		QVERIFY(m_plugin->startFeature(master, m_plugin->featureList().first(), computers));

		const auto shown = answerer.takeMessageBoxes();
		QStringList shownTexts;
		for (const auto& box : shown)
		{
			shownTexts.append(box.text);
		}
		QCOMPARE(shownTexts, boxes);
		QCOMPARE(shown.last().title, QStringLiteral("Screenshots taken"));
		QCOMPARE(QDir(m_screenshots.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size(), connected);
	}

	void onlyStartOfItsFeature_data()
	{
		QTest::addColumn<int>("operation");
		QTest::addColumn<bool>("ownUid");
		QTest::addColumn<bool>("result");

		QTest::newRow("start") << int(FeatureProviderInterface::Operation::Start) << true << true;
		QTest::newRow("stop") << int(FeatureProviderInterface::Operation::Stop) << true << false;
		QTest::newRow("initialize") << int(FeatureProviderInterface::Operation::Initialize) << true << false;
		QTest::newRow("other feature") << int(FeatureProviderInterface::Operation::Start) << false << false;
	}

	void onlyStartOfItsFeature()
	{
		QFETCH(int, operation);
		QFETCH(bool, ownUid);
		QFETCH(bool, result);

		QCOMPARE(m_plugin->controlFeature(ownUid ? ScreenshotUid : QUuid::createUuid(),
										  FeatureProviderInterface::Operation(operation), {}, {}),
				 result);
		QVERIFY(QDir(m_screenshots.path()).entryList(QDir::Files).isEmpty());
	}

private:
	FeatureProviderInterface* m_plugin{nullptr};
	QTemporaryDir m_screenshots;
	TestVncServer m_vncServer;
	TestRelay m_relays[RelayCount];

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_ScreenshotFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ScreenshotFeaturePlugin.moc"
