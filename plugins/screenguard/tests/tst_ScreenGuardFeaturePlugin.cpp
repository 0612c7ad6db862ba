// The screen lock's console side in process: which operations it takes, and that the worker side leaves
// other features' messages alone. The lock itself runs on a real server and worker in tests/e2e.
#include <QApplication>
#include <QTest>

#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TalvoWorkerInterface.h"

namespace {

const Feature::Uid ScreenGuardUid(QStringLiteral("ccb535a2-1d24-4cc1-a709-8b47d2b2ac79"));
const Feature::Uid InputDevicesLockUid(QStringLiteral("e4a77879-e544-4fec-bc18-e534f33b934c"));

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return false;
	}
};

}


class tst_ScreenGuardFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("screenguard")));
		QVERIFY(m_plugin);
	}

	void controlFeature_data()
	{
		QTest::addColumn<QUuid>("featureUid");
		QTest::addColumn<int>("operation");
		QTest::addColumn<bool>("result");

		QTest::newRow("lock") << QUuid(ScreenGuardUid) << int(FeatureProviderInterface::Operation::Start) << true;
		QTest::newRow("unlock") << QUuid(ScreenGuardUid) << int(FeatureProviderInterface::Operation::Stop) << true;
		QTest::newRow("input lock") << QUuid(InputDevicesLockUid) << int(FeatureProviderInterface::Operation::Start) << true;
		QTest::newRow("initialize") << QUuid(ScreenGuardUid) << int(FeatureProviderInterface::Operation::Initialize) << false;
		QTest::newRow("other feature") << QUuid::createUuid() << int(FeatureProviderInterface::Operation::Start) << false;
	}

	void controlFeature()
	{
		QFETCH(QUuid, featureUid);
		QFETCH(int, operation);
		QFETCH(bool, result);

		// the local computer is left out of a lock; nothing is connected, so nothing goes out
		const auto local = ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("127.0.0.1")));
		QCOMPARE(m_plugin->controlFeature(featureUid, FeatureProviderInterface::Operation(operation), {}, {local}), result);
	}

	void workerLeavesOtherFeatures()
	{
		TestWorker worker;
		QCOMPARE(m_plugin->handleFeatureMessage(worker, FeatureMessage(QUuid::createUuid(), 0)), false);
		// an unknown command of its own feature is not taken either
		QCOMPARE(m_plugin->handleFeatureMessage(worker, FeatureMessage(ScreenGuardUid, 7)), false);
		QVERIFY(QApplication::topLevelWidgets().isEmpty());
	}

private:
	FeatureProviderInterface* m_plugin{nullptr};

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_ScreenGuardFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_ScreenGuardFeaturePlugin.moc"
