// The desktop's choice of change detection: hooks and polling or an engine, the settings it turns on when
// nothing would see a change, and the switches it asks of the capture loop for each engine state and
// Windows family; the wait events no other process can reach by name. Runs under Wine in the tests' own
// prefix.
#include "OsVersionInfo.h"
#include "ServerSettings.h"
#include "vncDesktop.h"

#include <QTest>

class vncDesktopTestAccess
{
public:
	enum Engine { NoEngine, EngineStopped, EngineRuns };

	static void setEngine(vncDesktop& desktop, Engine state)
	{
		static int engineStandIn;
		static int changeBufferStandIn;
		desktop.m_engine = state == NoEngine ? nullptr : reinterpret_cast<ScreenCapture*>(&engineStandIn);
		desktop.m_engineChangeBuffer = state == EngineRuns ? &changeBufferStandIn : nullptr;
	}
	static void setPreviousHookMode(vncDesktop& desktop, bool on) { desktop.m_previousHookModeOn = on ? 1 : 0; }
};

namespace {

class TestSettings : public ServerSettings
{
public:
	TestSettings() { setServerSettings(this); }
	~TestSettings() override { setServerSettings(nullptr); }
};

// the process's version record set to one family for a test scope
class VersionFamily
{
public:
	explicit VersionFamily(bool vistaOrLater) : m_saved(*osVersionInfo())
	{
		auto* version = osVersionInfo();
		version->isVista = version->isWin7 = version->isWin8 = 0;
		version->isWin10OrLater = vistaOrLater ? 1 : 0;
		version->isXPor2003 = vistaOrLater ? 0 : 1;
	}
	~VersionFamily() { *osVersionInfo() = m_saved; }

private:
	OsVersionInfo m_saved;
};

} // namespace

Q_DECLARE_METATYPE(vncDesktopTestAccess::Engine)

class tst_IvncDesktopMechanism : public QObject
{
	Q_OBJECT

private slots:
	void mechanism_data()
	{
		QTest::addColumn<int>("hook");
		QTest::addColumn<int>("driver");
		QTest::addColumn<int>("pollFullScreen");
		QTest::addColumn<bool>("previousHookMode");
		QTest::addColumn<bool>("vistaOrLater");
		QTest::addColumn<vncDesktopTestAccess::Engine>("engine");
		QTest::addColumn<bool>("hookModeOn");
		QTest::addColumn<bool>("driverInUse");
		QTest::addColumn<int>("pollFullScreenAfter");
		QTest::addColumn<bool>("hookSwitch");
		QTest::addColumn<bool>("driverSwitch");

		using E = vncDesktopTestAccess;
		QTest::newRow("both wanted: engine") << 1 << 1 << 0 << false << false << E::EngineRuns << false << true << 0 << false << false;
		QTest::newRow("driver only: engine") << 0 << 1 << 1 << false << false << E::EngineRuns << false << true << 1 << false << false;
		QTest::newRow("hook only: hooks") << 1 << 0 << 0 << false << false << E::NoEngine << true << false << 0 << true << false;
		QTest::newRow("neither, polling on: polling alone") << 0 << 0 << 1 << false << false << E::NoEngine << false << false << 1 << false << false;
		QTest::newRow("neither, polling off: polling forced on") << 0 << 0 << 0 << false << false << E::NoEngine << true << false << 1 << true << false;
		QTest::newRow("hook mode unchanged before Vista") << 1 << 0 << 1 << true << false << E::NoEngine << true << false << 1 << false << false;
		QTest::newRow("hook mode unchanged on Vista and later") << 1 << 0 << 1 << true << true << E::NoEngine << true << false << 1 << true << false;
		QTest::newRow("hook mode off again") << 0 << 0 << 1 << true << false << E::NoEngine << false << false << 1 << true << false;
		QTest::newRow("hooks wanted, engine runs: stop it") << 1 << 0 << 1 << true << false << E::EngineRuns << true << false << 1 << false << true;
		QTest::newRow("hooks wanted, engine stopped") << 1 << 0 << 1 << true << false << E::EngineStopped << true << false << 1 << true << true;
		QTest::newRow("driver wanted, no engine: start one") << 0 << 1 << 1 << false << false << E::NoEngine << false << true << 1 << false << true;
		QTest::newRow("driver wanted, engine stopped: restart") << 0 << 1 << 1 << false << false << E::EngineStopped << false << true << 1 << true << true;
	}

	void mechanism()
	{
		QFETCH(int, hook);
		QFETCH(int, driver);
		QFETCH(int, pollFullScreen);
		QFETCH(bool, previousHookMode);
		QFETCH(bool, vistaOrLater);
		QFETCH(vncDesktopTestAccess::Engine, engine);
		QFETCH(bool, hookModeOn);
		QFETCH(bool, driverInUse);
		QFETCH(int, pollFullScreenAfter);
		QFETCH(bool, hookSwitch);
		QFETCH(bool, driverSwitch);

		TestSettings settings;
		settings.PollFullScreen = pollFullScreen;
		settings.EnableHook = hook;
		settings.EnableDriver = driver;
		VersionFamily family(vistaOrLater);
		vncDesktop desktop;
		vncDesktopTestAccess::setPreviousHookMode(desktop, previousHookMode);
		vncDesktopTestAccess::setEngine(desktop, engine);

		desktop.ApplyConfiguredHookMechanism();
		QCOMPARE(desktop.HookModeOn(), hookModeOn);
		QCOMPARE(desktop.DriverInUse(), driverInUse);
		QCOMPARE(int(settings.PollFullScreen), pollFullScreenAfter);
		QCOMPARE(desktop.HookSwitchWanted(), hookSwitch);
		QCOMPARE(desktop.DriverSwitchWanted(), driverSwitch);
		vncDesktopTestAccess::setEngine(desktop, vncDesktopTestAccess::NoEngine);
	}

	// an engine that exists but does not deliver asks the loop for both switches
	void stoppedEngineAsksForSwitch()
	{
		TestSettings settings;
		vncDesktop desktop;
		vncDesktopTestAccess::setEngine(desktop, vncDesktopTestAccess::EngineRuns);
		QVERIFY(desktop.EngineRunning());
		QVERIFY(!desktop.DriverSwitchWanted());
		vncDesktopTestAccess::setEngine(desktop, vncDesktopTestAccess::EngineStopped);
		QVERIFY(!desktop.EngineRunning());
		QVERIFY(desktop.DriverSwitchWanted());
		QVERIFY(desktop.HookSwitchWanted());
		vncDesktopTestAccess::setEngine(desktop, vncDesktopTestAccess::NoEngine);
	}

	// every signaller is in the process: no other process of the session can open "quit" and drop the viewers
	void eventsAreUnnamed()
	{
		TestSettings settings;
		vncDesktop desktop;
		for (const char* name : {"timer", "screenupdate", "mouseupdate", "user1", "user2", "quit", "placeholder1",
				 "placeholder2", "restart"}) {
			const HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
			QVERIFY2(opened == nullptr, name);
		}
		for (int i = 0; i < vncDesktop::EventCount; ++i) {
			const HANDLE event = desktop.Event(vncDesktop::EventIndex(i));
			QVERIFY(event != nullptr);
			QCOMPARE(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
		}
		// the restart event starts signalled: a loop without hook window is not taken for a stalled one
		QVERIFY(desktop.RestartEvent() != nullptr);
		QCOMPARE(WaitForSingleObject(desktop.RestartEvent(), 0), DWORD(WAIT_OBJECT_0));
	}
};

QTEST_APPLESS_MAIN(tst_IvncDesktopMechanism)
#include "tst_IvncDesktopMechanism.moc"
