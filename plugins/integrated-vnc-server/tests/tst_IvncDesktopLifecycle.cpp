// The desktop object against the real screen under Wine: its start-up run by the desktop probe (which
// reports what it saw), the engine fall-back with Wine claiming Windows 10 and XP to the probe, the handles
// of many desktops, and polling change detection and window moves over the scene's real window. The
// probe's cases in Wine virtual desktops change the prefix's screen for every program, so they run in the
// display runner's prefix (ivnc_desktop_displays.py).
#include "IvncScene.h"
#include "IvncSceneProcess.h"
#include "ServerSettings.h"
#include "SimpleUpdateTracker.h"
#include "vncDesktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <vector>

namespace {

constexpr DWORD SceneReadyBound = IvncSceneProcess::ReadyBound;
constexpr DWORD ProbeBound = 240000;
constexpr int MoveBound = 10000;
constexpr char SceneEventName[] = "IvncLifecycleSceneReady";
constexpr char AppDefaultsKey[] = "Software\\Wine\\AppDefaults\\ivnc-desktop-probe.exe";

QString testProgram(const char* name)
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name));
}

// the Windows version Wine reports to the probe alone; removed again at the end of the scope
class ProbeVersion
{
public:
	explicit ProbeVersion(const QByteArray& version) : m_set(!version.isEmpty())
	{
		if (m_set) {
			RegSetKeyValueA(HKEY_CURRENT_USER, AppDefaultsKey, "Version", REG_SZ, version.constData(), DWORD(version.size() + 1));
		}
	}
	~ProbeVersion()
	{
		if (m_set) {
			RegDeleteKeyValueA(HKEY_CURRENT_USER, AppDefaultsKey, "Version");
		}
	}

private:
	bool m_set;
};

// runs the probe to its end and returns its lines (and its exit code)
QStringList runProbe(const QString& arguments, DWORD* exitCode = nullptr)
{
	SECURITY_ATTRIBUTES inherit { sizeof(inherit), nullptr, TRUE };
	HANDLE readEnd = nullptr;
	HANDLE writeEnd = nullptr;
	if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
		return { QStringLiteral("pipe failed") };
	}
	SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
	QByteArray commandLine = "\"" + testProgram("ivnc-desktop-probe.exe").toLocal8Bit() + "\" " + arguments.toLocal8Bit();
	STARTUPINFOA startup {};
	startup.cb = sizeof(startup);
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdOutput = writeEnd;
	startup.hStdError = writeEnd;
	startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	PROCESS_INFORMATION process {};
	const bool started =
		CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
	CloseHandle(writeEnd);
	if (!started) {
		CloseHandle(readEnd);
		return { QStringLiteral("cannot start the probe: error %1").arg(GetLastError()) };
	}
	QByteArray output;
	char chunk[4096];
	DWORD got = 0;
	// the pipe ends when the probe and everything it started have closed it
	while (ReadFile(readEnd, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
		output.append(chunk, int(got));
	}
	CloseHandle(readEnd);
	if (WaitForSingleObject(process.hProcess, ProbeBound) != WAIT_OBJECT_0) {
		TerminateProcess(process.hProcess, 1);
	}
	if (exitCode != nullptr) {
		GetExitCodeProcess(process.hProcess, exitCode);
	}
	CloseHandle(process.hProcess);
	CloseHandle(process.hThread);
	return QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
}

// the probe's reports without its log lines, or its lines with the given text, for a failure message
QString reports(const QStringList& lines, const QString& logText = QString())
{
	QStringList kept;
	for (const QString& line : lines) {
		if (!line.startsWith(QLatin1String("log ")) || (!logText.isEmpty() && line.contains(logText))) {
			kept << line.right(200);
		}
	}
	return kept.join(QLatin1Char('|'));
}

int countContaining(const QStringList& lines, const QString& text)
{
	int count = 0;
	for (const QString& line : lines) {
		count += line.contains(text) ? 1 : 0;
	}
	return count;
}

// a tracker that keeps what it is given
class RecordingTracker : public rfb::UpdateTracker
{
public:
	void add_changed(const rfb::Region2D& region) override { changed.assign_union(region); }
	void add_cached(const rfb::Region2D&) override {}
	void add_copied(const rfb::Region2D& dest, const rfb::Point& delta) override
	{
		++copies;
		copied = dest;
		this->delta = delta;
	}
	rfb::Region2D changed;
	rfb::Region2D copied;
	rfb::Point delta;
	int copies = 0;
};

class TestSettings : public ServerSettings
{
public:
	TestSettings() { setServerSettings(this); }
	~TestSettings() override { setServerSettings(nullptr); }
};

} // namespace

class tst_IvncDesktopLifecycle : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase()
	{
		const auto started = m_scene.start(SceneEventName);
		QVERIFY2(started.isEmpty(), qPrintable(started));
		m_sceneWindow = FindWindowA(IvncScene::WindowClass, nullptr);
		QVERIFY(m_sceneWindow != nullptr);
		QVERIFY(SetCursorPos(2, 2));
	}

	void startupOnDefaultDesktop_data()
	{
		QTest::addColumn<QString>("arguments");
		QTest::addColumn<QByteArray>("version");
		// the log line of the engine tried; empty: none is
		QTest::addColumn<QString>("engineTried");
		QTest::addColumn<QString>("settingsAfter");

		const QString unchanged = QStringLiteral("settings driver=0 hook=1 pollfull=1 turbo=1 restore=0");
		const QString fellBack = QStringLiteral("settings driver=0 hook=1 pollfull=1 turbo=1 restore=1");
		QTest::newRow("driver option off") << QString() << QByteArray() << QString() << unchanged;
		QTest::newRow("Windows 10: no duplication library") << QStringLiteral("--driver") << QByteArray("win10")
			<< QStringLiteral("Try DDEngine") << fellBack;
		QTest::newRow("Windows XP: no mirror driver") << QStringLiteral("--driver") << QByteArray("winxp64")
			<< QStringLiteral("Try Mirror Driver") << fellBack;
	}

	// the start-up succeeds and the first capture holds the scene; an engine that cannot start turns the
	// settings to hooks and polling and leaves a restore, which the next start-up applies first
	void startupOnDefaultDesktop()
	{
		QFETCH(QString, arguments);
		QFETCH(QByteArray, version);
		QFETCH(QString, engineTried);
		QFETCH(QString, settingsAfter);

		ProbeVersion probeVersion(version);
		const QStringList lines = runProbe(QStringLiteral("startup --rounds 2 ") + arguments);
		const QString all = reports(lines);
		for (int round = 1; round <= 2; ++round) {
			QVERIFY2(lines.contains(QStringLiteral("round %1 result 0").arg(round)), qPrintable(all));
		}
		QCOMPARE(countContaining(lines, QStringLiteral("ready 1")), 2);
		QCOMPARE(countContaining(lines, QStringLiteral("scene-mismatches 0")), 2);
		QCOMPARE(countContaining(lines, QStringLiteral("engine 0 notdefault 0 hookwindow 1")), 2);
		QCOMPARE(countContaining(lines, settingsAfter), 2);
		// the end of each capture loop dropped the viewers, once
		QVERIFY(lines.contains(QStringLiteral("alive 0 disconnects 1")));
		QVERIFY(lines.contains(QStringLiteral("alive 0 disconnects 2")));
		if (engineTried.isEmpty()) {
			QCOMPARE(countContaining(lines, QStringLiteral("Driver option disabled")), 2);
			QCOMPARE(countContaining(lines, QStringLiteral("Try ")), 0);
		} else {
			// the second start-up turned the driver option on again before it looked at it
			QCOMPARE(countContaining(lines, QStringLiteral("Driver option enabled")), 2);
			QCOMPARE(countContaining(lines, engineTried), 2);
			QCOMPARE(countContaining(lines, QStringLiteral("Start Mirror Driver/DDengine Failed")), 2);
		}
		QVERIFY(lines.contains(QStringLiteral("end")));
	}

	// a destroyed desktop leaves no thread, event, DC or window thread handle behind
	void handlesStayFlat()
	{
		const QStringList lines = runProbe(QStringLiteral("handles 50"));
		const QString all = reports(lines);
		QVERIFY2(lines.contains(QStringLiteral("failed 0")), qPrintable(all));
		const QRegularExpression counts(QStringLiteral("^handles before (\\d+) after (\\d+)$"));
		QRegularExpressionMatch match;
		for (const QString& line : lines) {
			if (counts.match(line).hasMatch()) {
				match = counts.match(line);
			}
		}
		QVERIFY2(match.hasMatch(), qPrintable(all));
		QCOMPARE(match.captured(2).toInt(), match.captured(1).toInt());
	}

	// a restart event that stays unsignalled (a hook-window thread that never reports) ends the capture loop
	// after the pass it was waiting for, and the viewers are dropped
	void stalledRestartEndsTheLoop()
	{
		const QStringList lines = runProbe(QStringLiteral("stalled-restart"));
		const QString all = reports(lines);
		QVERIFY2(lines.contains(QStringLiteral("result 0")), qPrintable(all));
		QVERIFY2(lines.contains(QStringLiteral("loop ended 1 running 0")), qPrintable(all));
		QVERIFY(lines.contains(QStringLiteral("end")));
	}

	void lockOrder_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::addColumn<bool>("stopped");
		QTest::newRow("update lock held, as the capture thread does") << QStringLiteral("held") << false;
		QTest::newRow("clients lock first: stopped loudly") << QStringLiteral("unheld") << true;
	}

	// a change handed to the server takes its clients lock and then each client's update lock: a thread
	// that does not hold the update lock already is stopped with a message (where the check is on)
	void lockOrder()
	{
		QFETCH(QString, mode);
		QFETCH(bool, stopped);
		DWORD exitCode = STILL_ACTIVE;
		const QStringList lines = runProbe(QStringLiteral("lock-order ") + mode, &exitCode);
		const QString all = reports(lines, QStringLiteral("lock order"));
		QCOMPARE(lines.contains(mode + QStringLiteral(" passed")), !stopped);
		QCOMPARE(countContaining(lines, QStringLiteral("lock order: vncServer::ServerUpdateTracker::add_changed")),
			stopped ? 1 : 0);
		QVERIFY2((exitCode != 0) == stopped, qPrintable(QStringLiteral("exit %1: %2").arg(exitCode).arg(all)));
	}

	// each offset's first pass marks the whole rectangle; later, a colour change inside the scene marks
	// the scene's window and nothing else; while nothing changes the back-off grows by 5
	void pollingOverTheScene()
	{
		TestSettings settings;
		vncDesktop desktop;
		// the start-up has every window repaint: the scene's paint is waited for, it would count as a change
		ResetEvent(m_scene.ready());
		QCOMPARE(startBitmap(desktop), true);
		QCOMPARE(WaitForSingleObject(m_scene.ready(), SceneReadyBound), WAIT_OBJECT_0);
		// the screen up to the scene's far corner: windows of other tests elsewhere on the screen stay out
		const rfb::Rect extent(0, 0, IvncScene::Left + IvncScene::Width, IvncScene::Top + IvncScene::Height);
		QVERIFY(desktop.ShownExtent().right >= extent.right && desktop.ShownExtent().bottom >= extent.bottom);
		for (int pass = 0; pass < 8; ++pass) {
			rfb::Region2D region;
			QCOMPARE(desktop.GridCycle(), pass);
			desktop.DetectChangesByGrid(region, extent, 0, true);
			QVERIFY2(region.equals(rfb::Region2D(extent)), qPrintable(QStringLiteral("pass %1").arg(pass)));
		}
		// the first passes saw no change either: the back-off has grown through them
		for (uint32_t pass = 9; pass <= 11; ++pass) {
			rfb::Region2D region;
			desktop.DetectChangesByGrid(region, extent, 0, true);
			QVERIFY2(region.is_empty(), qPrintable(describe(region)));
			QCOMPARE(desktop.PollBackoff(), pass * 5);
		}

		ResetEvent(m_scene.ready());
		PostMessageA(m_sceneWindow, IvncScene::SetBackgroundMessage, 0x20C040, 0);
		QCOMPARE(WaitForSingleObject(m_scene.ready(), SceneReadyBound), WAIT_OBJECT_0);
		rfb::Region2D region;
		for (int pass = 0; pass < 8; ++pass) {
			desktop.DetectChangesByGrid(region, extent, 0, true);
		}
		const rfb::Rect scene(IvncScene::Left, IvncScene::Top, IvncScene::Left + IvncScene::Width,
			IvncScene::Top + IvncScene::Height);
		QVERIFY2(region.equals(rfb::Region2D(scene)), qPrintable(describe(region)));
		QCOMPARE(desktop.PollBackoff(), 0u);
		restoreScene();
	}

	void windowMoves_data()
	{
		QTest::addColumn<QPoint>("from");
		QTest::addColumn<QPoint>("by");
		QTest::addColumn<int>("copies");

		QTest::newRow("moved by (10, 5)") << QPoint(IvncScene::Left, IvncScene::Top) << QPoint(10, 5) << 1;
		QTest::newRow("moved back by (-10, -5)") << QPoint(IvncScene::Left + 10, IvncScene::Top + 5) << QPoint(-10, -5) << 1;
		QTest::newRow("partly off the left edge") << QPoint(-30, IvncScene::Top) << QPoint(10, 5) << 0;
		QTest::newRow("partly off the top edge") << QPoint(IvncScene::Left, -30) << QPoint(10, 5) << 0;
		QTest::newRow("not moved") << QPoint(IvncScene::Left, IvncScene::Top) << QPoint(0, 0) << 0;
	}

	// a move of the foreground window is reported as one copy of its area with the move as delta
	void windowMoves()
	{
		QFETCH(QPoint, from);
		QFETCH(QPoint, by);
		QFETCH(int, copies);

		TestSettings settings;
		vncDesktop desktop;
		QCOMPARE(startBitmap(desktop), true);
		QVERIFY(moveScene(from));
		SetForegroundWindow(m_sceneWindow);
		QTRY_COMPARE(GetForegroundWindow(), m_sceneWindow);
		RecordingTracker tracker;
		// the first look only records the window
		QVERIFY(!desktop.CheckForegroundWindowMove(tracker));
		QVERIFY(!desktop.CheckForegroundWindowMove(tracker));
		QVERIFY(moveScene(from + by));
		QCOMPARE(desktop.CheckForegroundWindowMove(tracker), copies == 1);
		QCOMPARE(tracker.copies, copies);
		if (copies == 1) {
			QCOMPARE(tracker.delta.x, by.x());
			QCOMPARE(tracker.delta.y, by.y());
			const rfb::Rect moved(from.x() + by.x(), from.y() + by.y(), from.x() + by.x() + IvncScene::Width,
				from.y() + by.y() + IvncScene::Height);
			QVERIFY2(tracker.copied.equals(rfb::Region2D(moved)), qPrintable(describe(tracker.copied)));
		}
		restoreScene();
	}

private:
	// the start-up's bitmap and format steps, without the thread
	static bool startBitmap(vncDesktop& desktop)
	{
		if (desktop.InitBitmap() != 0) {
			return false;
		}
		desktop.ThunkBitmapInfo();
		return desktop.EnableOptimisedBlits() == 0 && desktop.SetPixFormat() == 0 && desktop.SetPixShifts() &&
			   desktop.SetPalette();
	}

	bool moveScene(const QPoint& to)
	{
		if (!SetWindowPos(m_sceneWindow, nullptr, to.x(), to.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
			return false;
		}
		// the window manager may place it a moment later
		QDeadlineTimer deadline(MoveBound);
		RECT rect {};
		while (!(GetWindowRect(m_sceneWindow, &rect) && rect.left == to.x() && rect.top == to.y())) {
			if (deadline.hasExpired()) {
				return false;
			}
			QTest::qWait(10);
		}
		return true;
	}

	void restoreScene()
	{
		moveScene(QPoint(IvncScene::Left, IvncScene::Top));
		ResetEvent(m_scene.ready());
		PostMessageA(m_sceneWindow, IvncScene::SetBackgroundMessage, IvncScene::Background, 0);
		WaitForSingleObject(m_scene.ready(), SceneReadyBound);
	}

	static QString describe(const rfb::Region2D& region)
	{
		rfb::RectVector rects;
		region.get_rects(rects, true, true);
		QStringList parts;
		for (const rfb::Rect& r : rects) {
			parts << QStringLiteral("(%1,%2)-(%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
		}
		return parts.join(QLatin1Char(' '));
	}

	IvncSceneProcess m_scene;
	HWND m_sceneWindow = nullptr;
};

QTEST_MAIN(tst_IvncDesktopLifecycle)
#include "tst_IvncDesktopLifecycle.moc"
