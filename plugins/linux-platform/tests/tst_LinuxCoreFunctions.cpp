// Process titles, the system log's level filter, bringing windows to the front and starting programs as users.
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "LinuxCoreFunctions.h"
#include "SharedTemporaryDir.h"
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

// Makes this program write one level's line to the system log, before and after opening it.
constexpr auto SystemLogWriterVariable = "TALVO_TEST_SYSTEM_LOG_WRITER_LEVEL";
constexpr int NotLogged = -1;
constexpr int NamespaceFailed = 77;
const auto SystemLogText = QStringLiteral("system log test %s%s%s%n %d ünïcode");

int writeSystemLogLine(Logger::LogLevel level)
{
	LinuxCoreFunctions functions;
	functions.writeSystemLog(QStringLiteral("before opening: ") + SystemLogText, level);
	functions.openSystemLog(QStringLiteral("tst_LinuxCoreFunctions"));
	functions.writeSystemLog(SystemLogText, level);
	return 0;
}

// A datagram socket that stands in for the system log's.
class SystemLogSocket
{
public:
	explicit SystemLogSocket(const QString& path) :
		m_path(path),
		m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
	{
		sockaddr_un address{};
		address.sun_family = AF_UNIX;
		const auto name = QFile::encodeName(path);
		m_valid = m_socket >= 0 && size_t(name.size()) < sizeof(address.sun_path);
		if (m_valid)
		{
			std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
			m_valid = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
		}
	}

	~SystemLogSocket()
	{
		if (m_socket >= 0)
		{
			::close(m_socket);
		}
	}

	SystemLogSocket(const SystemLogSocket&) = delete;
	SystemLogSocket& operator=(const SystemLogSocket&) = delete;

	bool isValid() const
	{
		return m_valid;
	}

	const QString& path() const
	{
		return m_path;
	}

	// What the writers sent, who are done by now.
	QByteArrayList receiveAll()
	{
		QByteArrayList datagrams;
		char buffer[4096];
		ssize_t size = 0;
		while ((size = ::recv(m_socket, buffer, sizeof(buffer), MSG_DONTWAIT)) >= 0)
		{
			datagrams.append(QByteArray(buffer, int(size)));
		}
		return datagrams;
	}

private:
	const QString m_path;
	const int m_socket;
	bool m_valid{false};

};

// Counts the hide events of the widget it filters.
class HideCounter : public QObject
{
public:
	explicit HideCounter(int* hides) :
		m_hides(hides)
	{
	}

	bool eventFilter(QObject* watched, QEvent* event) override
	{
		if (event->type() == QEvent::Hide)
		{
			++*m_hides;
		}
		return QObject::eventFilter(watched, event);
	}

private:
	int* m_hides;
};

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

	// Errors and warnings reach the system log once it is open, with the text as it is, format
	// directives included; nothing else does.
	void systemLog_data()
	{
		QTest::addColumn<Logger::LogLevel>("level");
		QTest::addColumn<int>("priority");

		QTest::newRow("nothing") << Logger::LogLevel::Nothing << NotLogged;
		QTest::newRow("critical") << Logger::LogLevel::Critical << (LOG_USER | LOG_ERR);
		QTest::newRow("error") << Logger::LogLevel::Error << (LOG_USER | LOG_ERR);
		QTest::newRow("warning") << Logger::LogLevel::Warning << (LOG_USER | LOG_WARNING);
		QTest::newRow("info") << Logger::LogLevel::Info << NotLogged;
		QTest::newRow("debug") << Logger::LogLevel::Debug << NotLogged;
	}

	void systemLog()
	{
		QFETCH(Logger::LogLevel, level);
		QFETCH(int, priority);

		if (::geteuid() != 0)
		{
			QSKIP("catching the system log in a mount namespace of its own needs root");
		}

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		SystemLogSocket systemLog(directory.filePath(QStringLiteral("log")));
		QVERIFY(systemLog.isValid());

		// the writer sees the test's socket as /dev/log, and nothing else of the real /dev
		const auto script = QStringLiteral("mount -t tmpfs -o mode=0755 tmpfs /dev && touch /dev/log && "
										   "mount --bind \"$1\" /dev/log || exit %1; exec \"$2\"")
								.arg(NamespaceFailed);
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(SystemLogWriterVariable), QString::number(int(level)));
		QProcess writer;
		writer.setProcessEnvironment(environment);
		writer.setProcessChannelMode(QProcess::MergedChannels);
		writer.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
												 QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"),
												 QStringLiteral("-c"), script, QStringLiteral("sh"), systemLog.path(),
												 QCoreApplication::applicationFilePath()});
		QVERIFY(writer.waitForStarted(ProcessTimeout));
		// unshare and sh replace themselves by the writer
		const auto writerId = writer.processId();
		QVERIFY(writer.waitForFinished(ProcessTimeout));
		const auto output = writer.readAll();
		if (writer.exitCode() == NamespaceFailed || output.contains("unshare failed"))
		{
			QSKIP(qPrintable(QStringLiteral("no mount namespace to catch the system log in: ") + QString::fromLocal8Bit(output)));
		}
		QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0, output.constData());

		// "<priority>Mmm dd hh:mm:ss identity[pid]: text"
		QStringList received;
		for (const auto& datagram : systemLog.receiveAll())
		{
			const auto match = QRegularExpression(QStringLiteral("^<(\\d+)>\\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d ([^:]*): (.*)$"))
								   .match(QString::fromUtf8(datagram));
			received.append(match.hasMatch() ? match.captured(1) + QLatin1Char('|') + match.captured(2) +
												   QLatin1Char('|') + match.captured(3)
											 : QString::fromUtf8(datagram));
		}
		QStringList expected;
		if (priority != NotLogged)
		{
			expected.append(QStringLiteral("%1|tst_LinuxCoreFunctions[%2]|%3")
								.arg(priority).arg(writerId).arg(SystemLogText));
		}
		QCOMPARE(received, expected);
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
		const auto* handle = window.windowHandle();

		// the user's window stays where it is: a window hidden and shown again loses what is typed meanwhile
		int hides = 0;
		HideCounter counter(&hides);
		window.installEventFilter(&counter);
		m_functions.bringWindowToFront(child, stayOnTop);
		window.removeEventFilter(&counter);

		QVERIFY(window.isVisible());
		QCOMPARE(hides, 0);
		QCOMPARE(window.windowHandle(), handle);
		QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), stayOnTop);
		QCOMPARE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), stayOnTop);
		QCOMPARE(child->windowFlags().testFlag(Qt::WindowStaysOnTopHint), false);
	}

	// a window not shown yet takes the flag for the time it is shown
	void bringHiddenWindowToFront()
	{
		QWidget window;
		m_functions.bringWindowToFront(&window, true);
		QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
		window.show();
		QVERIFY(QTest::qWaitForWindowExposed(&window));
		QVERIFY(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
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

		// the program runs as the test user, who has to be able to write there
		SharedTemporaryDir directory;
		const auto userDirectory = directory.makeDirectoryFor(QStringLiteral("output"), m_testUser->userId(),
															  m_testUser->groupId());
		QVERIFY(userDirectory.isEmpty() == false);
		const auto output = userDirectory + QStringLiteral("/identity");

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

			// the build may sit where the test user cannot go: the user runs copies
			SharedTemporaryDir copies;
			const auto program = copies.copy(QCoreApplication::applicationFilePath());
			QVERIFY(program.isEmpty() == false);
			QVERIFY(copies.copyLoadedBuildLibraries());
			// and keeps its temporary and run-time files in there, which go with the test
			const auto temporaryDirectory = copies.makeDirectoryFor(QStringLiteral("tmp"), user.userId(), user.groupId());
			const auto runtimeDirectory = copies.makeDirectoryFor(QStringLiteral("run"), user.userId(), user.groupId());
			QVERIFY(temporaryDirectory.isEmpty() == false && runtimeDirectory.isEmpty() == false);
			auto environment = QProcessEnvironment::systemEnvironment();
			environment.insert(QStringLiteral("LD_LIBRARY_PATH"), copies.path());
			environment.insert(QStringLiteral("TMPDIR"), temporaryDirectory);
			environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);

			QProcess self;
			self.setProcessEnvironment(environment);
			self.setProcessChannelMode(QProcess::MergedChannels);
			self.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(user.userId()),
												   QStringLiteral("--regid=%1").arg(user.groupId()),
												   QStringLiteral("--init-groups"), QStringLiteral("--"),
												   program, QStringLiteral("runProgramAsUserWithoutRoot")});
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


int main(int argc, char* argv[])
{
	if (qEnvironmentVariableIsSet(SystemLogWriterVariable))
	{
		return writeSystemLogLine(Logger::LogLevel(qEnvironmentVariableIntValue(SystemLogWriterVariable)));
	}

	QApplication application(argc, argv);
	tst_LinuxCoreFunctions test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_LinuxCoreFunctions.moc"
