// Input desktop selection on a desktop that the test creates: what a thread on it learns, the switches
// back to the input desktop and to a named one, a switch that Windows refuses, the handles switches leave
// open, and the message box that only logs. Each check runs on a thread of its own that owns no window,
// as SetThreadDesktop requires, and on its own handle of the test desktop: Wine closes the desktop handle
// of a thread when the thread ends.
#include "ServerSettings.h"
#include "WindowsHandleList.h"
#include "desktopSelector.h"

#include <QMutex>
#include <QStringList>
#include <QTest>

#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr const char* TestDesktopName = "IvncInputTestDesktop";
constexpr int ManySwitches = 1000;
// what Wine's own threads may open meanwhile; a leak of one handle per switch would be far beyond it
constexpr DWORD HandleSlack = 20;

QMutex logMutex;
QStringList logLines;

void recordLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
	QMutexLocker locker(&logMutex);
	logLines << text;
}

void onOwnThread(const std::function<void()>& check)
{
	std::thread thread(check);
	thread.join();
}

HDESK openTestDesktop()
{
	return OpenDesktopA(TestDesktopName, 0, FALSE, GENERIC_ALL);
}

// the handles of this process (Wine counts none in GetProcessHandleCount)
DWORD processHandleCount()
{
	return DWORD(ownHandleValues().size());
}

bool handleIsOpen(HDESK desktop)
{
	char name[256] = {};
	DWORD needed = 0;
	return GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof(name), &needed);
}

std::string threadDesktopName()
{
	char name[256] = {};
	DWORD needed = 0;
	GetUserObjectInformationA(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof(name), &needed);
	return name;
}

} // namespace

class tst_IvncInputDesktopOnWindows : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void init();
	void selectedByMode_data();
	void selectedByMode();
	void selectDesktopSwitchesAndKeepsOneHandlePerSlot();
	void refusedSwitchClosesWhatItOpened();
	void manySwitchesLeaveHandleCountFlat_data();
	void manySwitchesLeaveHandleCountFlat();
	void messageBoxOnlyLogs();

private:
	ServerSettings m_settings;
	HDESK m_testDesktop{nullptr};
	QtMessageHandler m_previousHandler{nullptr};
};

void tst_IvncInputDesktopOnWindows::initTestCase()
{
	setServerSettings(&m_settings);
	m_testDesktop = CreateDesktopA(TestDesktopName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
	QVERIFY2(m_testDesktop, qPrintable(QString::number(GetLastError())));
	m_previousHandler = qInstallMessageHandler(recordLog);
}

void tst_IvncInputDesktopOnWindows::cleanupTestCase()
{
	qInstallMessageHandler(m_previousHandler);
	CloseDesktop(m_testDesktop);
	setServerSettings(nullptr);
}

void tst_IvncInputDesktopOnWindows::init()
{
	m_settings.ServiceMode = 1;
	QMutexLocker locker(&logMutex);
	logLines.clear();
}

void tst_IvncInputDesktopOnWindows::selectedByMode_data()
{
	QTest::addColumn<bool>("onTestDesktop");
	QTest::addColumn<int>("serviceMode");
	QTest::addColumn<uint>("selected");

	QTest::newRow("input desktop, service mode") << false << 1 << 1u;
	QTest::newRow("input desktop, application mode") << false << 0 << 1u;
	QTest::newRow("other desktop, service mode") << true << 1 << 0u;
	QTest::newRow("other desktop, application mode") << true << 0 << 2u;
}

void tst_IvncInputDesktopOnWindows::selectedByMode()
{
	QFETCH(bool, onTestDesktop);
	QFETCH(int, serviceMode);
	QFETCH(uint, selected);

	m_settings.ServiceMode = serviceMode;
	bool switched = true;
	unsigned result = 99;
	onOwnThread([&] {
		if (onTestDesktop) {
			switched = SetThreadDesktop(openTestDesktop());
		}
		result = InputDesktopSelected();
	});
	QVERIFY(switched);
	QCOMPARE(result, selected);
}

void tst_IvncInputDesktopOnWindows::selectDesktopSwitchesAndKeepsOneHandlePerSlot()
{
	HDESK slot = nullptr;
	bool toInput = false;
	bool toNamed = false;
	unsigned selectedAfterInput = 99;
	unsigned selectedAfterNamed = 99;
	std::string namedDesktop;
	bool firstClosed = false;
	bool secondOpen = false;
	onOwnThread([&] {
		SetThreadDesktop(openTestDesktop());
		toInput = desktopSelector::SelectDesktop(nullptr, &slot);
		selectedAfterInput = InputDesktopSelected();
		HDESK first = slot;
		toNamed = desktopSelector::SelectDesktop(TestDesktopName, &slot);
		selectedAfterNamed = InputDesktopSelected();
		namedDesktop = threadDesktopName();
		// the slot's earlier handle was closed once the thread had left it
		firstClosed = first && slot != first && !handleIsOpen(first);
		secondOpen = slot && handleIsOpen(slot);
		desktopSelector::SelectDesktop(nullptr, &slot);
	});
	QVERIFY(toInput);
	QCOMPARE(selectedAfterInput, 1u);
	QVERIFY(toNamed);
	QCOMPARE(selectedAfterNamed, 0u);
	QCOMPARE(namedDesktop, std::string(TestDesktopName));
	QVERIFY(firstClosed);
	QVERIFY(secondOpen);

	QMutexLocker locker(&logMutex);
	QCOMPARE(logLines.filter("OpenInputdesktop2 NULL").size(), 2);
	QCOMPARE(logLines.filter("OpenInputdesktop2 named").size(), 1);
	QCOMPARE(logLines.filter(QStringLiteral("SelectHDESK to %1").arg(TestDesktopName)).size(), 1);
}

void tst_IvncInputDesktopOnWindows::refusedSwitchClosesWhatItOpened()
{
	HDESK slot = nullptr;
	bool switched = true;
	DWORD handlesBefore = 0;
	DWORD handlesAfter = 0;
	onOwnThread([&] {
		// a thread that owns a window cannot change its desktop
		HWND window = CreateWindowExA(0, "STATIC", "owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
		handlesBefore = processHandleCount();
		switched = desktopSelector::SelectDesktop(TestDesktopName, &slot);
		handlesAfter = processHandleCount();
		DestroyWindow(window);
	});
	QVERIFY(!switched);
	QCOMPARE(slot, HDESK(nullptr));
	QVERIFY(handlesBefore > 0);
	QCOMPARE(handlesAfter, handlesBefore);
	QMutexLocker locker(&logMutex);
	QCOMPARE(logLines.filter("SelectHDESK:!SetThreadDesktop").size(), 1);
	QCOMPARE(logLines.filter("failed to close desktop").size(), 0);
}

void tst_IvncInputDesktopOnWindows::manySwitchesLeaveHandleCountFlat_data()
{
	QTest::addColumn<bool>("withSlot");

	QTest::newRow("with a slot") << true;
	QTest::newRow("without a slot") << false;
}

void tst_IvncInputDesktopOnWindows::manySwitchesLeaveHandleCountFlat()
{
	QFETCH(bool, withSlot);

	DWORD before = 0;
	DWORD after = 0;
	int switches = 0;
	HDESK slot = nullptr;
	onOwnThread([&] {
		before = processHandleCount();
		for (int index = 0; index < ManySwitches; ++index) {
			const char* name = index % 2 ? TestDesktopName : nullptr;
			switches += desktopSelector::SelectDesktop(name, withSlot ? &slot : nullptr) ? 1 : 0;
		}
		after = processHandleCount();
		desktopSelector::SelectDesktop(nullptr, withSlot ? &slot : nullptr);
	});
	QCOMPARE(switches, ManySwitches);
	QVERIFY2(before > 0, "the process's handle count is not known");
	QVERIFY2(after <= before + HandleSlack, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

void tst_IvncInputDesktopOnWindows::messageBoxOnlyLogs()
{
	QCOMPARE(MessageBoxSecure(nullptr, "the driver is gone", "caption", MB_OK | MB_ICONERROR), DWORD(0));
	QCOMPARE(MessageBoxSecure(nullptr, "again", nullptr, MB_YESNO), DWORD(0));
	QMutexLocker locker(&logMutex);
	QCOMPARE(logLines.size(), 2);
	QVERIFY(logLines[0].contains("DWORD MessageBoxSecure(HWND, LPCTSTR, LPCTSTR, UINT): the driver is gone"));
}

QTEST_GUILESS_MAIN(tst_IvncInputDesktopOnWindows)
#include "tst_IvncInputDesktopOnWindows.moc"
