// The Windows core functions against the system under Wine: the software SAS policy in the registry, the
// flags of restart and power-off (the system call replaced), the screen saver's timeouts, the shell's
// windows (stand-ins of their classes from a helper), desktop, display and process names, the z-order of
// a widget and the on-screen keyboards (stand-ins of their file names).
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "MessageRecorder.h"
#include "support/RealLocalMachine.h"
#include "SandboxedTestMain.h"
#include "WindowsCoreFunctions.h"

namespace {

constexpr int ProcessTimeout = 60000;
const QString Group = QStringLiteral("Windows");
const QString PolicyKey = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");

QString testProgram(const QString& name)
{
	return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// what reg.exe says of a value, with its exit code when it fails
QString regQuery(const QString& key, const QString& value)
{
	QProcess reg;
	reg.setProcessChannelMode(QProcess::MergedChannels);
	reg.start(QStringLiteral("reg"), {QStringLiteral("query"), key, QStringLiteral("/v"), value});
	if (reg.waitForFinished(ProcessTimeout) == false)
	{
		return QStringLiteral("reg did not finish");
	}
	const auto output = QString::fromLocal8Bit(reg.readAll());
	return reg.exitCode() == 0 ? output : QStringLiteral("exit code %1: %2").arg(reg.exitCode()).arg(output);
}

// the system call of a shutdown replaced: its flags, and whether the privilege it needs was enabled then
class RecordingCoreFunctions : public WindowsCoreFunctions
{
public:
	struct Call
	{
		DWORD flags;
		bool privilegeEnabled;
	};
	QList<Call> calls;

protected:
	void initiateShutdown(DWORD flags) override
	{
		calls.append({flags, shutdownPrivilegeEnabled()});
	}

public:
	static bool shutdownPrivilegeEnabled()
	{
		HANDLE token = nullptr;
		if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE)
		{
			return false;
		}
		PRIVILEGE_SET privileges{};
		privileges.PrivilegeCount = 1;
		LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privilege[0].Luid);
		BOOL enabled = FALSE;
		PrivilegeCheck(token, &privileges, &enabled);
		CloseHandle(token);
		return enabled != FALSE;
	}
};

// a helper program of the tests, ended when the object goes
class Helper
{
public:
	Helper(const QString& program, const QStringList& arguments)
	{
		m_process.start(program, arguments);
	}

	// the system removes the windows of an ended process some time later: the next helper's test must not
	// find them
	~Helper()
	{
		const auto processId = DWORD(m_process.processId());
		m_process.kill();
		m_process.waitForFinished(ProcessTimeout);
		QDeadlineTimer deadline(ProcessTimeout);
		while (hasWindows(processId) && deadline.hasExpired() == false)
		{
			QTest::qWait(10);
		}
	}

	Q_DISABLE_COPY_MOVE(Helper)

	bool waitForReady()
	{
		while (m_process.canReadLine() == false && m_process.waitForReadyRead(ProcessTimeout))
		{
		}
		return m_process.readLine().trimmed() == "ready";
	}

	QProcess& process()
	{
		return m_process;
	}

private:
	static bool hasWindows(DWORD processId)
	{
		struct Search
		{
			DWORD processId;
			bool found;
		} search{processId, false};
		EnumWindows([](HWND window, LPARAM parameter) -> BOOL {
			auto* search = reinterpret_cast<Search*>(parameter);
			DWORD owner = 0;
			GetWindowThreadProcessId(window, &owner);
			search->found = search->found || owner == search->processId;
			return search->found ? FALSE : TRUE;
		}, reinterpret_cast<LPARAM>(&search));
		return search.found;
	}

	QProcess m_process;
};

struct WindowState
{
	bool found;
	bool visible;
	bool enabled;
};

WindowState windowState(const wchar_t* className, const wchar_t* title, DWORD processId)
{
	const auto window = FindWindowW(className, title);
	DWORD owner = 0;
	GetWindowThreadProcessId(window, &owner);
	if (window == nullptr || owner != processId)
	{
		return {false, false, false};
	}
	return {true, IsWindowVisible(window) != FALSE, IsWindowEnabled(window) != FALSE};
}

}


class tst_WindowsCoreSystemFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanup()
	{
		for (const auto& key : {QStringLiteral("SoftwareSASEnabled"), QStringLiteral("HideTaskbarForScreenGuard"),
								QStringLiteral("HideStartMenuForScreenGuard"), QStringLiteral("HideDesktopForScreenGuard")})
		{
			TalvoCore::config().removeValue(key, Group);
		}
	}

	void applyConfigurationWritesThePolicy_data()
	{
		QTest::addColumn<QVariant>("setting");
		QTest::addColumn<QString>("stored");

		QTest::newRow("on") << QVariant(true) << "0x1";
		QTest::newRow("off") << QVariant(false) << "0x0";
		QTest::newRow("default (on)") << QVariant() << "0x1";
	}

	void applyConfigurationWritesThePolicy()
	{
		QFETCH(QVariant, setting);
		QFETCH(QString, stored);

		if (setting.isValid())
		{
			TalvoCore::config().setValue(QStringLiteral("SoftwareSASEnabled"), setting, Group);
		}
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		{
			const RealLocalMachine realLocalMachine;
			QVERIFY2(WindowsCoreFunctions().applyConfiguration(), qPrintable(recorder.all()));
		}
		QCOMPARE(recorder.all(), QString());

		const auto query = regQuery(PolicyKey, QStringLiteral("SoftwareSASGeneration"));
		QVERIFY2(query.contains(QRegularExpression(QStringLiteral("SoftwareSASGeneration\\s+REG_DWORD\\s+%1\\b").arg(stored))),
				 qPrintable(query));
	}

	// a key that cannot hold the policy: under a volatile parent only volatile keys can be made, so the
	// policy key cannot be created in the test's own machine key
	void applyConfigurationReportsAFailedWrite()
	{
		HKEY currentVersion = nullptr;
		QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr,
								 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &currentVersion, nullptr),
				 LSTATUS(ERROR_SUCCESS));
		RegDeleteTreeW(currentVersion, L"Policies");
		HKEY policies = nullptr;
		QCOMPARE(RegCreateKeyExW(currentVersion, L"Policies", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
								 &policies, nullptr),
				 LSTATUS(ERROR_SUCCESS));
		RegCloseKey(policies);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto applied = WindowsCoreFunctions().applyConfiguration();
		RegDeleteTreeW(currentVersion, L"Policies");
		RegCloseKey(currentVersion);

		QCOMPARE(applied, false);
		QVERIFY2(recorder.texts(QtCriticalMsg).join(QLatin1Char('\n'))
					 .contains(QStringLiteral("Could not change the setting for SAS generation by software.")),
				 qPrintable(recorder.all()));
	}

	void shutdownFlags_data()
	{
		QTest::addColumn<int>("operation");
		QTest::addColumn<DWORD>("flags");

		QTest::newRow("restart") << 0 << DWORD(7);
		QTest::newRow("power-off") << 1 << DWORD(11);
		QTest::newRow("power-off with updates") << 2 << DWORD(75);
	}

	void shutdownFlags()
	{
		QFETCH(int, operation);
		QFETCH(DWORD, flags);

		WindowsCoreFunctions::enablePrivilege(SE_SHUTDOWN_NAME, false);
		QCOMPARE(RecordingCoreFunctions::shutdownPrivilegeEnabled(), false);

		RecordingCoreFunctions functions;
		switch (operation)
		{
		case 0: functions.restartComputer(); break;
		case 1: functions.shutDownComputer(false); break;
		default: functions.shutDownComputer(true); break;
		}

		QCOMPARE(functions.calls.size(), 1);
		QCOMPARE(functions.calls[0].flags, flags);
		QVERIFY(functions.calls[0].privilegeEnabled);
	}

	void screenSaverTimeout_data()
	{
		QTest::addColumn<int>("suspends");

		QTest::newRow("one suspend") << 1;
		// the second suspend must not save the zeros of the first
		QTest::newRow("two suspends") << 2;
	}

	void screenSaverTimeout()
	{
		QFETCH(int, suspends);

		constexpr UINT UserTimeout = 300;
		QVERIFY(SystemParametersInfoW(SPI_SETSCREENSAVETIMEOUT, UserTimeout, nullptr, 0));
		QCOMPARE(currentScreenSaverTimeout(), int(UserTimeout));

		WindowsCoreFunctions functions;
		for (int i = 0; i < suspends; ++i)
		{
			functions.suspendScreenSaver();
			QCOMPARE(currentScreenSaverTimeout(), 0);
		}
		functions.resumeScreenSaver();
		QCOMPARE(currentScreenSaverTimeout(), int(UserTimeout));

		// nothing was saved since: a further resume keeps the user's timeout
		functions.resumeScreenSaver();
		QCOMPARE(currentScreenSaverTimeout(), int(UserTimeout));
	}

	void shellWindows_data()
	{
		QTest::addColumn<QStringList>("helperArguments");
		QTest::addColumn<bool>("hideTaskbar");
		QTest::addColumn<bool>("hideStartMenu");
		QTest::addColumn<bool>("hideDesktop");

		const QStringList modern{QStringLiteral("--start-button"), QStringLiteral("Start"), QStringLiteral("--start-menu"), QStringLiteral("core")};
		const QStringList classic{QStringLiteral("--start-button"), QStringLiteral("Button"), QStringLiteral("--start-menu"), QStringLiteral("classic")};
		QTest::newRow("all, current shell") << modern << true << true << true;
		QTest::newRow("all, classic shell") << classic << true << true << true;
		QTest::newRow("task bar only") << modern << true << false << false;
		QTest::newRow("start menu only, classic") << classic << false << true << false;
		QTest::newRow("desktop only") << classic << false << false << true;
		QTest::newRow("none") << modern << false << false << false;
	}

	void shellWindows()
	{
		QFETCH(QStringList, helperArguments);
		QFETCH(bool, hideTaskbar);
		QFETCH(bool, hideStartMenu);
		QFETCH(bool, hideDesktop);

		const bool classic = helperArguments.contains(QStringLiteral("classic"));
		Helper helper(testProgram(QStringLiteral("win32-platform-shell-windows.exe")), helperArguments);
		QVERIFY(helper.waitForReady());
		const auto pid = DWORD(helper.process().processId());

		const auto states = [&]() {
			return QList<WindowState>{
				windowState(L"Shell_TrayWnd", nullptr, pid),
				windowState(classic ? L"Button" : L"Start", L"Start", pid),
				classic ? windowState(L"DV2ControlHost", nullptr, pid) : windowState(L"Windows.UI.Core.CoreWindow", L"Start", pid),
				windowState(L"Progman", nullptr, pid)};
		};
		for (const auto& state : states())
		{
			QVERIFY2(state.found && state.visible && state.enabled,
					 qPrintable(QStringLiteral("stand-in window missing or not shown: %1 %2 %3").arg(state.found).arg(state.visible).arg(state.enabled)));
		}

		// read at each call: a function object made before the settings changed
		WindowsCoreFunctions functions;
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("HideTaskbarForScreenGuard"), hideTaskbar, Group);
		config.setValue(QStringLiteral("HideStartMenuForScreenGuard"), hideStartMenu, Group);
		config.setValue(QStringLiteral("HideDesktopForScreenGuard"), hideDesktop, Group);

		functions.setShellVisible(false);
		auto hidden = states();
		QCOMPARE(hidden[0].visible, !hideTaskbar);
		QCOMPARE(hidden[0].enabled, !hideTaskbar);
		QCOMPARE(hidden[1].visible, !hideTaskbar);
		QCOMPARE(hidden[1].enabled, !hideTaskbar);
		QCOMPARE(hidden[2].visible, !hideStartMenu);
		// the current start menu is only hidden, the classic one also disabled
		QCOMPARE(hidden[2].enabled, classic ? !hideStartMenu : true);
		QCOMPARE(hidden[3].visible, !hideDesktop);
		QVERIFY(hidden[3].enabled);

		functions.setShellVisible(true);
		const auto shown = states();
		for (int i = 0; i < shown.size(); ++i)
		{
			QVERIFY2(shown[i].enabled, qPrintable(QString::number(i)));
			// the classic start menu, normally closed, is only enabled again: it opens on its own use
			QCOMPARE(shown[i].visible, i != 2 || classic == false || hideStartMenu == false);
		}
	}

	void inputDesktopName()
	{
		QCOMPARE(WindowsCoreFunctions().inputDesktopName(), QStringLiteral("winsta0\\Default"));
	}

	void hasAdminRights()
	{
		// Wine's user is a member of the Administrators group
		QVERIFY(WindowsCoreFunctions().hasAdminRights());
	}

	void urlOpenerProgram()
	{
		QCOMPARE(WindowsCoreFunctions().urlOpenerProgram(), QStringLiteral("explorer"));
	}

	void displayDeviceName()
	{
		auto* screen = QGuiApplication::primaryScreen();
		QVERIFY(screen != nullptr);
		QCOMPARE(WindowsCoreFunctions().displayDeviceName(*screen), QStringLiteral("Display1 [Internal display]"));
	}

	void displayName_data()
	{
		QTest::addColumn<QString>("friendlyName");
		QTest::addColumn<quint32>("technology");
		QTest::addColumn<quint32>("instance");
		QTest::addColumn<QString>("name");

		QTest::newRow("S-Video") << QString() << 1u << 1u << "S-Video-1";
		QTest::newRow("DVI") << QString() << 4u << 2u << "DVI-2";
		QTest::newRow("HDMI without a monitor name") << QString() << 5u << 1u << "HDMI-1";
		QTest::newRow("LVDS") << QString() << 6u << 0u << "LVDS-0";
		QTest::newRow("DisplayPort") << QString() << 10u << 3u << "DP-3";
		QTest::newRow("embedded DisplayPort") << QString() << 11u << 1u << "eDP-1";
		QTest::newRow("Miracast") << QString() << 15u << 1u << "Miracast-1";
		QTest::newRow("monitor name and connector") << "Panel" << 5u << 1u << "Panel [HDMI-1]";
		QTest::newRow("internal, first") << "Panel" << 0x80000000u << 0u << "Panel [Internal display]";
		QTest::newRow("internal, instance 1") << "Panel" << 0x80000000u << 1u << "Panel [Internal display]";
		QTest::newRow("internal, instance 2") << "Panel" << 0x80000000u << 2u << "Panel [Internal display 2]";
		QTest::newRow("unknown connector") << "Panel" << 99u << 1u << "Panel";
		QTest::newRow("nothing known") << QString() << 99u << 1u << QString();
	}

	void displayName()
	{
		QFETCH(QString, friendlyName);
		QFETCH(quint32, technology);
		QFETCH(quint32, instance);
		QFETCH(QString, name);

		QCOMPARE(WindowsCoreFunctions::displayName(friendlyName, technology, instance), name);
	}

	void processTitle()
	{
		WindowsCoreFunctions functions;

		Helper titled(testProgram(QStringLiteral("win32-platform-shell-windows.exe")),
					  {QStringLiteral("--title"), QStringLiteral("A titled window")});
		QVERIFY(titled.waitForReady());
		QCOMPARE(functions.processTitle(titled.process().processId()), QStringLiteral("A titled window"));

		// no window: the file name of the process
		Helper windowless(testProgram(QStringLiteral("win32-platform-stdin-echo.exe")), {});
		QVERIFY(windowless.process().waitForStarted(ProcessTimeout));
		QCOMPARE(functions.processTitle(windowless.process().processId()), QStringLiteral("win32-platform-stdin-echo.exe"));

		QCOMPARE(functions.processTitle(PlatformCoreFunctions::InvalidProcessId), QString());
		// process ids are multiples of four: this one is never handed out
		QCOMPARE(functions.processTitle(0xFFFFFFF1), QString());
	}

	void terminateOnScreenKeyboards()
	{
		Helper osk(testProgram(QStringLiteral("keyboards/osk.exe")), {});
		Helper tabtip(testProgram(QStringLiteral("keyboards/tabtip.exe")), {});
		QVERIFY(osk.process().waitForStarted(ProcessTimeout));
		QVERIFY(tabtip.process().waitForStarted(ProcessTimeout));

		WindowsCoreFunctions::terminateOnScreenKeyboards();
		QVERIFY(osk.process().waitForFinished(ProcessTimeout));
		QVERIFY(tabtip.process().waitForFinished(ProcessTimeout));
		QCOMPARE(osk.process().exitCode(), 0);
		QCOMPARE(tabtip.process().exitCode(), 0);

		// with none running there is nothing to end and nothing to say
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		WindowsCoreFunctions::terminateOnScreenKeyboards();
		QCOMPARE(recorder.all(), QString());
	}

	void bringWindowToFront()
	{
		QWidget widget;
		widget.resize(200, 100);
		widget.show();
		QVERIFY(QTest::qWaitForWindowExposed(&widget));
		const auto window = reinterpret_cast<HWND>(widget.winId());
		QCOMPARE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

		WindowsCoreFunctions functions;
		functions.bringWindowToFront(&widget, true);
		QVERIFY((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);

		// nothing to bring
		functions.bringWindowToFront(nullptr, true);
	}

private:
	static int currentScreenSaverTimeout()
	{
		int timeout = -1;
		SystemParametersInfoW(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0);
		return timeout;
	}

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_WindowsCoreSystemFunctions, QApplication>(argc, argv);
}

#include "tst_WindowsCoreSystemFunctions.moc"
