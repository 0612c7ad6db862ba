// talvo-configurator as a program on an X display of the test's own: the elevation attempt, the check
// of the configuration store, the window opening, and the end without any user groups backend. Runs as
// root and as a user the test creates; every box is answered with the keyboard.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <unistd.h>

#include "SharedTemporaryDir.h"
#include "TalvoCore.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

constexpr int WindowTimeout = 60000;
constexpr int ExitTimeout = 60000;
// the shell's -1
constexpr int NotWritableExitCode = 255;

const auto MainWindowTitle = QStringLiteral("Lumeno Settings 1.0.0");

// the shots end here should Down never stop changing the picture
constexpr int MaximumPageCount = 40;
// how long a shot waits for the next row before it takes the current one for the last
constexpr int LastRowTimeout = 10000;

enum class Runner {
	Root,
	User
};

}

Q_DECLARE_METATYPE(Runner)


class tst_ConfiguratorProgram : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		QVERIFY(m_directory.isValid());

		// the copies of the build's libraries for a user who cannot enter the build; the core is loaded by now
		QVERIFY(TalvoCore::versionString().isEmpty() == false);
		QVERIFY(m_directory.copyLoadedBuildLibraries());

		const auto build = qEnvironmentVariable("TALVO_BUILD_DIR");
		m_program = m_directory.copy(build + QStringLiteral("/tests/bin/talvo-configurator"));
		QVERIFY(m_program.isEmpty() == false);
	}

	void start_data()
	{
		QTest::addColumn<Runner>("runner");
		QTest::addColumn<QStringList>("plugins");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QString>("noElevation");
		QTest::addColumn<bool>("debugLogLevel");
		QTest::addColumn<QStringList>("boxes");
		QTest::addColumn<bool>("windowOpens");
		QTest::addColumn<int>("exitCode");

		const QStringList plugins{QStringLiteral("linux-platform"), QStringLiteral("osusergroups"),
								  QStringLiteral("offscreen-vnc-server")};
		// everything that is delivered, so that the window shows the pages of every plugin
		QStringList deliveredPlugins;
		const auto deliveredPluginFiles = QDir(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/bin/plugins"))
											  .entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
		for (const auto& file : deliveredPluginFiles)
		{
			deliveredPlugins.append(QFileInfo(file).completeBaseName());
		}
		const QStringList none;
		const auto privileges = QStringLiteral("Insufficient privileges");
		const auto notWritable = QStringLiteral("Configuration not writable");

		QTest::newRow("root") << Runner::Root << deliveredPlugins << none << QString() << false << none << true << 0;
		QTest::newRow("user") << Runner::User << plugins << none << QString() << false
							  << QStringList{privileges, notWritable} << false << NotWritableExitCode;
		QTest::newRow("user, elevated copy") << Runner::User << plugins << QStringList{QStringLiteral("-elevated")} << QString()
											 << false << QStringList{notWritable} << false << NotWritableExitCode;
		QTest::newRow("user, elevation off") << Runner::User << plugins << none << QStringLiteral("1") << false
											 << QStringList{notWritable} << false << NotWritableExitCode;
		QTest::newRow("user, elevation value not a number") << Runner::User << plugins << none << QStringLiteral("yes") << false
															<< QStringList{privileges, notWritable} << false << NotWritableExitCode;
		QTest::newRow("user, debug log level") << Runner::User << plugins << none << QString() << true
											   << QStringList{privileges} << true << 0;
		QTest::newRow("root, no user groups backend") << Runner::Root << QStringList{QStringLiteral("linux-platform")} << none
													  << QString() << false << QStringList{QStringLiteral("Missing user groups backend")}
													  << false << -1;
	}

	void start()
	{
		QFETCH(Runner, runner);
		QFETCH(QStringList, plugins);
		QFETCH(QStringList, arguments);
		QFETCH(QString, noElevation);
		QFETCH(bool, debugLogLevel);
		QFETCH(QStringList, boxes);
		QFETCH(bool, windowOpens);
		QFETCH(int, exitCode);

		std::unique_ptr<TestUser> user;
		if (runner == Runner::User)
		{
			if (::geteuid() != 0)
			{
				QSKIP("needs root to create the test user");
			}
			user = std::make_unique<TestUser>();
			QVERIFY(user->isValid());
		}

		// a program folder of this row's own, with the plugins it names
		SharedTemporaryDir run;
		QVERIFY(run.isValid());
		const auto program = run.copy(m_program);
		QVERIFY(QDir(run.path()).mkdir(QStringLiteral("plugins")));
		for (const auto& plugin : plugins)
		{
			const auto copy = run.copy(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/plugins/") + plugin +
									   QStringLiteral(".so"));
			QVERIFY(copy.isEmpty() == false);
			QVERIFY(QFile::rename(copy, run.filePath(QStringLiteral("plugins/") + plugin + QStringLiteral(".so"))));
		}

		// the system configuration: root may write it, the user may only read it
		QVERIFY(QDir(run.path()).mkpath(QStringLiteral("etc/Quessa Ixo")));
		const auto uid = user ? user->userId() : ::geteuid();
		const auto gid = user ? user->groupId() : ::getegid();
		const auto home = run.makeDirectoryFor(QStringLiteral("home"), uid, gid);
		const auto runtime = run.makeDirectoryFor(QStringLiteral("runtime"), uid, gid);
		QVERIFY(home.isEmpty() == false && runtime.isEmpty() == false);
		{
			QSettings settings(run.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
			settings.setValue(QStringLiteral("Logging/LogFileDirectory"), home);
			if (debugLogLevel)
			{
				settings.setValue(QStringLiteral("Logging/LogLevel"), 5);
			}
		}
		QFile::setPermissions(run.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")),
							  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

		auto environment = QProcessEnvironment::systemEnvironment();
		for (const auto* name : {"TALVO_LOG_LEVEL", "TALVO_CONFIGURATOR_NO_ELEVATION", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
								 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
		{
			environment.remove(QLatin1String(name));
		}
		environment.insert(QStringLiteral("DISPLAY"), m_display->name());
		environment.insert(QStringLiteral("LD_LIBRARY_PATH"), m_directory.path());
		environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), run.filePath(QStringLiteral("etc")));
		environment.insert(QStringLiteral("HOME"), home);
		environment.insert(QStringLiteral("TMPDIR"), home);
		environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
		if (noElevation.isNull() == false)
		{
			environment.insert(QStringLiteral("TALVO_CONFIGURATOR_NO_ELEVATION"), noElevation);
		}

		QProcess process;
		process.setProcessEnvironment(environment);
		process.setWorkingDirectory(home);
		if (user)
		{
			process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid"), QString::number(uid),
																 QStringLiteral("--regid"), QString::number(gid),
																 QStringLiteral("--clear-groups"), QStringLiteral("--"), program} + arguments);
		}
		else
		{
			process.start(program, arguments);
		}
		QVERIFY(process.waitForStarted());

		const auto output = [&process]() {
			return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
		};

		for (const auto& title : std::as_const(boxes))
		{
			const auto window = m_display->waitForWindow(title, WindowTimeout);
			QVERIFY2(window != 0, qPrintable(title + QStringLiteral(" did not show: ") + output()));
			// no other box came first, nor is one open beside it
			for (const auto& other : std::as_const(boxes))
			{
				QVERIFY2(other == title || m_display->findWindow(other) == 0, qPrintable(other));
			}
			QVERIFY(m_display->findWindow(MainWindowTitle) == 0);
			m_display->typeKeys(window, {QStringLiteral("Return")});
			QVERIFY(m_display->waitForWindowGone(title, WindowTimeout));
		}

		if (windowOpens)
		{
			const auto window = m_display->waitForWindow(MainWindowTitle, WindowTimeout);
			QVERIFY2(window != 0, qPrintable(output()));
			if (runner == Runner::Root)
			{
				takeShots(window);
			}
			process.terminate();
			QVERIFY(process.waitForFinished(ExitTimeout));
			return;
		}

		// it may have ended while the test waited for its box to go
		QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(ExitTimeout));
		if (exitCode < 0)
		{
			// the fatal end
			QCOMPARE(process.exitStatus(), QProcess::CrashExit);
			QVERIFY2(output().contains(QStringLiteral("GeneralConfigurationPage: missing user groups backend")), qPrintable(output()));
		}
		else
		{
			QCOMPARE(process.exitStatus(), QProcess::NormalExit);
			QCOMPARE(process.exitCode(), exitCode);
		}
		QVERIFY(m_display->findWindow(MainWindowTitle) == 0);
	}

private:
	// With TALVO_CONFIGURATOR_SHOTS naming a folder, PNGs of the display as the window shows each of its
	// pages, its own and the plugins', in both view modes go there, to be looked at
	// (scripts/configurator-shots.sh).
	void takeShots(VirtualDisplay::WindowId window)
	{
		const auto folder = qEnvironmentVariable("TALVO_CONFIGURATOR_SHOTS");
		if (folder.isEmpty())
		{
			return;
		}
		QVERIFY(QDir().mkpath(folder));

		// The window repaints after a key at its own pace: shoot once the picture differs from the one
		// before the key and stays as it is. False when it did not change in time; a picture without a
		// name is only looked at.
		QByteArray picture;
		const auto shot = [this, &folder, &picture](const QString& name, int timeout) {
			const auto before = picture;
			QByteArray last;
			const QDeadlineTimer deadline(timeout);
			while (deadline.hasExpired() == false)
			{
				QProcess import;
				import.start(QStringLiteral("import"), {QStringLiteral("-display"), m_display->name(), QStringLiteral("-window"),
														QStringLiteral("root"), QStringLiteral("rgb:-")});
				if (import.waitForFinished(WindowTimeout) == false || import.exitCode() != 0)
				{
					qWarning() << "import failed:" << import.readAllStandardError();
					return false;
				}
				const auto current = import.readAllStandardOutput();
				if (current != before && current == last)
				{
					picture = current;
					if (name.isEmpty() == false)
					{
						QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), m_display->name(),
																	 QStringLiteral("-window"), QStringLiteral("root"),
																	 folder + QLatin1Char('/') + name + QStringLiteral(".png")});
					}
					return true;
				}
				last = current;
			}
			return false;
		};

		// Down moves through the rows that the view lists; on the last row it changes nothing.
		const auto shootEveryPage = [&](const QString& view) {
			QVERIFY2(shot(view + QStringLiteral("-01"), WindowTimeout), qPrintable(view));
			for (int row = 2; row <= MaximumPageCount; ++row)
			{
				m_display->typeKeys(window, {QStringLiteral("Down")});
				if (shot(view + QStringLiteral("-%1").arg(row, 2, 10, QLatin1Char('0')), LastRowTimeout) == false)
				{
					break;
				}
			}
			m_display->typeKeys(window, {QStringLiteral("Home")});
			QVERIFY2(shot({}, WindowTimeout), qPrintable(view + QStringLiteral(": the first page did not come back")));
		};

		shootEveryPage(QStringLiteral("standard"));
		m_display->typeKeys(window, {QStringLiteral("Alt_L+v"), QStringLiteral("a")});
		shootEveryPage(QStringLiteral("advanced"));
	}

	std::unique_ptr<VirtualDisplay> m_display;
	SharedTemporaryDir m_directory;
	QString m_program;

};


QTEST_GUILESS_MAIN(tst_ConfiguratorProgram)

#include "tst_ConfiguratorProgram.moc"
