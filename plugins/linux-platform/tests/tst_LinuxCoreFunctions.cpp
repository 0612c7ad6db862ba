// Process titles, the system log's level filter, bringing windows to the front and starting programs as users.
#include <memory>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "LinuxCoreFunctions.h"
#include "TestUser.h"

namespace {

constexpr int ProcessTimeout = 10000;

// beyond any pid the kernel hands out (pid_max is at most 2^22)
constexpr PlatformCoreFunctions::ProcessId UnusedProcessId = 0x7fffffff;

// Writes who it runs as, where and with which environment, then its standard input, to the file
// named by its first argument, which appears only when complete.
const auto IdentityScript = QStringLiteral(
	"{ id -u; id -g; id -G; printf '%s|%s|%s|%s\\n' \"$HOME\" \"$USER\" \"$LOGNAME\" \"$SHELL\"; pwd; cat; } "
	"> \"$1.tmp\" && mv \"$1.tmp\" \"$1\"");

QStringList identityScriptArguments(const QString& outputFile)
{
	return {QStringLiteral("-c"), IdentityScript, QStringLiteral("sh"), outputFile};
}

QStringList readLines(const QString& fileName)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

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

	void runProgramAsUser_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("program");
		QTest::addColumn<bool>("started");

		if (::geteuid() != 0)
		{
			QSKIP("starting programs as another user needs root");
		}

		m_testUser = std::make_unique<TestUser>();
		QVERIFY2(m_testUser->isValid(), "could not create the test user");

		QTest::newRow("test user") << m_testUser->name() << QStringLiteral("/bin/sh") << true;
		QTest::newRow("program on the search path") << m_testUser->name() << QStringLiteral("sh") << true;
		QTest::newRow("missing program") << m_testUser->name() << QStringLiteral("/nonexistent/talvo-program") << false;
		QTest::newRow("not executable") << m_testUser->name() << QStringLiteral("/etc/passwd") << false;
		QTest::newRow("unknown user") << QStringLiteral("talvo-no-such-user") << QStringLiteral("/bin/sh") << false;
	}

	void runProgramAsUser()
	{
		QFETCH(QString, user);
		QFETCH(QString, program);
		QFETCH(bool, started);

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		// the program runs as the test user, who has to be able to write there
		QVERIFY(QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
															QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
															QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
		const auto output = directory.filePath(QStringLiteral("identity"));

		if (started == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^(cannot|could not) start")));
		}
		QCOMPARE(m_functions.runProgramAsUser(program, identityScriptArguments(output), user, {},
											  QByteArrayLiteral("token-line\n")),
				 started);
		if (started == false)
		{
			return;
		}

		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), ProcessTimeout);
		const auto lines = readLines(output);
		QCOMPARE(lines.value(0), QString::number(m_testUser->userId()));
		QCOMPARE(lines.value(1), QString::number(m_testUser->groupId()));
		// the user's own groups only: none of root's remain
		QCOMPARE(lines.value(2), QString::number(m_testUser->groupId()));
		QCOMPARE(lines.value(3), QStringLiteral("/home/%1|%1|%1|/bin/sh").arg(m_testUser->name()));
		// the home directory was never created
		QCOMPARE(lines.value(4), QStringLiteral("/"));
		QCOMPARE(lines.value(5), QStringLiteral("token-line"));
	}

	// Run as root, this starts itself as the test user; as that user it does the real checks.
	void runProgramAsUserWithoutRoot()
	{
		if (::geteuid() == 0)
		{
			TestUser user;
			QVERIFY2(user.isValid(), "could not create the test user");

			QProcess self;
			self.setProcessChannelMode(QProcess::MergedChannels);
			self.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(user.userId()),
												   QStringLiteral("--regid=%1").arg(user.groupId()),
												   QStringLiteral("--init-groups"), QStringLiteral("--"),
												   QCoreApplication::applicationFilePath(),
												   QStringLiteral("runProgramAsUserWithoutRoot")});
			QVERIFY(self.waitForFinished(ProcessTimeout));
			const auto report = self.readAll();
			QVERIFY2(self.exitStatus() == QProcess::NormalExit && self.exitCode() == 0, report.constData());
			QVERIFY2(report.contains("PASS   : tst_LinuxCoreFunctions::runProgramAsUserWithoutRoot()"), report.constData());
			return;
		}

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("only root may start programs as another user$")));
		QCOMPARE(m_functions.runProgramAsUser(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("true")},
											  QStringLiteral("root"), {}, {}),
				 false);

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto output = directory.filePath(QStringLiteral("identity"));
		const auto ownName = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
		QVERIFY(m_functions.runProgramAsUser(QStringLiteral("/bin/sh"), identityScriptArguments(output), ownName, {},
											 QByteArrayLiteral("own-line\n")));
		QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), ProcessTimeout);
		const auto lines = readLines(output);
		QCOMPARE(lines.value(0), QString::number(::getuid()));
		QCOMPARE(lines.value(5), QStringLiteral("own-line"));
	}

	void cleanupTestCase()
	{
		m_testUser.reset();
	}

private:
	LinuxCoreFunctions m_functions;
	std::unique_ptr<TestUser> m_testUser;

};


QTEST_MAIN(tst_LinuxCoreFunctions)
#include "tst_LinuxCoreFunctions.moc"
