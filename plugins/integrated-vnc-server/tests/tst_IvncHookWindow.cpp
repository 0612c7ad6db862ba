// The desktop's hook window under Wine: the thread and its window started as the desktop's start-up
// starts them, and messages posted and sent to it as the hook libraries, the system and other processes
// would. Rectangle reports, cursor reports, full-screen requests, display changes, the ends of the thread,
// the desktop it runs on, and which hook library is installed when both are present.
#include "CIPC.h"
#include "IvncTestRegions.h"
#include "ProgramDirectory.h"
#include "ScreenCapture.h"
#include "ServerSettings.h"
#include "vncDesktop.h"
#include "vncHookWindow.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using IvncTestRegions::text;

// a desktop that counts its full-screen requests
class CountingDesktop : public vncDesktop
{
public:
	void RequestFullScreenUpdate() override
	{
		++fullScreenRequests;
		vncDesktop::RequestFullScreenUpdate();
	}
	std::atomic<int> fullScreenRequests{0};
};

class vncDesktopTestAccess
{
public:
	static void setGeometry(vncDesktop& desktop, const rfb::Point& origin, const rfb::Rect& screen)
	{
		desktop.m_captureOrigin = origin;
		desktop.m_screenRect = screen;
	}
	static void setReady(vncDesktop& desktop, bool ready) { desktop.m_windowThreadReady = ready ? 1 : 0; }
	static rfb::Region2D takeHookRegion(vncDesktop& desktop)
	{
		rfb::Region2D region;
		desktop.takeHookRegion(region);
		return region;
	}
	static void setEngine(vncDesktop& desktop, ScreenCapture* engine) { desktop.m_engine = engine; }
	static bool displayChanged(vncDesktop& desktop) { return desktop.m_displayChanged != 0; }
	static void clearDisplayChanged(vncDesktop& desktop) { desktop.m_displayChanged = 0; }
	static bool driverInUse(vncDesktop& desktop) { return desktop.m_driverInUse != 0; }
	static void setDriverInUse(vncDesktop& desktop, bool inUse) { desktop.m_driverInUse = inUse ? 1 : 0; }
	static DWORD windowThreadId(vncDesktop& desktop) { return desktop.m_windowThreadId; }
	static HANDLE windowThread(vncDesktop& desktop) { return desktop.m_windowThread; }
	static HWND nextViewer(vncDesktop& desktop) { return desktop.m_nextClipboardViewer; }
	static void setNextViewer(vncDesktop& desktop, HWND window) { desktop.m_nextClipboardViewer = window; }
	static void forgetWindowThread(vncDesktop& desktop)
	{
		CloseHandle(desktop.m_windowThread);
		desktop.m_windowThread = nullptr;
	}
};

namespace {

using Access = vncDesktopTestAccess;

constexpr DWORD Bound = 20000;
constexpr DWORD HookInstallBound = 30000;
constexpr DWORD PollMs = 20;
// the hook window's timers, shortened
constexpr uint32_t ShortTimerMs = 50;

class TestSettings : public ServerSettings
{
public:
	TestSettings() { setServerSettings(this); }
	~TestSettings() override { setServerSettings(nullptr); }
};

// an engine that only carries the flag the hook window keeps on it
class FlagEngine : public ScreenCapture
{
public:
	void videoDriver_start(int, int, int, int, bool, int) override {}
	void videoDriver_stop() override {}
	bool showCursor() override { return true; }
	bool hideCursor() override { return true; }
	bool lockFramebuffer() override { return true; }
	bool unlockFramebuffer() override { return true; }
	HANDLE screenEvent() override { return nullptr; }
	HANDLE cursorEvent() override { return nullptr; }
};

// the parameter of a rectangle message: two signed 16-bit halves
WPARAM halves(int low, int high)
{
	return WPARAM(uint16_t(low)) | (WPARAM(uint16_t(high)) << 16);
}

void setCompanionFolder(const char* folder)
{
	const QString path = QDir::toNativeSeparators(
		QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../ivnc-companions/") +
			QLatin1String(folder) + QStringLiteral("/probe.exe")));
	setProgramDirectory(path.toLocal8Bit().constData());
}

// A desktop with its hook window running, stopped before the desktop goes.
struct WindowedDesktop
{
	explicit WindowedDesktop(const char* companions = "none")
	{
		setCompanionFolder(companions);
		desktop = std::make_unique<CountingDesktop>();
		desktop->StartInitWindowthread();
	}
	~WindowedDesktop()
	{
		Access::setEngine(*desktop, nullptr);
		if (desktop->WindowThreadRunning()) {
			desktop->StopInitWindowthread();
		}
		desktop.reset();
	}

	// every message posted before this one has been handled when it returns true
	bool drained()
	{
		HANDLE timer = desktop->Event(vncDesktop::EventTimer);
		ResetEvent(timer);
		return PostMessageA(desktop->HookWindow(), vncHookWindow::TimerMessage, 0, 0) &&
			WaitForSingleObject(timer, Bound) == WAIT_OBJECT_0;
	}

	TestSettings settings;
	std::unique_ptr<CountingDesktop> desktop;
};

// a window of the test's thread that counts the clipboard-chain messages it gets
std::atomic<int> chainMessages{0};
LRESULT CALLBACK chainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
	if (message == WM_CHANGECBCHAIN) {
		++chainMessages;
		return 0;
	}
	return DefWindowProcA(window, message, wParam, lParam);
}

HWND chainWindow()
{
	static ATOM atom = 0;
	if (atom == 0) {
		WNDCLASSA windowClass {};
		windowClass.lpfnWndProc = chainWindowProc;
		windowClass.hInstance = GetModuleHandleA(nullptr);
		windowClass.lpszClassName = "IvncChainWindow";
		atom = RegisterClassA(&windowClass);
	}
	return CreateWindowExA(0, "IvncChainWindow", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// pumps the test thread's messages until the count is reached or the bound passes
bool pumpUntil(const std::atomic<int>& count, int wanted)
{
	for (DWORD waited = 0; waited < Bound; waited += PollMs) {
		MSG message;
		while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
			DispatchMessageA(&message);
		}
		if (count >= wanted) {
			return true;
		}
		Sleep(PollMs);
	}
	return false;
}

} // namespace

class tst_IvncHookWindow : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase()
	{
		vncDesktopTimings::current().hookInstallMs = ShortTimerMs;
		vncDesktopTimings::current().cursorUpdateMs = ShortTimerMs;
	}

	// a hook record that another side made shorter than its layout is not mapped for reading
	void hookRecordMeasured()
	{
		HANDLE existing = OpenFileMappingA(FILE_MAP_READ, FALSE, CIPC::MappingName);
		if (existing != nullptr) {
			CloseHandle(existing);
			QSKIP("the hook record is held by another process of the prefix (a hooked program)");
		}
		HANDLE shortRecord = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, CIPC::MappingName);
		QVERIFY(shortRecord != nullptr);
		{
			CIPC ipc;
			QVERIFY(ipc.GetSharedRecord() == nullptr);
			QVERIFY(ipc.View().base == nullptr);
		}
		CloseHandle(shortRecord);
		CIPC whole;
		QVERIFY(whole.GetSharedRecord() != nullptr);
		QVERIFY(whole.View().size >= vncChangeRings::HookRecordSize);
	}

	void drawRect_data()
	{
		QTest::addColumn<QPoint>("topLeft");
		QTest::addColumn<QPoint>("bottomRight");
		QTest::addColumn<QString>("origin");
		QTest::addColumn<QString>("screen");
		QTest::addColumn<bool>("ready");
		QTest::addColumn<QString>("expected");

		QTest::newRow("10,20,30,40 as it is") << QPoint(10, 20) << QPoint(30, 40) << "0,0" << "0,0,1920,1080" << true
											  << "10,20,30,40";
		QTest::newRow("40000 reads as -25536 and is clipped") << QPoint(40000, 20) << QPoint(30, 40) << "0,0"
															  << "0,0,1920,1080" << true << "0,20,30,40";
		QTest::newRow("moved by the origin") << QPoint(-1270, 20) << QPoint(-1250, 40) << "-1280,0" << "0,0,1920,1080"
											 << true << "10,20,30,40";
		QTest::newRow("wholly outside the screen") << QPoint(2000, 20) << QPoint(2100, 40) << "0,0" << "0,0,1920,1080"
												   << true << "";
		QTest::newRow("left equal to right") << QPoint(30, 20) << QPoint(30, 40) << "0,0" << "0,0,1920,1080" << true << "";
		QTest::newRow("before the thread is ready: dropped") << QPoint(10, 20) << QPoint(30, 40) << "0,0"
															 << "0,0,1920,1080" << false << "";
	}

	void drawRect()
	{
		QFETCH(QPoint, topLeft);
		QFETCH(QPoint, bottomRight);
		QFETCH(QString, origin);
		QFETCH(QString, screen);
		QFETCH(bool, ready);
		QFETCH(QString, expected);

		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		QVERIFY(desktop.WindowThreadRunning());
		QVERIFY(desktop.HookWindow() != nullptr);
		Access::setGeometry(desktop, IvncTestRegions::point(origin), IvncTestRegions::rect(screen));
		Access::setReady(desktop, ready);
		HANDLE update = desktop.Event(vncDesktop::EventScreenUpdate);
		QVERIFY(PostThreadMessageA(Access::windowThreadId(desktop), drawRectMessage, halves(topLeft.x(), topLeft.y()),
			LPARAM(halves(bottomRight.x(), bottomRight.y()))));
		QVERIFY(windowed.drained());
		QCOMPARE(WaitForSingleObject(update, 0) == WAIT_OBJECT_0, !expected.isEmpty());
		QCOMPARE(text(Access::takeHookRegion(desktop)), expected);
		Access::setReady(desktop, true);
	}

	// the cursor the hook library reports becomes the desktop's, once the thread is ready
	void mouse_data()
	{
		QTest::addColumn<bool>("ready");
		QTest::newRow("ready") << true;
		QTest::newRow("not ready: dropped") << false;
	}

	void mouse()
	{
		QFETCH(bool, ready);
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		Access::setReady(desktop, ready);
		HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
		const HCURSOR before = desktop.CurrentCursor();
		QVERIFY(PostThreadMessageA(Access::windowThreadId(desktop), mouseMessage, WPARAM(cross), 0));
		QVERIFY(windowed.drained());
		QCOMPARE(desktop.CurrentCursor(), ready ? cross : before);
		QCOMPARE(WaitForSingleObject(desktop.Event(vncDesktop::EventMouseUpdate), 0) == WAIT_OBJECT_0, ready);
		Access::setReady(desktop, true);
	}

	// one full-screen request per message, whatever its length
	void copyData_data()
	{
		QTest::addColumn<int>("data");
		QTest::addColumn<int>("bytes");
		QTest::addColumn<int>("requests");
		QTest::newRow("19 bytes: nothing") << 112233 << 19 << 0;
		QTest::newRow("20 bytes: one") << 112233 << 20 << 1;
		QTest::newRow("40 bytes: one") << 112233 << 40 << 1;
		QTest::newRow("a megabyte: one") << 112233 << (1 << 20) << 1;
		QTest::newRow("other data: nothing") << 112234 << 40 << 0;
	}

	void copyData()
	{
		QFETCH(int, data);
		QFETCH(int, bytes);
		QFETCH(int, requests);
		WindowedDesktop windowed;
		std::vector<char> records(size_t(bytes), 'x');
		COPYDATASTRUCT copy {};
		copy.dwData = ULONG_PTR(data);
		copy.cbData = DWORD(bytes);
		copy.lpData = records.data();
		SendMessageA(windowed.desktop->HookWindow(), WM_COPYDATA, 0, LPARAM(&copy));
		QCOMPARE(windowed.desktop->fullScreenRequests.load(), requests);
		QCOMPARE(WaitForSingleObject(windowed.desktop->Event(vncDesktop::EventUser2), 0) == WAIT_OBJECT_0, requests > 0);
	}

	// with an engine every second display change is the engine's own and only clears the flag
	void displayChange()
	{
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		HWND window = desktop.HookWindow();
		SendMessageA(window, WM_DISPLAYCHANGE, 32, 0);
		QVERIFY(Access::displayChanged(desktop));
		QVERIFY(!Access::driverInUse(desktop));

		FlagEngine engine;
		Access::setEngine(desktop, &engine);
		for (int round = 0; round < 2; ++round) {
			Access::clearDisplayChanged(desktop);
			SendMessageA(window, WM_DISPLAYCHANGE, 32, 0);
			QVERIFY(Access::displayChanged(desktop));
			QVERIFY(Access::driverInUse(desktop));
			QCOMPARE(int(engine.ignoreNextDisplayChange), 1);
			Access::clearDisplayChanged(desktop);
			SendMessageA(window, WM_DISPLAYCHANGE, 32, 0);
			QVERIFY(!Access::displayChanged(desktop));
			QCOMPARE(int(engine.ignoreNextDisplayChange), 0);
		}
		Access::setEngine(desktop, nullptr);
	}

	// 0x8008 ends the thread without "quit", which would end the capture; WM_QUIT signals it
	void threadEnds_data()
	{
		QTest::addColumn<bool>("quitMessage");
		QTest::newRow("0x8008: no quit") << false;
		QTest::newRow("WM_QUIT: quit") << true;
	}

	void threadEnds()
	{
		QFETCH(bool, quitMessage);
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		HANDLE thread = Access::windowThread(desktop);
		QVERIFY(thread != nullptr);
		QVERIFY(PostThreadMessageA(Access::windowThreadId(desktop), quitMessage ? WM_QUIT : vncHookWindow::EndThreadMessage, 0, 0));
		QCOMPARE(WaitForSingleObject(thread, Bound), DWORD(WAIT_OBJECT_0));
		QCOMPARE(WaitForSingleObject(desktop.Event(vncDesktop::EventQuit), 0) == WAIT_OBJECT_0, quitMessage);
		QVERIFY(desktop.HookWindow() == nullptr);
		Access::forgetWindowThread(desktop);
	}

	// no hook window on another desktop (the log-on desktop in a real session)
	void onlyOnDefault()
	{
		TestSettings settings;
		HDESK other = CreateDesktopA("IvncHookWindowOther", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
		QVERIFY(other != nullptr);
		bool running = true;
		bool moved = false;
		std::thread([&] {
			moved = SetThreadDesktop(other) != FALSE;
			vncDesktop desktop;
			desktop.StartInitWindowthread();
			running = desktop.WindowThreadRunning();
			if (running) {
				desktop.StopInitWindowthread();
			}
		}).join();
		CloseDesktop(other);
		QVERIFY(moved);
		QVERIFY(!running);

		WindowedDesktop windowed;
		QVERIFY(windowed.desktop->WindowThreadRunning());
	}

	// both libraries present: the ring library is installed, the message library is not
	void bothLibraries()
	{
		WindowedDesktop windowed("both");
		vncDesktop& desktop = *windowed.desktop;
		QVERIFY(desktop.RingHooksLoaded());
		HMODULE ring = GetModuleHandleA(vncHookWindow::RingHooksLibrary);
		HMODULE messages = GetModuleHandleA(vncHookWindow::MessageHooksLibrary);
		QVERIFY(ring != nullptr);
		QVERIFY(messages != nullptr);
		using Count = LONG (*)();
		const auto ringInstalls = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(ring, "IvncInstallCount")));
		const auto messageInstalls = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(messages, "IvncInstallCount")));
		QVERIFY(ringInstalls != nullptr && messageInstalls != nullptr);
		const LONG ringBefore = ringInstalls();
		const LONG messagesBefore = messageInstalls();

		desktop.PostHookControl(vncHookWindow::InstallHooks);
		for (DWORD waited = 0; !desktop.HooksSet() && waited < HookInstallBound; waited += PollMs) {
			Sleep(PollMs);
		}
		QVERIFY(desktop.HooksSet());
		QCOMPARE(ringInstalls(), ringBefore + 1);
		QCOMPARE(messageInstalls(), messagesBefore);

		// a second install request while installed arms nothing
		desktop.PostHookControl(vncHookWindow::InstallHooks);
		QVERIFY(windowed.drained());
		desktop.PostHookControl(0);
		QVERIFY(windowed.drained());
		QVERIFY(!desktop.HooksSet());
		QCOMPARE(ringInstalls(), ringBefore + 1);
	}

	// the filters follow the local input setting at installation and on code 2, only while installed
	void inputFilters()
	{
		WindowedDesktop windowed("messages");
		vncDesktop& desktop = *windowed.desktop;
		HMODULE messages = GetModuleHandleA(vncHookWindow::MessageHooksLibrary);
		QVERIFY(messages != nullptr);
		using State = int (*)();
		const auto filters = reinterpret_cast<State>(reinterpret_cast<void*>(GetProcAddress(messages, "IvncFilterState")));
		QVERIFY(filters != nullptr);

		windowed.settings.LocalInputsDisabled = 0;
		desktop.PostHookControl(vncHookWindow::InstallHooks);
		for (DWORD waited = 0; !desktop.HooksSet() && waited < HookInstallBound; waited += PollMs) {
			Sleep(PollMs);
		}
		QVERIFY(desktop.HooksSet());
		QVERIFY(windowed.drained());
		QCOMPARE(filters(), 0);

		windowed.settings.LocalInputsDisabled = 1;
		desktop.PostHookControl(vncHookWindow::ApplyInputFilters);
		QVERIFY(windowed.drained());
		QCOMPARE(filters(), 3);

		// removing the hooks takes the filters along; code 2 without hooks sets none
		desktop.PostHookControl(0);
		QVERIFY(windowed.drained());
		QVERIFY(!desktop.HooksSet());
		QCOMPARE(filters(), 0);
		desktop.PostHookControl(vncHookWindow::ApplyInputFilters);
		QVERIFY(windowed.drained());
		QCOMPARE(filters(), 0);
		windowed.settings.LocalInputsDisabled = 0;
	}

	// a viewer's scale change asks for the cursor again once the timer has run
	void cursorUpdateTimer()
	{
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		QVERIFY(!desktop.Buffer().CursorUpdatePending());
		desktop.ScheduleCursorUpdate();
		for (DWORD waited = 0; !desktop.Buffer().CursorUpdatePending() && waited < Bound; waited += PollMs) {
			Sleep(PollMs);
		}
		QVERIFY(desktop.Buffer().CursorUpdatePending());
	}

	// the window leaves the chain's next viewer alone unless told it left
	void clipboardChain()
	{
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		HWND next = chainWindow();
		HWND replacement = chainWindow();
		QVERIFY(next != nullptr && replacement != nullptr);
		Access::setNextViewer(desktop, next);
		chainMessages = 0;
		SendMessageA(desktop.HookWindow(), WM_CHANGECBCHAIN, WPARAM(next), LPARAM(replacement));
		QCOMPARE(Access::nextViewer(desktop), replacement);
		// another window left: the message goes on to the next viewer, which stays
		SendMessageA(desktop.HookWindow(), WM_CHANGECBCHAIN, WPARAM(next), LPARAM(nullptr));
		QVERIFY(pumpUntil(chainMessages, 1));
		QCOMPARE(Access::nextViewer(desktop), replacement);
		QCOMPARE(chainMessages.load(), 1);
		Access::setNextViewer(desktop, nullptr);
		DestroyWindow(next);
		DestroyWindow(replacement);
	}

	// rectangles reported while the desktop thread takes the region are all kept
	void regionExchange()
	{
		WindowedDesktop windowed;
		vncDesktop& desktop = *windowed.desktop;
		Access::setGeometry(desktop, rfb::Point(), rfb::Rect(0, 0, 4000, 4000));
		constexpr int Reports = 2000;
		std::atomic<bool> posting{true};
		rfb::Region2D taken;
		std::thread taker([&] {
			while (posting) {
				taken.assign_union(Access::takeHookRegion(desktop));
			}
		});
		for (int i = 0; i < Reports; ++i) {
			// a 1-pixel square on a diagonal of every second pixel: nothing merges
			const int at = 2 * i;
			while (!PostThreadMessageA(Access::windowThreadId(desktop), drawRectMessage, halves(at, at),
				LPARAM(halves(at + 1, at + 1)))) {
				Sleep(1);
			}
		}
		QVERIFY(windowed.drained());
		posting = false;
		taker.join();
		taken.assign_union(Access::takeHookRegion(desktop));
		QCOMPARE(taken.rect_count(), Reports);
	}

};

QTEST_GUILESS_MAIN(tst_IvncHookWindow)
#include "tst_IvncHookWindow.moc"
