// talvo-cli as users run it: the printed outputs and exit codes of every module against a configuration of
// the test's own, the export's mode and round trip, and passwords kept off the command line.
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "CliSandbox.h"
#include "CliTexts.h"
#include "FakeSystemctl.h"
#include "crypto/Crypto.h"

using namespace CliTexts;

namespace {

enum class Match {
	Exact,
	// the whole output matches the expression
	Pattern,
	// every expected line is among the output's lines
	Lines
};

enum class Service {
	Unregistered,
	Stopped,
	Running,
	StartFails
};

QString normalized(QString text, const QString& directory)
{
	text.replace(directory, QStringLiteral("%DIR%"));
	// the feedback writes a dot for every 200 ms the service manager takes
	static const QRegularExpression dots(QStringLiteral("((?:Registering|Unregistering|Starting|Stopping) Lumeno Service)\\.*"));
	text.replace(dots, QStringLiteral("\\1..."));
	return text;
}

QStringList expanded(QStringList arguments, const QString& directory)
{
	for (auto& argument : arguments)
	{
		argument.replace(QStringLiteral("%DIR%"), directory);
	}
	return arguments;
}

}

Q_DECLARE_METATYPE(Match)
Q_DECLARE_METATYPE(Service)


class tst_TalvoCli : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		m_keyPem = Crypto::PrivateKey::generate(2048).toPEM().toByteArray();
		QVERIFY(m_keyPem.isEmpty() == false);
	}

	void output_data()
	{
		QTest::addColumn<QList<QStringList>>("setup");
		QTest::addColumn<QByteArray>("file");
		QTest::addColumn<Service>("service");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<Match>("match");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");

		const QList<QStringList> none;
		const auto args = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
		const auto row = [&](const char* name, const QList<QStringList>& setup, const QStringList& arguments,
							 Match match, const QString& output, const QString& error, int exitCode) {
			QTest::newRow(name) << setup << QByteArray() << Service::Unregistered << arguments << QByteArray()
								<< match << output << error << exitCode;
		};

		// the program and its dispatch
		row("no arguments", none, {}, Match::Exact, ModuleList, NoModule, Failure);
		row("help", none, args("help"), Match::Exact, QStringLiteral("Available modules:\n") + ModuleList, {}, 0);
		row("-v", none, args("-v"), Match::Exact, QStringLiteral("1.0.0\n"), {}, 0);
		row("--version", none, args("--version"), Match::Exact, QStringLiteral("1.0.0\n"), {}, 0);
		row("-v extra is no version request", none, args("-v extra"), Match::Exact, ModuleList, NoModule, Failure);
		row("about", none, args("about"), Match::Pattern,
			QStringLiteral("Lumeno: 1\\.0\\.0 \\([A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\)\n"
						   "Qt: 6\\.\\d+\\.\\d+ \\(built against 6\\.\\d+\\.\\d+/[^)\n]+\\)\n"
						   "OpenSSL: OpenSSL 3\\.[^\n]+\n"), {}, 0);
		row("unknown module", none, args("frobnicate"), Match::Exact, ModuleList, NoModule, Failure);
		row("config alone", none, args("config"), Match::Exact, ConfigCommandList,
			QStringLiteral("[ERROR] No command given\n"), Failure);
		row("unknown command", none, args("config frobnicate"), Match::Exact, ConfigCommandList,
			QStringLiteral("[ERROR] Invalid command given\n"), Failure);
		row("config help", none, args("config help"), Match::Exact, ConfigCommandList, {}, 0);
		row("feature alone", none, args("feature"), Match::Exact,
			QStringLiteral("Available commands:\n"
						   "    list - List names of all available features\n"
						   "    show - Show table with details of all available features\n"
						   "    start - Start a feature on a remote host\n"
						   "    stop - Stop a feature on a remote host\n"),
			QStringLiteral("[ERROR] No command given\n"), Failure);
		row("plugin alone", none, args("plugin"), Match::Exact,
			QStringLiteral("Available commands:\n"
						   "    list - List names of all installed plugins\n"
						   "    show - Show table with details of all installed plugins\n"),
			QStringLiteral("[ERROR] No command given\n"), Failure);
		row("plugin help", none, args("plugin help"), Match::Exact,
			QStringLiteral("Available commands:\n"
						   "    list - List names of all installed plugins\n"
						   "    show - Show table with details of all installed plugins\n"), {}, 0);
		const auto serviceCommands = QStringLiteral(
			"Available commands:\n"
			"    register - Register Lumeno Service\n"
			"    restart - Restart Lumeno Service\n"
			"    start - Start Lumeno Service\n"
			"    status - Query status of Lumeno Service\n"
			"    stop - Stop Lumeno Service\n"
			"    unregister - Unregister Lumeno Service\n");
		row("service alone", none, args("service"), Match::Exact, serviceCommands,
			QStringLiteral("[ERROR] No command given\n"), Failure);
		row("service help", none, args("service help"), Match::Exact, serviceCommands, {}, 0);
		row("shell alone reads no line", none, args("shell"), Match::Exact, QStringLiteral("Lumeno> "), {}, 0);
		row("shell help", none, args("shell help"), Match::Exact,
			QStringLiteral("Available commands:\n    run - Run command file\n"), {}, 0);

		// the configuration
		const QStringList setPort = args("config set Network/TalvoServerPort 11111");
		const QString missingKey = QStringLiteral("[ERROR] Specified key does not exist in current configuration!\n");
		row("get of a missing key", none, args("config get Network/TalvoServerPort"), Match::Exact,
			QStringLiteral("[FAIL]\n"), missingKey, Failure);
		row("set", none, setPort, Match::Exact, QStringLiteral("[OK]\n"), {}, 0);
		row("get after set", {setPort}, args("config get Network/TalvoServerPort"), Match::Exact,
			QStringLiteral("11111\n"), {}, 0);
		row("get of a group is an empty line", {setPort}, args("config get Network"), Match::Exact,
			QStringLiteral("\n"), {}, 0);
		row("get of an enumeration gives its number", none, args("config get Core/ApplicationVersion"), Match::Pattern,
			QStringLiteral("\\d+\n"), {}, 0);
		row("get without key", none, args("config get"), Match::Exact, QStringLiteral("[FAIL]\n"),
			QStringLiteral("[ERROR] Please specify a valid key.\n"), Failure);
		row("set without value", none, args("config set Network/TalvoServerPort"), Match::Exact,
			QStringLiteral("[FAIL]\n"), QStringLiteral("[ERROR] Please specify a valid value.\n"), Failure);
		row("list with two semicolons keeps the empty entry", {args("config set Features/DisabledFeatures a;;b")},
			args("config get Features/DisabledFeatures"), Match::Exact, QStringLiteral("a;;b\n"), {}, 0);
		row("list by type word", {args("config set Core/Groups x;;y list")},
			args("config get Core/Groups"), Match::Exact, QStringLiteral("x;;y\n"), {}, 0);
		const QStringList setRulesAsJson = args("config set AccessControl/AccessControlRules [] json");
		row("JSON array of a key holding one", {setRulesAsJson, {QStringLiteral("config"), QStringLiteral("set"),
																 QStringLiteral("AccessControl/AccessControlRules"),
																 QStringLiteral("[ {\"Name\": \"r1\"} ]")}},
			args("config get AccessControl/AccessControlRules"), Match::Exact,
			QStringLiteral("[{\"Name\":\"r1\"}]\n"), {}, 0);
		row("JSON array by type word", {{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Core/Extra"),
										 QStringLiteral("[1, 2]"), QStringLiteral("json")}},
			args("config get Core/Extra"), Match::Exact, QStringLiteral("[1,2]\n"), {}, 0);
		row("no JSON array gives an empty one", {setRulesAsJson, args("config set AccessControl/AccessControlRules nothing")},
			args("config get AccessControl/AccessControlRules"), Match::Exact, QStringLiteral("[]\n"), {}, 0);
		row("password key is stored encrypted", {args("config set ForeignVncServer/Password secret")},
			args("config get ForeignVncServer/Password"), Match::Pattern, QStringLiteral("[0-9a-f]{512}\n"), {}, 0);
		row("password type word encrypts any key", {args("config set Core/Anything secret password")},
			args("config get Core/Anything"), Match::Pattern, QStringLiteral("[0-9a-f]{512}\n"), {}, 0);
		row("password too long to encrypt", none,
			{QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("Core/Password"), QString(300, QLatin1Char('p'))},
			Match::Exact, QStringLiteral("[FAIL]\n"), QStringLiteral("[ERROR] The password could not be encrypted.\n"), Failure);
		row("unset", {setPort, args("config unset Network/TalvoServerPort")},
			args("config get Network/TalvoServerPort"), Match::Exact, QStringLiteral("[FAIL]\n"), missingKey, Failure);
		row("unset of a missing key", none, args("config unset Core/Nothing"), Match::Exact, QStringLiteral("[OK]\n"), {}, 0);
		row("clear", {setPort}, args("config clear"), Match::Exact, QStringLiteral("[OK]\n"), {}, 0);
		row("get after clear", {setPort, args("config clear")}, args("config get Network/TalvoServerPort"),
			Match::Exact, QStringLiteral("[FAIL]\n"), missingKey, Failure);
		row("list shows defaults of unset keys", none, args("config list"), Match::Lines,
			QStringLiteral("Network/TalvoServerPort=11100\nAuthentication/Method=0\n"), {}, 0);
		row("list shows set values", {setPort}, args("config list"), Match::Lines,
			QStringLiteral("Network/TalvoServerPort=11111\n"), {}, 0);
		row("list defaults", {setPort}, args("config list defaults"), Match::Lines,
			QStringLiteral("Network/TalvoServerPort=11100\nAuthentication/Method=0\n"), {}, 0);
		row("list types", none, args("config list types"), Match::Lines,
			QStringLiteral("Network/TalvoServerPort=[int]\nLogging/LogFileDirectory=[string]\n"
						   "Features/DisabledFeatures=[stringlist]\nLogging/LogToStdErr=[bool]\n"), {}, 0);
		row("list with another word lists values", {setPort}, args("config list frobnicate"), Match::Lines,
			QStringLiteral("Network/TalvoServerPort=11111\n"), {}, 0);
		row("export into a missing directory", none, args("config export %DIR%/missing/export.json"), Match::Exact,
			QStringLiteral("[FAIL]\n"), QStringLiteral("[ERROR] Output directory is not writable!\n"), Failure);
		row("export onto a directory", none, args("config export %DIR%/home"), Match::Exact,
			QStringLiteral("[FAIL]\n"), QStringLiteral("[ERROR] Output file is not writable!\n"), Failure);
		row("export without file name", none, args("config export"), Match::Exact, QStringLiteral("[FAIL]\n"),
			QStringLiteral("[ERROR] Please specify a valid filename for the configuration export.\n"), Failure);
		row("export", {setPort}, args("config export %DIR%/export.json"), Match::Exact, QStringLiteral("[OK]\n"), {}, 0);
		row("import of a missing file", none, args("config import %DIR%/missing.json"), Match::Exact,
			QStringLiteral("[FAIL]\n"),
			QStringLiteral("[ERROR] Please specify an existing configuration file to import.\n"), Failure);

		QTest::newRow("import") << QList<QStringList>{args("config import %DIR%/file")}
								<< QByteArray("{\"Network\": {\"TalvoServerPort\": 11333}}") << Service::Unregistered
								<< args("config get Network/TalvoServerPort") << QByteArray() << Match::Exact
								<< QStringLiteral("11333\n") << QString() << 0;
		QTest::newRow("import of a file that is no configuration")
			<< none << QByteArray("{\"Network\": ") << Service::Unregistered << args("config import %DIR%/file")
			<< QByteArray() << Match::Exact << QStringLiteral("[FAIL]\n")
			<< QStringLiteral("[ERROR] Configuration file could not be read as a configuration!\n") << Failure;

		// plugins and features
		row("plugin list", none, args("plugin list"), Match::Exact,
			QStringLiteral("LinuxPlatform\nTestFeature\nSystemTrayIcon\nMonitoringMode\nDesktopAccessDialog\nAccessControlProvider\n"
						   "Config\nFeatureCommands\nPlugin\nServiceControl\nShell\n"), {}, 0);
		row("plugin show", none, args("plugin show"), Match::Lines,
			QStringLiteral("| Config                | Configure Lumeno at command line                              | 1.1     "
						   "| 1bdb0d1c-f8eb-4d21-a093-d555a10f3975 |\n"), {}, 0);
		row("feature list", none, args("feature list"), Match::Lines, QStringLiteral("TestFeature\nMonitoringMode\n"), {}, 0);
		row("feature show", none, args("feature show"), Match::Lines,
			QStringLiteral("| Name                    | Description                                    | Master | Service "
						   "| Worker | UID                                  | Plugin                |\n"
						   "| TestFeature             | Test feature                                   | x      | x       "
						   "|        | 6f3b2c1d-8e4a-4d5b-9c7e-1a2b3c4d5e6f | TestFeature           |\n"
						   "| AccessControlProvider   |                                                |        |         "
						   "|        | 1815941e-eaef-43ab-b9cd-5403dca3f749 | AccessControlProvider |\n"), {}, 0);
		row("feature help without command", none, args("feature help"), Match::Exact, FeatureCommandList, {}, 0);
		row("feature help of an unknown command", none, args("feature help frobnicate"), Match::Exact,
			FeatureCommandList, InvalidCommand, Failure);
		row("feature help start", none, args("feature help start"), Match::Exact,
			QStringLiteral(
				"\nUSAGE\n\n    feature start <HOST ADDRESS> <FEATURE> [<ARGUMENTS>]\n\n"
				"DESCRIPTION\n\n    Starts the specified feature on the specified host by connecting to the Lumeno Server "
				"running remotely. The feature can be specified by name or UID. Use the ``show`` command to see all "
				"available features. Depending on the feature, additional arguments (such as the text message to "
				"display) encoded as a single JSON string have to be specified. Please refer to the developer "
				"documentation for more information\n\n"
				"EXAMPLES\n\n"
				"    * Lock the screen:\n\n        feature start 192.168.1.2 ScreenGuard\n\n"
				"    * Display a text message:\n\n        feature start 192.168.1.2 NoticeBoard \"{\\\"text\\\":\\\"Test message\\\"}\"\n\n"
				"    * Start an application:\n\n        feature start 192.168.1.2 da9ca56a-b2ad-4fff-8f8a-929b2927b442 "
				"\"{\\\"applications\\\":\\\"notepad\\\"}\"\n\n"), {}, 0);
		row("feature start with a host only", none, args("feature start 127.0.0.1"), Match::Exact, {},
			QStringLiteral("[ERROR] Not enough arguments given - use \"feature help\" for more information\n"), Failure);

		// the service, through the service manager stand-in
		const auto serviceRow = [&](const char* name, Service service, const char* arguments, const QString& output,
									int exitCode) {
			QTest::newRow(name) << none << QByteArray() << service << args(arguments) << QByteArray() << Match::Exact
								<< output << QString() << exitCode;
		};
		serviceRow("service status running", Service::Running, "service status", QStringLiteral("Service is running\n"), 0);
		serviceRow("service status stopped", Service::Stopped, "service status", QStringLiteral("Service is not running\n"), 0);
		serviceRow("service start", Service::Running, "service start", QStringLiteral("Starting Lumeno Service...[OK]\n"), 0);
		serviceRow("service start fails", Service::StartFails, "service start",
				   QStringLiteral("Starting Lumeno Service...[FAIL]\n"), Failure);
		serviceRow("service stop", Service::Stopped, "service stop", QStringLiteral("Stopping Lumeno Service...[OK]\n"), 0);
		serviceRow("service restart", Service::Running, "service restart",
				   QStringLiteral("Stopping Lumeno Service...Starting Lumeno Service...[OK]\n"), 0);
		serviceRow("service restart whose start fails", Service::StartFails, "service restart",
				   QStringLiteral("Stopping Lumeno Service...Starting Lumeno Service...[FAIL]\n"), Failure);
		serviceRow("service register", Service::Stopped, "service register",
				   QStringLiteral("Registering Lumeno Service...[OK]\n"), 0);
		serviceRow("service unregister of an unregistered service", Service::Unregistered, "service unregister",
				   QStringLiteral("Unregistering Lumeno Service...[OK]\n"), 0);

		// the shell
		QTest::newRow("interactive shell") << QList<QStringList>{setPort} << QByteArray() << Service::Unregistered
			<< args("shell")
			<< QByteArray("config get Network/TalvoServerPort\nconfig set Core/Note \"two words\"\nconfig get Core/Note\n"
						  "exit \nexit\nconfig get Core/Note\n")
			<< Match::Exact
			<< QStringLiteral("Lumeno> 11111\nLumeno> [OK]\nLumeno> two words\nLumeno> ") + ModuleList +
				   QStringLiteral("Lumeno> ")
			<< NoModule << 0;
		const auto script = [&](const char* name, const QByteArray& file) {
			QTest::newRow(name) << none << file << Service::Unregistered << args("shell run %DIR%/file") << QByteArray()
								<< Match::Exact << QStringLiteral("[OK]\n11222\n[OK]\n") << QString() << 0;
		};
		script("shell run", "config set Network/TalvoServerPort 11222\nconfig get Network/TalvoServerPort\n");
		script("shell run of a last line without line feed",
			   "config set Network/TalvoServerPort 11222\nconfig get Network/TalvoServerPort");
		QTest::newRow("shell run of an empty file") << none << QByteArray("") << Service::Unregistered
			<< args("shell run %DIR%/file") << QByteArray() << Match::Exact << QStringLiteral("[OK]\n") << QString() << 0;
		row("shell run of a directory", none, args("shell run %DIR%/home"), Match::Exact, QStringLiteral("[FAIL]\n"),
			QStringLiteral("[ERROR] File \"%DIR%/home\" does not exist!\n"), Failure);
		row("shell run without file", none, args("shell run"), Match::Exact, QStringLiteral("[FAIL]\n"),
			QStringLiteral("[ERROR] File \"\" does not exist!\n"), Failure);
	}

	void output()
	{
		QFETCH(QList<QStringList>, setup);
		QFETCH(QByteArray, file);
		QFETCH(Service, service);
		QFETCH(QStringList, arguments);
		QFETCH(QByteArray, input);
		QFETCH(Match, match);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);

		FakeSystemctl systemctl;
		QVERIFY(systemctl.isValid());
		systemctl.setServiceRegistered(service != Service::Unregistered);
		systemctl.setExitCode(QStringLiteral("is-active"), service == Service::Running ? 0 : 3);
		if (service == Service::StartFails)
		{
			systemctl.setExitCode(QStringLiteral("start"), 1);
		}

		CliSandbox cli;
		QVERIFY(cli.isValid());
		QVERIFY(cli.setConfigurationKey(m_keyPem));
		const auto directory = cli.path();
		if (file.isNull() == false)
		{
			QFile fileToRead(cli.filePath(QStringLiteral("file")));
			QVERIFY(fileToRead.open(QFile::WriteOnly));
			QCOMPARE(fileToRead.write(file), file.size());
		}

		for (const auto& command : std::as_const(setup))
		{
			const auto result = cli.run(expanded(command, directory));
			QVERIFY2(result.finished && result.exitCode == 0, result.output + result.error);
		}

		QStringList prefix;
		if (arguments.value(1) == QLatin1String("register"))
		{
			// registering writes the unit file where systemd keeps them: a directory of the test's in its place
			if (::geteuid() != 0)
			{
				QSKIP("a private unit directory needs root");
			}
			QVERIFY(QDir(directory).mkpath(QStringLiteral("units")));
			prefix = QStringList{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("sh"),
								 QStringLiteral("-c"), QStringLiteral("mount --bind \"$0\" /etc/systemd/system && exec \"$@\""),
								 cli.filePath(QStringLiteral("units"))};
		}

		const auto result = cli.run(expanded(arguments, directory), input, prefix);
		QVERIFY(result.finished);

		const auto actualOutput = normalized(QString::fromUtf8(result.output), directory);
		const auto actualError = normalized(QString::fromUtf8(result.error), directory);
		switch (match)
		{
		case Match::Exact:
			QCOMPARE(actualOutput, output);
			break;
		case Match::Pattern:
			QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(output)).match(actualOutput).hasMatch(),
					 qPrintable(actualOutput));
			break;
		case Match::Lines:
		{
			const auto lines = actualOutput.split(QLatin1Char('\n'));
			for (const auto& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
			{
				QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + actualOutput));
			}
			QVERIFY(actualOutput.isEmpty() == false);
			break;
		}
		}
		QCOMPARE(actualError, error);
		QCOMPARE(result.exitCode, exitCode);

		if (arguments.value(1) == QLatin1String("register"))
		{
			QVERIFY(QFile::exists(cli.filePath(QStringLiteral("units/talvo.service"))));
		}
	}

	// show has a row for every feature that list names
	void showListsEveryFeature()
	{
		const auto plugins = QDir(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/plugins"))
								 .entryList({QStringLiteral("*.so")}, QDir::Files);
		QStringList names;
		for (const auto& plugin : plugins)
		{
			names.append(QFileInfo(plugin).completeBaseName());
		}
		CliSandbox cli(names);
		QVERIFY(cli.isValid());

		const auto list = cli.run({QStringLiteral("feature"), QStringLiteral("list")});
		const auto show = cli.run({QStringLiteral("feature"), QStringLiteral("show")});
		QCOMPARE(list.exitCode, 0);
		QCOMPARE(show.exitCode, 0);

		auto listed = QString::fromUtf8(list.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		QStringList shown;
		static const QRegularExpression nameCell(QStringLiteral("^\\| (\\S+) +\\|"), QRegularExpression::MultilineOption);
		for (auto match = nameCell.globalMatch(QString::fromUtf8(show.output)); match.hasNext();)
		{
			shown.append(match.next().captured(1));
		}
		QCOMPARE(shown.takeFirst(), QStringLiteral("Name"));
		listed.sort();
		QCOMPARE(shown, listed);
	}

	// The export holds passwords this computer can decrypt: owner-only from its first byte on, also over a
	// file that was open to everyone; export, clear and import give back the same configuration.
	void exportRoundTrip_data()
	{
		QTest::addColumn<bool>("replaceOpenFile");

		QTest::newRow("new file") << false;
		QTest::newRow("replacing a file open to everyone") << true;
	}

	void exportRoundTrip()
	{
		QFETCH(bool, replaceOpenFile);

		FakeSystemctl systemctl;
		QVERIFY(systemctl.isValid());
		systemctl.setServiceRegistered(false);

		CliSandbox cli;
		QVERIFY(cli.isValid());
		QVERIFY(cli.setConfigurationKey(m_keyPem));

		const auto exportFile = cli.filePath(QStringLiteral("export.json"));
		if (replaceOpenFile)
		{
			QFile file(exportFile);
			QVERIFY(file.open(QFile::WriteOnly));
			file.close();
			QVERIFY(::chmod(QFile::encodeName(exportFile).constData(), 0666) == 0);
		}

		for (const auto& command : {QStringList{QStringLiteral("config"), QStringLiteral("set"),
												QStringLiteral("Network/TalvoServerPort"), QStringLiteral("11444")},
									QStringList{QStringLiteral("config"), QStringLiteral("set"),
												QStringLiteral("ForeignVncServer/Password"), QStringLiteral("secret")},
									QStringList{QStringLiteral("config"), QStringLiteral("set"),
												QStringLiteral("Features/DisabledFeatures"), QStringLiteral("a;;b")}})
		{
			QCOMPARE(cli.run(command).exitCode, 0);
		}

		const auto before = cli.run({QStringLiteral("config"), QStringLiteral("list")});
		QCOMPARE(before.exitCode, 0);

		const mode_t previousMask = ::umask(0);
		const auto exported = cli.run({QStringLiteral("config"), QStringLiteral("export"), exportFile});
		::umask(previousMask);
		QCOMPARE(exported.output, QByteArray("[OK]\n"));
		struct stat status{};
		QCOMPARE(::stat(QFile::encodeName(exportFile).constData(), &status), 0);
		QCOMPARE(status.st_mode & 0777, mode_t(0600));

		QCOMPARE(cli.run({QStringLiteral("config"), QStringLiteral("clear")}).output, QByteArray("[OK]\n"));
		QVERIFY(cli.run({QStringLiteral("config"), QStringLiteral("list")}).output != before.output);
		QCOMPARE(cli.run({QStringLiteral("config"), QStringLiteral("import"), exportFile}).output, QByteArray("[OK]\n"));
		QCOMPARE(cli.run({QStringLiteral("config"), QStringLiteral("list")}).output, before.output);
	}

	// A password given as "-" comes from standard input and never stands in the process list.
	void passwordFromStandardInput_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<QString>("expectedPassword");

		const auto set = [](const char* key, const char* value) {
			return QStringList{QStringLiteral("config"), QStringLiteral("set"), QLatin1String(key), QLatin1String(value)};
		};
		QTest::newRow("on the command line") << set("ForeignVncServer/Password", "secret") << QByteArray()
											 << QStringLiteral("secret");
		QTest::newRow("from standard input") << set("ForeignVncServer/Password", "-") << QByteArray("s3cret words\n")
											 << QStringLiteral("s3cret words");
		QTest::newRow("from standard input without line feed") << set("ForeignVncServer/Password", "-")
															   << QByteArray("s3cret") << QStringLiteral("s3cret");
		QTest::newRow("type word password") << (set("Core/Secret", "-") << QStringLiteral("password"))
											<< QByteArray("typed\r\n") << QStringLiteral("typed");
	}

	void passwordFromStandardInput()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QByteArray, input);
		QFETCH(QString, expectedPassword);

		FakeSystemctl systemctl;
		QVERIFY(systemctl.isValid());
		systemctl.setServiceRegistered(false);

		CliSandbox cli;
		QVERIFY(cli.isValid());
		QVERIFY(cli.setConfigurationKey(m_keyPem));

		QCOMPARE(cli.run(arguments, input).output, QByteArray("[OK]\n"));
		const auto stored = cli.run({QStringLiteral("config"), QStringLiteral("get"), arguments[2]});
		QCOMPARE(stored.exitCode, 0);

		Crypto::SecureArray plainText;
		QVERIFY(Crypto::PrivateKey::fromPEM(m_keyPem).decrypt(QByteArray::fromHex(stored.output.trimmed()), &plainText));
		QCOMPARE(QString::fromUtf8(plainText.toByteArray()), expectedPassword);
	}

private:
	QByteArray m_keyPem;

};


QTEST_GUILESS_MAIN(tst_TalvoCli)

#include "tst_TalvoCli.moc"
