// The keyboard helper bridge under Wine set to Windows 8.1 for this program, with the test helper
// program copied into the program directory under the helper's name: the handshake, key messages while a
// left modifier is held, a helper that stops taking keys, and one that refuses the handshake, restarted a
// bounded number of times. Every helper started must have been asked to stop, and have ended, by the end.
#include "KeyboardHelper.h"
#include "ProgramDirectory.h"
#include "ServerSettings.h"
#include "WindowsProcessList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace {

constexpr int LogBoundMs = 30000;
constexpr int LogPollMs = 20;
constexpr uint8_t TestKey = VK_F13;
constexpr int TimeoutsBeforeNotReady = 4;
constexpr int RestartLimit = 3;

bool keyDown(int virtualKey)
{
	return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

void inject(uint8_t virtualKey, uint32_t flags)
{
	keybd_event(virtualKey, uint8_t(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)), flags, 0);
}

// the helper programs still running; -1 when the process list cannot be read
int runningHelpers()
{
	const auto helpers = processIdsOf(QStringLiteral("uvnckeyboardhelper.exe"));
	return helpers ? int(helpers->size()) : -1;
}

} // namespace

class tst_IvncKeyboardHelperOnWindows : public QObject
{
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void init();
	void cleanup();
	void cleanupTestCase();
	void handshakeAndKeyMessages();
	void helperThatStopsTakingKeys();
	void helperThatRefusesTheHandshake();
	void missingHelper();

private:
	QStringList logLines() const;
	// waits until the log holds this many lines containing the text
	bool waitForLines(const QString& text, int count) const;
	void useHelper(const QString& mode, bool present);

	ServerSettings m_settings;
	QTemporaryDir m_folder;
	QString m_log;
};

void tst_IvncKeyboardHelperOnWindows::initTestCase()
{
	OSVERSIONINFOA version = {};
	version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	QVERIFY(GetVersionExA(&version));
#pragma GCC diagnostic pop
	// without a compatibility manifest Windows 8.1 reports 6.2
	QVERIFY2(version.dwMajorVersion == 6 && version.dwMinorVersion >= 2,
		qPrintable(QStringLiteral("Wine reports %1.%2, not 8.1").arg(version.dwMajorVersion).arg(version.dwMinorVersion)));
	QVERIFY(m_folder.isValid());
	m_settings.EnableWin8Helper = 1;
	setServerSettings(&m_settings);
	const QByteArray fakeModule = QDir::toNativeSeparators(m_folder.filePath("host.exe")).toLocal8Bit();
	setProgramDirectory(fakeModule.constData());
	m_log = QDir::toNativeSeparators(m_folder.filePath("helper.log"));
	qputenv("IVNC_HELPER_LOG", m_log.toLocal8Bit());
}

void tst_IvncKeyboardHelperOnWindows::init()
{
	QFile::remove(m_log);
}

void tst_IvncKeyboardHelperOnWindows::cleanup()
{
	StopKeyboardHelper();
	for (const int virtualKey : {VK_LCONTROL, VK_LMENU, int(TestKey)}) {
		if (keyDown(virtualKey)) {
			inject(uint8_t(virtualKey), KEYEVENTF_KEYUP);
		}
	}
	// every helper that was started has been told to stop
	QVERIFY(waitForLines("stop", logLines().filter("launched").size()));
	// and has ended: a helper logs its stop before it exits, and while it runs its program file can be
	// neither removed nor replaced by the next test's
	int running = runningHelpers();
	for (int waited = 0; running != 0 && waited < LogBoundMs; waited += LogPollMs) {
		Sleep(LogPollMs);
		running = runningHelpers();
	}
	QVERIFY2(running == 0, qPrintable(QStringLiteral("%1 helpers still run").arg(running)));
}

void tst_IvncKeyboardHelperOnWindows::cleanupTestCase()
{
	setServerSettings(nullptr);
}

QStringList tst_IvncKeyboardHelperOnWindows::logLines() const
{
	QFile file(m_log);
	if (!file.open(QIODevice::ReadOnly)) {
		return {};
	}
	return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

bool tst_IvncKeyboardHelperOnWindows::waitForLines(const QString& text, int count) const
{
	for (int waited = 0; waited < LogBoundMs; waited += LogPollMs) {
		if (logLines().filter(text).size() >= count) {
			return true;
		}
		Sleep(LogPollMs);
	}
	return false;
}

void tst_IvncKeyboardHelperOnWindows::useHelper(const QString& mode, bool present)
{
	qputenv("IVNC_HELPER_MODE", mode.toLocal8Bit());
	const QString helper = m_folder.filePath("uvnckeyboardhelper.exe");
	QVERIFY2(!QFile::exists(helper) || QFile::remove(helper), qPrintable(QStringLiteral("%1 is held").arg(helper)));
	if (present) {
		QVERIFY(QFile::copy(QStringLiteral(IVNC_KEYBOARD_HELPER), helper));
	}
}

void tst_IvncKeyboardHelperOnWindows::handshakeAndKeyMessages()
{
	useHelper("answer", true);
	StartKeyboardHelper();
	QVERIFY(keyboardHelperConnected());
	QCOMPARE(logLines().filter("handshake 0C").size(), 1);

	// without a left modifier the key is the caller's
	QVERIFY(!keyboardHelperTakesKey(TestKey, 0x64, 0));
	inject(VK_LCONTROL, 0);
	QVERIFY(keyboardHelperTakesKey(TestKey, 0x64, 0));
	QVERIFY(keyboardHelperTakesKey(TestKey, 0x64, KEYEVENTF_KEYUP));
	inject(VK_LCONTROL, KEYEVENTF_KEYUP);
	QVERIFY(waitForLines("key ", 2));
	const auto keys = logLines().filter("key ");
	QCOMPARE(keys, QStringList({"key 7C 64 0", "key 7C 64 2"}));

	// a check of a helper that answers restarts nothing
	CheckKeyboardHelper();
	QCOMPARE(keyboardHelperRestartCount(), 0);
	QCOMPARE(logLines().filter("launched").size(), 1);

	StopKeyboardHelper();
	QVERIFY(!keyboardHelperConnected());
	QVERIFY(waitForLines("stop", 1));
}

void tst_IvncKeyboardHelperOnWindows::helperThatStopsTakingKeys()
{
	useHelper("mute-keys", true);
	StartKeyboardHelper();
	QVERIFY(keyboardHelperConnected());
	inject(VK_LMENU, 0);
	for (int attempt = 1; attempt <= TimeoutsBeforeNotReady; ++attempt) {
		// a key the helper did not take is the caller's to inject: a lost release would keep a key held
		QVERIFY(!keyboardHelperTakesKey(TestKey, 0x64, attempt % 2 ? 0 : KEYEVENTF_KEYUP));
		QCOMPARE(keyboardHelperConnected(), attempt < TimeoutsBeforeNotReady);
	}
	// not ready: the key goes back to the caller at once
	QVERIFY(!keyboardHelperTakesKey(TestKey, 0x64, 0));
	inject(VK_LMENU, KEYEVENTF_KEYUP);
	QCOMPARE(logLines().filter("key ").size(), 0);
}

void tst_IvncKeyboardHelperOnWindows::helperThatRefusesTheHandshake()
{
	useHelper("refuse", true);
	StartKeyboardHelper();
	QVERIFY(!keyboardHelperConnected());
	QCOMPARE(logLines().filter("handshake 0C").size(), 6);
	inject(VK_LCONTROL, 0);
	QVERIFY(!keyboardHelperTakesKey(TestKey, 0x64, 0));
	inject(VK_LCONTROL, KEYEVENTF_KEYUP);

	for (int check = 1; check <= RestartLimit + 3; ++check) {
		CheckKeyboardHelper();
	}
	// the first start and three restarts; then the bridge gives up until the next start
	QCOMPARE(logLines().filter("launched").size(), 1 + RestartLimit);
	QVERIFY(!keyboardHelperConnected());
}

void tst_IvncKeyboardHelperOnWindows::missingHelper()
{
	useHelper("answer", false);
	StartKeyboardHelper();
	QVERIFY(!keyboardHelperConnected());
	inject(VK_LCONTROL, 0);
	QVERIFY(!keyboardHelperTakesKey(TestKey, 0x64, 0));
	inject(VK_LCONTROL, KEYEVENTF_KEYUP);
	QCOMPARE(logLines().size(), 0);
}

QTEST_GUILESS_MAIN(tst_IvncKeyboardHelperOnWindows)
#include "tst_IvncKeyboardHelperOnWindows.moc"
