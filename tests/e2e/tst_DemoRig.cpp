// A demonstration across real servers: presenter A (the test VNC server plugin) in this namespace, viewer B
// in a student namespace of its own with an X display, and this test as the teacher's console driving the
// demo plugin as the master does. B's window or full-screen lock shows A's screen; stopping ends it all.
#include <QApplication>
#include <QDir>

#include <algorithm>
#include <QTest>

#include "AuthenticationCredentials.h"
#include "FeatureProviderInterface.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TalvoMasterInterface.h"
#include "TestVncPattern.h"
#include "VirtualDisplay.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int Timeout = 30000;
constexpr int LogTail = 3000;
constexpr int DisplayWidth = 1024;
constexpr int DisplayHeight = 768;
// the test VNC server plugin's screen
constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
// what JPEG at the demo server's quality levels costs on average per channel
constexpr double JpegTolerance = 12;
const QColor DesktopColour(200, 30, 30);
const QString DemoServerUid = QStringLiteral("{e4b6e743-1f5b-491d-9364-e091086200f4}");
const QString FullScreenDemoUid = QStringLiteral("{7b6231bd-eb89-45d3-af32-f70663b2f878}");
const QString WindowDemoUid = QStringLiteral("{ae45c3db-dc2e-4204-ae8b-374cdab8c62c}");

double averageError(const QImage& image)
{
	qint64 error = 0;
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			const auto expected = TestVncPattern::pixel(x, y, image.width());
			const auto actual = image.pixel(x, y);
			error += qAbs(qRed(actual) - expected.red) + qAbs(qGreen(actual) - expected.green) +
					 qAbs(qBlue(actual) - expected.blue);
		}
	}
	return double(error) / (3.0 * image.width() * image.height());
}

// The talvo-worker children of the process, read from /proc once.
QList<qint64> workers(qint64 parent)
{
	return ServiceRun::childProcesses(parent, "talvo-worker");
}

// The features the talvo-worker children of the process serve, sorted: each has the uid as its argument.
QStringList workerFeatures(qint64 parent)
{
	QStringList features;
	for (const auto pid : workers(parent))
	{
		QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
		if (commandLine.open(QFile::ReadOnly))
		{
			features.append(QString::fromUtf8(commandLine.readAll().split('\0').value(1)));
		}
	}
	features.sort();
	return features;
}

// The teacher's console as the demo plugin sees it: A is the teacher's own session and the chosen one.
class RigMaster : public TalvoMasterInterface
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
		return *m_own;
	}

	const ComputerControlInterfaceList& allComputers() const override
	{
		return m_chosen;
	}

	ComputerControlInterfaceList chosenComputers() override
	{
		return m_chosen;
	}

	ComputerControlInterfaceList visibleComputers() override
	{
		return m_chosen;
	}

	ComputerControlInterface::Pointer m_own;
	ComputerControlInterfaceList m_chosen;
};

}


class tst_DemoRig : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (::geteuid() != 0)
		{
			QSKIP("students live in network namespaces: run as root");
		}
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));

		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		m_display->setRootColour(DesktopColour);
		// the worker in the namespace reaches the display through its socket file, not the abstract one
		if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + m_display->name().mid(1)) == false)
		{
			QSKIP("the display has no socket file");
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}
		m_student = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		QVERIFY2(m_student->isValid(), qPrintable(m_student->error()));

		m_presenter.setMethod(ServerTest::Method::KeyFile);
		m_key = m_presenter.installKey(KeyName);
		// a user is logged on at the presenter too; below Debug a presenting server starts no full-screen client
		m_presenter.setValue(QStringLiteral("Logging/LogLevel"), 4);
		setSession(m_presenter);
		QVERIFY2(m_presenter.start(), m_presenter.log().right(LogTail).constData());

		m_viewer.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(QDir(m_viewer.publicKeyDirectory()).mkpath(KeyName));
		QVERIFY(m_key.toPublicKey().toPEMFile(m_viewer.publicKeyDirectory() + QLatin1Char('/') + KeyName + QStringLiteral("/key")));
		m_viewer.setEnvironment(QStringLiteral("DISPLAY"), m_display->name());
		m_viewer.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		setSession(m_viewer);
		m_viewer.setEnvironment(QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR"),
								m_viewer.logDirectory() + QStringLiteral("/input-freeze"));
		m_viewer.setLauncher(m_student->launcher());
		QVERIFY(m_viewer.start());

		// the console: the presenter's ports are the ones it knows, so the presenter's offset is 0
		m_demoPort = RfbTestSupport::freePort();
		QVERIFY(m_demoPort > 0);
		TalvoCore::config().setValue(QStringLiteral("TalvoServerPort"), m_presenter.serverPort(), QStringLiteral("Network"));
		TalvoCore::config().setValue(QStringLiteral("DemoServerPort"), m_demoPort, QStringLiteral("Network"));
		TalvoCore::config().setValue(QStringLiteral("SlowDownThumbnailUpdates"), false, QStringLiteral("Demo"));
		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(m_key));
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;

		m_computerA = ComputerControlInterface::Pointer::create(
			Computer({}, QStringLiteral("A"), QStringLiteral("%1:%2").arg(m_bridge->hostAddress()).arg(m_presenter.serverPort())));
		m_computerB = ComputerControlInterface::Pointer::create(
			Computer({}, QStringLiteral("B"), QStringLiteral("%1:%2").arg(m_student->address()).arg(m_viewer.serverPort())));
		for (const auto& computer : {m_computerA, m_computerB})
		{
			computer->start({}, ComputerControlInterface::UpdateMode::Thumbnails);
		}
		QTRY_COMPARE_WITH_TIMEOUT(m_computerA->state(), ComputerControlInterface::State::Connected, Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(m_computerB->state(), ComputerControlInterface::State::Connected, Timeout);

		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("demo")));
		QVERIFY(m_plugin);
		m_master.m_own = m_computerA;
		m_master.m_chosen = {m_computerA};
	}

	void cleanupTestCase()
	{
		m_computerA.reset();
		m_computerB.reset();
		m_master.m_own.reset();
		m_master.m_chosen.clear();
		// the server in the namespace goes before its namespace
		m_viewer.stop();
		m_presenter.stop();
	}

	// the chosen student presents, the others watch in a window
	void shareUserScreenInAWindow()
	{
		QVERIFY(m_plugin->startFeature(m_master, feature("ShareUserScreenWindow"), {m_computerA, m_computerB}));
		QVERIFY2(presenterListens(), m_presenter.log().right(LogTail).constData());

		const auto window = m_display->waitForWindow(QStringLiteral("Lumeno Demo"), Timeout);
		QVERIFY2(window != 0, m_viewer.log().right(LogTail).constData());
		QCOMPARE(m_display->windowGeometry(window).topLeft(), QPoint(0, 0));
		QVERIFY2(QTest::qWaitFor([this]() { return showsPresenter(m_display->grabRoot()); }, Timeout),
				 qPrintable(QStringLiteral("average error %1").arg(averageError(m_display->grabRoot().copy(0, 0, ScreenWidth, ScreenHeight)))));
		saveShot(QStringLiteral("demo-window.png"));
		QCOMPARE(workerFeatures(viewerPid()), QStringList{WindowDemoUid});
		// the teacher's own session, here the presenter, shows the student's screen in a window too
		QTRY_COMPARE_WITH_TIMEOUT(workerFeatures(m_presenter.process().processId()),
								  (QStringList{WindowDemoUid, DemoServerUid}), Timeout);
		// a window locks nothing
		QCOMPARE(ServiceRun::inputFreezeHelpersServing(viewerPid()), 0);

		stop(feature("ShareUserScreenWindow"), {m_computerA, m_computerB});
		QVERIFY(m_display->waitForWindowGone(QStringLiteral("Lumeno Demo"), Timeout));
	}

	// the teacher's own screen, full screen with the viewers' input locked by their servers
	void shareOwnScreenFullScreen()
	{
		QVERIFY(m_plugin->startFeature(m_master, feature("ShareOwnScreenFullScreen"), {m_computerB}));
		QVERIFY2(presenterListens(), m_presenter.log().right(LogTail).constData());

		QVERIFY2(QTest::qWaitFor([this]() { return fullScreenWindow() != 0; }, Timeout), m_viewer.log().right(LogTail).constData());
		QVERIFY(QTest::qWaitFor([this]() { return showsPresenter(m_display->grabRoot()); }, Timeout));
		saveShot(QStringLiteral("demo-fullscreen.png"));
		QTRY_COMPARE_WITH_TIMEOUT(ServiceRun::inputFreezeHelpersServing(viewerPid()), 1, Timeout);
		const auto releasesBefore = releaseRequests();

		// the presenting server starts no full-screen copy of itself; the window client sent after it
		// shows that the full-screen one was handled
		QVERIFY(m_plugin->controlFeature(QUuid(FullScreenDemoUid), FeatureProviderInterface::Operation::Start, {}, {m_computerA}));
		QVERIFY(m_plugin->controlFeature(QUuid(WindowDemoUid), FeatureProviderInterface::Operation::Start, {}, {m_computerA}));
		QTRY_COMPARE_WITH_TIMEOUT(workerFeatures(m_presenter.process().processId()),
								  (QStringList{WindowDemoUid, DemoServerUid}), Timeout);

		stop(feature("ShareOwnScreenFullScreen"), {m_computerA, m_computerB});
		// the server lets go of the devices as the client ends
		QTRY_VERIFY_WITH_TIMEOUT(releaseRequests() > releasesBefore, Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(fullScreenWindow(), VirtualDisplay::WindowId(0), Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(m_display->grabRoot().pixelColor(0, 0), DesktopColour, Timeout);
	}

private:
	void setSession(ServerTest::ServerRun& server)
	{
		StandInLoginctl::describeSession(server, m_standIns.path(), {QStringLiteral("root")});
	}

	Feature feature(const char* name) const
	{
		for (const auto& feature : m_plugin->featureList())
		{
			if (feature.name() == QLatin1String(name))
			{
				return feature;
			}
		}
		return {};
	}

	// the presenter's demo server worker, not anyone, listens on the demo port
	bool presenterListens()
	{
		return QTest::qWaitFor([this]() {
			const auto children = workers(m_presenter.process().processId());
			return std::any_of(children.cbegin(), children.cend(),
							   [this](qint64 pid) { return RfbTestSupport::listensOn(pid, m_demoPort); });
		}, Timeout);
	}

	// stop ends the clients and, with none left, the demo server: every worker goes
	void stop(const Feature& shareFeature, const ComputerControlInterfaceList& computers)
	{
		QVERIFY(m_plugin->stopFeature(m_master, shareFeature, computers));
		QTRY_VERIFY_WITH_TIMEOUT(workers(viewerPid()).isEmpty(), Timeout);
		QTRY_VERIFY_WITH_TIMEOUT(workers(m_presenter.process().processId()).isEmpty(), Timeout);
	}

	int releaseRequests() const
	{
		return m_viewer.log().count("LinuxInputDeviceFunctions::unblockInput()");
	}

	bool showsPresenter(const QImage& root) const
	{
		return root.size() == QSize(DisplayWidth, DisplayHeight) &&
			   averageError(root.copy(0, 0, ScreenWidth, ScreenHeight)) <= JpegTolerance;
	}

	VirtualDisplay::WindowId fullScreenWindow()
	{
		for (const auto window : m_display->viewableWindows())
		{
			if (m_display->windowGeometry(window) == QRect(0, 0, DisplayWidth, DisplayHeight))
			{
				return window;
			}
		}
		return 0;
	}

	void saveShot(const QString& name)
	{
		const auto directory = qEnvironmentVariable("TALVO_DEMO_SHOTS");
		if (directory.isEmpty() == false)
		{
			m_display->grabRoot().save(QDir(directory).filePath(name));
		}
	}

	qint64 viewerPid()
	{
		return m_viewer.process().processId();
	}

	QTemporaryDir m_standIns;
	std::unique_ptr<VirtualDisplay> m_display;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;
	ServerTest::ServerRun m_presenter;
	ServerTest::ServerRun m_viewer;
	Crypto::PrivateKey m_key;
	int m_demoPort{0};
	ComputerControlInterface::Pointer m_computerA;
	ComputerControlInterface::Pointer m_computerB;
	FeatureProviderInterface* m_plugin{nullptr};
	RigMaster m_master;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_DemoRig, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_DemoRig.moc"
