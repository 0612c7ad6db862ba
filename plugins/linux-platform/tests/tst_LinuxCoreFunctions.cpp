// Process titles, the system log's level filter and bringing windows to the front.
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <QWidget>

#include "LinuxCoreFunctions.h"

namespace {

constexpr int ProcessTimeout = 10000;

// beyond any pid the kernel hands out (pid_max is at most 2^22)
constexpr PlatformCoreFunctions::ProcessId UnusedProcessId = 0x7fffffff;

}


class tst_LinuxCoreFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void processTitle_data()
	{
		QTest::addColumn<PlatformCoreFunctions::ProcessId>("processId");
		QTest::addColumn<QString>("title");

		QTest::newRow("none") << PlatformCoreFunctions::InvalidProcessId << QString();
		QTest::newRow("zero") << PlatformCoreFunctions::ProcessId(0) << QString();
		QTest::newRow("unknown process") << UnusedProcessId << QString();
		// the kernel keeps 15 characters of the program name
		QTest::newRow("own process") << PlatformCoreFunctions::ProcessId(::getpid())
									 << QStringLiteral("tst_LinuxCoreFunctions").left(15);
	}

	void processTitle()
	{
		QFETCH(PlatformCoreFunctions::ProcessId, processId);
		QFETCH(QString, title);

		QCOMPARE(m_functions.processTitle(processId), title);
	}

	void processTitleOfChild()
	{
		QProcess child;
		child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
		QVERIFY(child.waitForStarted(ProcessTimeout));

		QCOMPARE(m_functions.processTitle(child.processId()), QStringLiteral("sleep"));

		child.kill();
		QVERIFY(child.waitForFinished(ProcessTimeout));
		QCOMPARE(m_functions.processTitle(child.processId()), QString());
	}

	// Whether syslog got a line cannot be seen from here; what matters is that no level and no
	// message text, format directives included, upsets it, before and after opening the log.
	void systemLog()
	{
		const QList<Logger::LogLevel> levels{Logger::LogLevel::Nothing, Logger::LogLevel::Critical,
											 Logger::LogLevel::Error, Logger::LogLevel::Warning,
											 Logger::LogLevel::Info, Logger::LogLevel::Debug};
		const auto message = QStringLiteral("system log test %s%s%s%n %d ünïcode");

		for (const auto level : levels)
		{
			m_functions.writeSystemLog(message, level);
		}

		m_functions.openSystemLog(QStringLiteral("tst_LinuxCoreFunctions"));
		for (const auto level : levels)
		{
			m_functions.writeSystemLog(message, level);
		}
	}

	void bringWindowToFront_data()
	{
		QTest::addColumn<bool>("stayOnTop");

		QTest::newRow("on top of the others") << false;
		QTest::newRow("staying on top") << true;
	}

	void bringWindowToFront()
	{
		QFETCH(bool, stayOnTop);

		QWidget window;
		auto child = new QWidget(&window);
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));

		m_functions.bringWindowToFront(child, stayOnTop);

		// a window whose flags change is hidden by Qt; it has to come back
		QVERIFY(window.isVisible());
		QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), stayOnTop);
		QCOMPARE(child->windowFlags().testFlag(Qt::WindowStaysOnTopHint), false);
	}

	void bringNoWindowToFront()
	{
		QTest::ignoreMessage(QtWarningMsg, "no widget to bring to front");
		m_functions.bringWindowToFront(nullptr, true);
	}

	void displayDeviceName()
	{
		const auto screen = QGuiApplication::primaryScreen();
		QVERIFY(screen != nullptr);
		QCOMPARE(m_functions.displayDeviceName(*screen), screen->name());
	}

private:
	LinuxCoreFunctions m_functions;

};


QTEST_MAIN(tst_LinuxCoreFunctions)
#include "tst_LinuxCoreFunctions.moc"
