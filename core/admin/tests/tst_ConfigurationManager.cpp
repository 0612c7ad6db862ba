// Saving and clearing the machine-wide settings in a sandbox, and applying the settings through the journaling
// platform plugin: the order of the steps, where a failure stops them, and the error text that stays.
#include <QApplication>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigurationManager.h"
#include "FakeSystemctl.h"
#include "FileSizeLimit.h"
#include "Filesystem.h"
#include "PlatformJournal.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

// set in the child that works on the parent's system settings as an ordinary user
const auto ChildStoreVariable = "TALVO_CONFIGURATION_MANAGER_TEST_STORE";
constexpr int ChildTimeout = 60000;

const auto NotWritableMessage = QStringLiteral("Configuration is not writable. Please check your permissions!");
const auto AutostartMessage = QStringLiteral("Could not modify the autostart property for the Lumeno Service.");
const auto ServerRuleMessage = QStringLiteral("Could not configure the firewall configuration for the Lumeno server.");
const auto WorkerRuleMessage = QStringLiteral("Could not configure the firewall configuration for the Lumeno worker.");
const auto PlatformMessage = QStringLiteral("Could not apply platform-specific configuration settings.");

QByteArray readFile(const QString& fileName)
{
	QFile file(fileName);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// This process as the unprivileged user "nobody" while it exists; root comes back afterwards, as the saved
// user id stays root's.
class WithoutRoot
{
public:
	WithoutRoot()
	{
		const auto* user = ::getpwnam("nobody");
		m_active = user && ::setgroups(0, nullptr) == 0 && ::setresgid(user->pw_gid, user->pw_gid, 0) == 0 &&
				   ::setresuid(user->pw_uid, user->pw_uid, 0) == 0;
	}

	~WithoutRoot()
	{
		if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)
		{
			qCritical("could not become root again");
		}
	}

	WithoutRoot(const WithoutRoot&) = delete;
	WithoutRoot& operator=(const WithoutRoot&) = delete;

	bool isActive() const
	{
		return m_active && ::geteuid() != 0 && ::getuid() != 0;
	}

private:
	bool m_active{false};

};

}


class tst_ConfigurationManager : public QObject
{
	Q_OBJECT
public:
	enum class Obstacle {
		None,
		CutShort,
		NotRoot
	};
	Q_ENUM(Obstacle)

	explicit tst_ConfigurationManager(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private:
	static bool isChild()
	{
		return qEnvironmentVariableIsSet(ChildStoreVariable);
	}

	// Runs the current row again in a child that reaches this sandbox's system settings as an ordinary user.
	void runWithoutRoot()
	{
		// the settings may be read on the way, but not written
		for (auto path = QFileInfo(m_environment->systemSettingsFile()).path(); path.startsWith(m_environment->path());
			 path = QFileInfo(path).path())
		{
			QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
		}
		QVERIFY(::chmod(QFile::encodeName(m_environment->systemSettingsFile()).constData(), 0644) == 0);

		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QLatin1String(ChildStoreVariable), m_environment->systemSettingsPath());
		QProcess child;
		child.setProcessEnvironment(environment);
		child.setProcessChannelMode(QProcess::MergedChannels);
		const auto testFunction = QStringLiteral("%1:%2").arg(QString::fromLatin1(QTest::currentTestFunction()),
															  QString::fromLatin1(QTest::currentDataTag()));
		child.start(QCoreApplication::applicationFilePath(), {testFunction});
		QVERIFY(child.waitForFinished(ChildTimeout));
		const auto report = child.readAll();
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, report.constData());
		QVERIFY2(report.contains("PASS   : tst_ConfigurationManager::" + QByteArray(QTest::currentTestFunction())),
				 report.constData());
	}

	void writeSystemSettings(const QVariantMap& values)
	{
		QFile::remove(m_environment->systemSettingsFile());
		QSettings settings(m_environment->systemSettingsFile(), QSettings::IniFormat);
		for (auto it = values.constBegin(); it != values.constEnd(); ++it)
		{
			settings.setValue(it.key(), it.value());
		}
		settings.sync();
		QCOMPARE(settings.status(), QSettings::NoError);
	}

	QStringList journal() const
	{
		return PlatformJournal::read(m_journalFile);
	}

	ConfigurationTestEnvironment* m_environment;
	QString m_journalFile;
	std::unique_ptr<FakeSystemctl> m_systemctl;

private Q_SLOTS:
	void init()
	{
		if (isChild())
		{
			// the child works on the parent's settings, not on those of its own sandbox
			QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
							   qEnvironmentVariable(ChildStoreVariable));
			return;
		}

		m_journalFile = m_environment->path() + QStringLiteral("/journal-") +
						QString::fromLatin1(QTest::currentTestFunction());
		QFile::remove(m_journalFile);
		qputenv(PlatformJournal::FileVariable, QFile::encodeName(m_journalFile));
		qunsetenv(PlatformJournal::FailingCallVariable);

		m_systemctl = std::make_unique<FakeSystemctl>();
		QVERIFY(m_systemctl->isValid());
	}

	void cleanup()
	{
		m_systemctl.reset();
		qunsetenv(PlatformJournal::FileVariable);
		qunsetenv(PlatformJournal::FailingCallVariable);
		auto& config = TalvoCore::config();
		config.removeValue(QStringLiteral("Marker"), QStringLiteral("Test"));
		config.removeValue(QStringLiteral("Big"), QStringLiteral("Test"));
		config.removeValue(QStringLiteral("Autostart"), QStringLiteral("Service"));
		config.removeValue(QStringLiteral("FirewallExceptionEnabled"), QStringLiteral("Network"));
	}

	void saveConfiguration_data()
	{
		QTest::addColumn<Obstacle>("obstacle");

		QTest::newRow("writable") << Obstacle::None;
		QTest::newRow("cut-short write") << Obstacle::CutShort;
		QTest::newRow("read-only store") << Obstacle::NotRoot;
	}

	void saveConfiguration()
	{
		QFETCH(Obstacle, obstacle);

		if (isChild())
		{
			ConfigurationManager manager;
			bool saved = true;
			{
				const WithoutRoot withoutRoot;
				QVERIFY(withoutRoot.isActive());
				saved = manager.saveConfiguration();
			}
			QCOMPARE(saved, false);
			QCOMPARE(manager.errorString(), NotWritableMessage);
			return;
		}

		// the whole tree replaces what was stored, and it is saved to the system settings whatever it came from
		writeSystemSettings({{QStringLiteral("Stale/Key"), 1}});
		const auto before = readFile(m_environment->systemSettingsFile());
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("Marker"), QStringLiteral("saved"), QStringLiteral("Test"));

		if (obstacle == Obstacle::NotRoot)
		{
			runWithoutRoot();
			QCOMPARE(readFile(m_environment->systemSettingsFile()), before);
			return;
		}

		ConfigurationManager manager;
		bool saved = false;
		if (obstacle == Obstacle::CutShort)
		{
			config.setValue(QStringLiteral("Big"), QString(int(FileSizeLimit::Limit) * 3, QLatin1Char('x')),
							QStringLiteral("Test"));
			const FileSizeLimit limit;
			QVERIFY(limit.isActive());
			saved = manager.saveConfiguration();
		}
		else
		{
			saved = manager.saveConfiguration();
		}

		const QSettings stored(m_environment->systemSettingsFile(), QSettings::IniFormat);
		if (obstacle == Obstacle::CutShort)
		{
			QCOMPARE(saved, false);
			QCOMPARE(manager.errorString(), NotWritableMessage);
			QCOMPARE(readFile(m_environment->systemSettingsFile()), before);
		}
		else
		{
			QCOMPARE(saved, true);
			QCOMPARE(manager.errorString(), QString());
			QCOMPARE(stored.value(QStringLiteral("Test/Marker")).toString(), QStringLiteral("saved"));
			QVERIFY(stored.contains(QStringLiteral("Stale/Key")) == false);
		}
	}

	void clearConfiguration_data()
	{
		QTest::addColumn<Obstacle>("obstacle");

		QTest::newRow("writable") << Obstacle::None;
		QTest::newRow("read-only store") << Obstacle::NotRoot;
	}

	void clearConfiguration()
	{
		QFETCH(Obstacle, obstacle);

		if (isChild())
		{
			ConfigurationManager manager;
			bool cleared = true;
			{
				const WithoutRoot withoutRoot;
				QVERIFY(withoutRoot.isActive());
				cleared = manager.clearConfiguration();
			}
			QCOMPARE(cleared, false);
			QCOMPARE(manager.errorString(), NotWritableMessage);
			return;
		}

		writeSystemSettings({{QStringLiteral("Stored/Key"), 1}});
		const auto before = readFile(m_environment->systemSettingsFile());
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("Marker"), QStringLiteral("in memory"), QStringLiteral("Test"));

		if (obstacle == Obstacle::NotRoot)
		{
			runWithoutRoot();
			QCOMPARE(readFile(m_environment->systemSettingsFile()), before);
			return;
		}

		ConfigurationManager manager;
		QCOMPARE(manager.clearConfiguration(), true);
		QCOMPARE(manager.errorString(), QString());
		const QSettings stored(m_environment->systemSettingsFile(), QSettings::IniFormat);
		QCOMPARE(stored.allKeys(), QStringList());
		QCOMPARE(config.value(QStringLiteral("Marker"), QStringLiteral("Test")).toString(), QStringLiteral("in memory"));
	}

	void applyConfiguration_data()
	{
		QTest::addColumn<bool>("registered");
		QTest::addColumn<bool>("autostart");
		QTest::addColumn<bool>("firewallException");
		QTest::addColumn<QString>("refusedSystemctlCommand");
		QTest::addColumn<QString>("failingCall");
		QTest::addColumn<bool>("applied");
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<QString>("errorString");

		const auto autoStart = QStringLiteral("setServiceStartMode talvo Auto");
		const auto serverRule = QStringLiteral("configureFirewallException Lumeno Server true %server");
		const auto workerRule = QStringLiteral("configureFirewallException Lumeno Worker true %worker");
		const auto platform = QStringLiteral("applyConfiguration");

		QTest::newRow("every step")
			<< true << true << true << QString() << QString() << true
			<< QStringList{autoStart, serverRule, workerRule, platform} << QString();
		QTest::newRow("manual start, no firewall exceptions")
			<< true << false << false << QString() << QString() << true
			<< QStringList{QStringLiteral("setServiceStartMode talvo Manual"),
						   QStringLiteral("configureFirewallException Lumeno Server false %server"),
						   QStringLiteral("configureFirewallException Lumeno Worker false %worker"), platform}
			<< QString();
		// registering the service gives it its start mode
		QTest::newRow("service not registered")
			<< false << true << true << QString() << QString() << true
			<< QStringList{serverRule, workerRule, platform} << QString();
		QTest::newRow("start mode refused")
			<< true << true << true << QStringLiteral("enable") << QString() << false
			<< QStringList{autoStart} << AutostartMessage;
		QTest::newRow("server rule refused")
			<< true << true << true << QString() << QStringLiteral("configureFirewallException Lumeno Server") << false
			<< QStringList{autoStart, serverRule} << ServerRuleMessage;
		QTest::newRow("worker rule refused")
			<< true << true << true << QString() << QStringLiteral("configureFirewallException Lumeno Worker") << false
			<< QStringList{autoStart, serverRule, workerRule} << WorkerRuleMessage;
		QTest::newRow("platform settings refused")
			<< true << true << true << QString() << platform << false
			<< QStringList{autoStart, serverRule, workerRule, platform} << PlatformMessage;
	}

	void applyConfiguration()
	{
		QFETCH(bool, registered);
		QFETCH(bool, autostart);
		QFETCH(bool, firewallException);
		QFETCH(QString, refusedSystemctlCommand);
		QFETCH(QString, failingCall);
		QFETCH(bool, applied);
		QFETCH(QStringList, steps);
		QFETCH(QString, errorString);

		if (isChild())
		{
			QSKIP("runs in the parent");
		}

		m_systemctl->setServiceRegistered(registered);
		if (refusedSystemctlCommand.isEmpty() == false)
		{
			m_systemctl->setExitCode(refusedSystemctlCommand, 1);
		}
		if (failingCall.isEmpty() == false)
		{
			qputenv(PlatformJournal::FailingCallVariable, failingCall.toUtf8());
		}
		auto& config = TalvoCore::config();
		config.setAutostartService(autostart);
		config.setFirewallExceptionEnabled(firewallException);

		ConfigurationManager manager;
		QCOMPARE(manager.applyConfiguration(), applied);

		steps.replaceInStrings(QStringLiteral("%server"), TalvoCore::filesystem().serverFilePath());
		steps.replaceInStrings(QStringLiteral("%worker"), TalvoCore::filesystem().workerFilePath());
		QCOMPARE(journal(), steps);
		QCOMPARE(manager.errorString(), errorString);

		// the start mode is set on the product's unit, and not at all while there is none
		const auto startModeCalls = m_systemctl->calls().filter(QRegularExpression(QStringLiteral("^(enable|disable) ")));
		if (registered)
		{
			QCOMPARE(startModeCalls, QStringList{(autostart ? QStringLiteral("enable") : QStringLiteral("disable")) +
												 QStringLiteral(" -- talvo.service")});
		}
		else
		{
			QCOMPARE(startModeCalls, QStringList());
		}
	}

	// The text of the last failure stays until another failure replaces it.
	void errorStringStays()
	{
		if (isChild())
		{
			QSKIP("runs in the parent");
		}

		m_systemctl->setServiceRegistered(true);
		ConfigurationManager manager;

		qputenv(PlatformJournal::FailingCallVariable, "configureFirewallException Lumeno Worker");
		QCOMPARE(manager.applyConfiguration(), false);
		QCOMPARE(manager.errorString(), WorkerRuleMessage);

		qunsetenv(PlatformJournal::FailingCallVariable);
		QCOMPARE(manager.applyConfiguration(), true);
		QCOMPARE(manager.saveConfiguration(), true);
		QCOMPARE(manager.errorString(), WorkerRuleMessage);

		qputenv(PlatformJournal::FailingCallVariable, "applyConfiguration");
		QCOMPARE(manager.applyConfiguration(), false);
		QCOMPARE(manager.errorString(), PlatformMessage);
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ConfigurationManager, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_ConfigurationManager.moc"
