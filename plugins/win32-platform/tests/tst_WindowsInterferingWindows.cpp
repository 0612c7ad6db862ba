// The interfering-window check as talvo-server runs it: the plugin in a core object (the server probe)
// and real windows of chosen layered styles in a program of their own. Colour-keyed windows are repaired,
// have their process ended or log the user off; windows with a uniform alpha only are left alone; the
// own process is never ended; other programs than the server never check.
#include <QTemporaryDir>

#include <functional>
#include <QTest>

#include <windows.h>

#include "ServerProbeRun.h"

namespace {

constexpr int HandlingTimeout = 60000;
constexpr LONG InterferingStyleMask = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
const QString LayeredWindows = QStringLiteral("win32-platform-layered-windows.exe");

QString handlingSetting(int mode)
{
	return QStringLiteral("set=Windows/InterferingWindowsHandling=%1").arg(mode);
}

// the handles of the layered program's windows, in the order of its arguments
QList<HWND> windowsOf(const ReportingProgram& program)
{
	QList<HWND> windows;
	for (const auto& line : program.report())
	{
		if (line.startsWith(QLatin1String("window ")))
		{
			windows.append(reinterpret_cast<HWND>(quintptr(line.section(QLatin1Char(' '), 2).toULongLong())));
		}
	}
	return windows;
}

bool waitUntil(const std::function<bool()>& condition, int timeout = HandlingTimeout)
{
	const QDeadlineTimer deadline(timeout);
	while (condition() == false)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QTest::qWait(ServerProbeRun::PollInterval);
	}
	return true;
}

}


class tst_WindowsInterferingWindows : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		QVERIFY(m_directory.isValid());
	}

	// a colour-keyed window is made opaque, loses the three style flags and is hidden; one with an alpha
	// value only keeps everything
	void fixWindowAttributes()
	{
		ReportingProgram layered(LayeredWindows, reportFile(),
								 {QStringLiteral("colourkey"), QStringLiteral("alpha")});
		QVERIFY2(layered.waitForReport(QStringLiteral("ready")), qPrintable(layered.report().join('\n')));
		const auto windows = windowsOf(layered);
		QCOMPARE(windows.size(), 2);

		ServerProbeRun probe(QStringLiteral("Server"), {handlingSetting(1)});
		QCOMPARE(probe.waitForLine(QStringLiteral("checking")), QStringLiteral("checking true"));

		QVERIFY2(waitUntil([&]() { return IsWindowVisible(windows[0]) == FALSE; }), qPrintable(probe.output()));
		QCOMPARE(GetWindowLongW(windows[0], GWL_EXSTYLE) & InterferingStyleMask, 0);
		// what the window was given before it stopped being layered
		QVERIFY2(layered.waitForReport(QStringLiteral("attributes 0")), qPrintable(layered.report().join('\n')));
		QCOMPARE(layered.report().filter(QStringLiteral("attributes")),
				 QStringList{QStringLiteral("attributes 0 0 255 %1").arg(LWA_COLORKEY | LWA_ALPHA)});

		// the pass that repaired the one saw the other and left it as it was
		QCOMPARE(IsWindowVisible(windows[1]), TRUE);
		QCOMPARE(GetWindowLongW(windows[1], GWL_EXSTYLE) & InterferingStyleMask, WS_EX_LAYERED | WS_EX_TOPMOST);
		COLORREF key = 1;
		BYTE alpha = 0;
		DWORD flags = 0;
		QVERIFY(GetLayeredWindowAttributes(windows[1], &key, &alpha, &flags));
		QCOMPARE(flags, DWORD(LWA_ALPHA));
		QCOMPARE(alpha, BYTE(200));
		QCOMPARE(layered.process().state(), QProcess::Running);
	}

	// the owner of a colour-keyed window is ended with exit code 0, or asked to quit when it cannot be
	// opened; the server's own colour-keyed window never ends the server
	void terminateProcess_data()
	{
		QTest::addColumn<QStringList>("options");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<bool>("quitReported");

		QTest::newRow("ended") << QStringList{} << 0 << false;
		QTest::newRow("cannot be opened: WM_QUIT") << QStringList{QStringLiteral("refuse-open-process")} << 3 << true;
	}

	void terminateProcess()
	{
		QFETCH(QStringList, options);
		QFETCH(int, exitCode);
		QFETCH(bool, quitReported);

		ServerProbeRun probe(QStringLiteral("Server"), QStringList{handlingSetting(2), QStringLiteral("own-window")} + options);
		const auto ownWindowLine = probe.waitForLine(QStringLiteral("own-window"));
		QVERIFY2(ownWindowLine.isEmpty() == false, qPrintable(probe.output()));
		const auto ownWindow = reinterpret_cast<HWND>(quintptr(ownWindowLine.section(QLatin1Char(' '), 1).toULongLong()));
		QCOMPARE(probe.waitForLine(QStringLiteral("checking")), QStringLiteral("checking true"));

		ReportingProgram layered(LayeredWindows, reportFile(), {QStringLiteral("colourkey")});
		QVERIFY(layered.process().waitForStarted(HandlingTimeout));
		QVERIFY2(layered.process().waitForFinished(HandlingTimeout), qPrintable(probe.output()));
		QCOMPARE(layered.process().exitStatus(), QProcess::NormalExit);
		QCOMPARE(layered.process().exitCode(), exitCode);
		QCOMPARE(layered.report().contains(QStringLiteral("quit")), quitReported);

		// the pass that handled the other window saw the own one too
		QCOMPARE(probe.process().state(), QProcess::Running);
		QCOMPARE(IsWindow(ownWindow), TRUE);
		QCOMPARE(IsWindowVisible(ownWindow), TRUE);
		QCOMPARE(GetWindowLongW(ownWindow, GWL_EXSTYLE) & InterferingStyleMask, InterferingStyleMask);
	}

	// every colour-keyed window found logs the user off: two windows, two log-offs in one pass
	void closeSession()
	{
		ReportingProgram layered(LayeredWindows, reportFile(),
								 {QStringLiteral("colourkey"), QStringLiteral("alpha"), QStringLiteral("colourkey")});
		QVERIFY2(layered.waitForReport(QStringLiteral("ready")), qPrintable(layered.report().join('\n')));

		ServerProbeRun probe(QStringLiteral("Server"), {handlingSetting(3)});
		QCOMPARE(probe.waitForLine(QStringLiteral("logoffs-in-pass"), HandlingTimeout + ServerProbeRun::StartTimeout),
				 QStringLiteral("logoffs-in-pass 2"));
		// logging off is the whole handling: the windows stay as they are
		const auto windows = windowsOf(layered);
		QCOMPARE(windows.size(), 3);
		QCOMPARE(IsWindowVisible(windows[0]), TRUE);
		QCOMPARE(layered.process().state(), QProcess::Running);
	}

	// the check runs in talvo-server only, and there only when a handling is configured
	void checkRuns_data()
	{
		QTest::addColumn<QString>("component");
		QTest::addColumn<int>("mode");
		QTest::addColumn<bool>("checking");

		QTest::newRow("server, None") << "Server" << 0 << false;
		QTest::newRow("server, Fix window attributes") << "Server" << 1 << true;
		QTest::newRow("server, Close session") << "Server" << 3 << true;
		QTest::newRow("worker, Fix window attributes") << "Worker" << 1 << false;
		QTest::newRow("service, Terminate related process") << "Service" << 2 << false;
	}

	void checkRuns()
	{
		QFETCH(QString, component);
		QFETCH(int, mode);
		QFETCH(bool, checking);

		ServerProbeRun probe(component, {handlingSetting(mode)});
		QCOMPARE(probe.waitForLine(QStringLiteral("checking")),
				 checking ? QStringLiteral("checking true") : QStringLiteral("checking false"));
	}

private:
	QString reportFile() const
	{
		return m_directory.filePath(QStringLiteral("report-%1.txt").arg(QString::fromLatin1(QTest::currentTestFunction())));
	}

	QTemporaryDir m_directory;

};


QTEST_GUILESS_MAIN(tst_WindowsInterferingWindows)
#include "tst_WindowsInterferingWindows.moc"
