// talvo-cli's help as users ask for it: one table of the help and the errors of every module, and the help of
// every command that the modules list.
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

#include "CliSandbox.h"
#include "CliTexts.h"

using namespace CliTexts;

namespace {

// the plugins that bring command line modules
const QStringList ModulePlugins{QStringLiteral("linux-platform"), QStringLiteral("ldap"), QStringLiteral("localdirectory"),
								QStringLiteral("powerswitch"), QStringLiteral("keypairs"), QStringLiteral("webgate"),
								QStringLiteral("remotescreen")};

const QString AllModuleList = QStringLiteral(
	"    config - Commands for managing the configuration of Lumeno\n"
	"    feature - Commands for controlling features\n"
	"    keypairs - Commands for managing authentication keys\n"
	"    ldap - Commands for configuring and testing LDAP/AD integration\n"
	"    networkobjects - Commands for managing the builtin network object directory\n"
	"    plugin - Commands for managing plugins\n"
	"    power - Commands for controlling power status of computers\n"
	"    remotescreen - Remote view or control a computer\n"
	"    service - Commands for configuring and controlling Lumeno Service\n"
	"    shell - Commands for shell functionalities\n"
	"    webgate - Commands for running the Webgate server\n");

// the command list of a module, from its lines
QString commandList(const QStringList& lines)
{
	QString text = QStringLiteral("Available commands:\n");
	for (const auto& line : lines)
	{
		text += QStringLiteral("    ") + line + QLatin1Char('\n');
	}
	return text;
}

// the usage block of the shared command line output, with the command's description
QString usage(const QString& line, const QString& description)
{
	return QStringLiteral("\nUSAGE\n\n    %1\n\nDESCRIPTION\n\n    %2\n\n").arg(line, description);
}

}


class tst_ModuleHelp : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		QVERIFY(m_cli.isValid());
	}

	// One table of the help and the errors of every module: "help", "--help" and "-h" ask the same of the program,
	// of a module and of one of its commands, and the answer goes to standard output with exit code 0; an unknown
	// module or command is an error on standard error with a non-zero exit code.
	void help_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");

		const auto args = [](const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); };
		const auto row = [&](const QString& arguments, const QString& output, const QString& error, int exitCode) {
			QTest::newRow(qPrintable(arguments.isEmpty() ? QStringLiteral("no arguments") : arguments))
				<< args(arguments) << output << error << exitCode;
		};

		row({}, AllModuleList, NoModule, Failure);
		for (const auto* word : {"help", "--help", "-h"})
		{
			row(QLatin1String(word), QStringLiteral("Available modules:\n") + AllModuleList, {}, 0);
		}
		row(QStringLiteral("frobnicate --help"), AllModuleList, NoModule, Failure);

		struct ModuleHelp
		{
			const char* module;
			QString commands;
			const char* command;
			QString commandHelp;
		};
		const QList<ModuleHelp> modules{
			{"config", ConfigCommandList, "get",
			 usage(QStringLiteral("config get <KEY>"),
				   QStringLiteral("Prints the value stored for the key, such as Network/TalvoServerPort."))},
			{"feature", FeatureCommandList, "stop",
			 usage(QStringLiteral("feature stop <HOST ADDRESS> <FEATURE>"),
				   QStringLiteral("Stops the specified feature on the specified host by connecting to the Lumeno Server "
								  "running remotely. The feature can be specified by name or UID. Use the ``show`` "
								  "command to see all available features.")) +
				 QStringLiteral("EXAMPLES\n\n    * Unlock the screen:\n\n        feature stop 192.168.1.2 ScreenGuard\n\n")},
			{"keypairs",
			 commandList({QStringLiteral("create - Create new authentication key pair"),
						  QStringLiteral("delete - Delete authentication key"),
						  QStringLiteral("export - Export public or private key"),
						  QStringLiteral("extract - Extract public key from existing private key"),
						  QStringLiteral("import - Import public or private key"),
						  QStringLiteral("list - List authentication keys"),
						  QStringLiteral("setaccessgroup - Set user group allowed to access a key")}),
			 "delete",
			 QStringLiteral("\ndelete <KEY>\n\nThis command deletes the authentication key <KEY> from the configured key "
							"directory. Please note that a key can't be recovered once it has been deleted.\n\n\n")},
			{"ldap",
			 commandList({QStringLiteral("autoconfigurebasedn - Auto-configure the base DN via naming context"),
						  QStringLiteral("help - Show help about command"),
						  QStringLiteral("query - Query objects from LDAP directory")}),
			 "query",
			 QStringLiteral("\nldap query <object type> [filter]\n\n"
							"Query objects from configured LDAP directory where <object type> may be one\n"
							"of \"locations\", \"computers\", \"groups\" or \"users\". You can optionally\n"
							"specify a filter such as \"foo*\".\n\n")},
			{"networkobjects",
			 commandList({QStringLiteral("add - Add a location or computer"),
						  QStringLiteral("clear - Clear all locations and computers"),
						  QStringLiteral("dump - Dump all or individual locations and computers"),
						  QStringLiteral("export - Export objects to given file"),
						  QStringLiteral("help - Show help for specific command"),
						  QStringLiteral("import - Import objects from given file"),
						  QStringLiteral("list - List all locations and computers"),
						  QStringLiteral("remove - Remove a location or computer")}),
			 "dump",
			 usage(QStringLiteral("networkobjects dump [<OBJECT>]"),
				   QStringLiteral("Shows a table with all locations and computers, or only with the given object. The "
								  "object can be specified by name or UUID."))},
			{"plugin",
			 commandList({QStringLiteral("list - List names of all installed plugins"),
						  QStringLiteral("show - Show table with details of all installed plugins")}),
			 "list", usage(QStringLiteral("plugin list "), QStringLiteral("List names of all installed plugins"))},
			{"power", commandList({QStringLiteral("on - Power on a computer via Wake-on-LAN (WOL)")}), "on",
			 QStringLiteral("\npower on <MAC ADDRESS>\n\nThis command broadcasts a Wake-on-LAN (WOL) packet to the network "
							"in order to power on the computer with the given MAC address.\n\n\n")},
			{"remotescreen",
			 commandList({QStringLiteral("control - Remote control"), QStringLiteral("help - Show help about command"),
						  QStringLiteral("view - Remote view")}),
			 "view", QStringLiteral("\nremotescreen view <host>\n\n")},
			{"service",
			 commandList({QStringLiteral("register - Register Lumeno Service"), QStringLiteral("restart - Restart Lumeno Service"),
						  QStringLiteral("start - Start Lumeno Service"), QStringLiteral("status - Query status of Lumeno Service"),
						  QStringLiteral("stop - Stop Lumeno Service"), QStringLiteral("unregister - Unregister Lumeno Service")}),
			 "status", usage(QStringLiteral("service status "), QStringLiteral("Query status of Lumeno Service"))},
			{"shell", commandList({QStringLiteral("run - Run command file")}), "run",
			 usage(QStringLiteral("shell run <FILE>"),
				   QStringLiteral("Runs every line of the file as the arguments of a talvo-cli command, one after the other."))},
			// a module without help of its own: the command's line of the list describes it
			{"webgate", commandList({QStringLiteral("runserver - Run Webgate server")}), "runserver",
			 usage(QStringLiteral("webgate runserver "), QStringLiteral("Run Webgate server"))},
		};

		for (const auto& module : modules)
		{
			const auto name = QLatin1String(module.module);
			const auto command = QLatin1String(module.command);
			for (const auto* word : {"help", "--help", "-h"})
			{
				row(QStringLiteral("%1 %2").arg(name, QLatin1String(word)), module.commands, {}, 0);
			}
			row(QStringLiteral("%1 help %2").arg(name, command), module.commandHelp, {}, 0);
			row(QStringLiteral("%1 %2 --help").arg(name, command), module.commandHelp, {}, 0);
			row(QStringLiteral("%1 %2 -h").arg(name, command), module.commandHelp, {}, 0);
			row(QStringLiteral("%1 help frobnicate").arg(name), module.commands, InvalidCommand, Failure);
			row(QStringLiteral("%1 frobnicate --help").arg(name), module.commands, InvalidCommand, Failure);
			row(QStringLiteral("%1 frobnicate").arg(name), module.commands, InvalidCommand, Failure);
			// the shell alone is the interactive shell
			if (name != QLatin1String("shell"))
			{
				row(name, module.commands, NoCommand, Failure);
			}
		}
	}

	void help()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);

		const auto result = m_cli.run(arguments);
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), output);
		QCOMPARE(QString::fromUtf8(result.error), error);
		QCOMPARE(result.exitCode, exitCode);
	}

	// Whatever modules and commands there are: the help of each command is usage on standard output, also where
	// a module has no help of its own for it.
	void everyCommandHasHelp()
	{
		const auto& cli = m_cli;
		const auto modules = cli.run({QStringLiteral("help")});
		QCOMPARE(modules.exitCode, 0);

		static const QRegularExpression listLine(QStringLiteral("^    (\\S+) - "), QRegularExpression::MultilineOption);
		QList<QStringList> requests;
		for (auto module = listLine.globalMatch(QString::fromUtf8(modules.output)); module.hasNext();)
		{
			const auto name = module.next().captured(1);
			const auto commands = cli.run({name, QStringLiteral("help")});
			QCOMPARE(commands.exitCode, 0);
			for (auto command = listLine.globalMatch(QString::fromUtf8(commands.output)); command.hasNext();)
			{
				requests.append({name, QStringLiteral("help"), command.next().captured(1)});
			}
		}
		QVERIFY(requests.size() > 40);

		// several at a time: there are many, and each run starts the whole program
		constexpr int Parallel = 8;
		for (int first = 0; first < requests.size(); first += Parallel)
		{
			std::vector<std::unique_ptr<QProcess>> processes;
			for (int i = first; i < std::min<int>(first + Parallel, requests.size()); ++i)
			{
				processes.push_back(std::make_unique<QProcess>());
				cli.start(*processes.back(), requests[i]);
				processes.back()->closeWriteChannel();
			}
			for (int i = 0; i < int(processes.size()); ++i)
			{
				auto& process = *processes[size_t(i)];
				const auto request = requests[first + i].join(QLatin1Char(' '));
				QVERIFY2(process.waitForFinished(CliSandbox::RunTimeout), qPrintable(request));
				const auto output = process.readAllStandardOutput();
				const auto error = process.readAllStandardError();
				QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
						 qPrintable(request + QLatin1Char('\n') + QString::fromUtf8(output + error)));
				QVERIFY2(error.isEmpty(), qPrintable(request + QLatin1Char('\n') + QString::fromUtf8(error)));
				QVERIFY2(output.contains(requests[first + i][2].toUtf8()), qPrintable(request + QLatin1Char('\n') +
																					 QString::fromUtf8(output)));
			}
		}
	}

private:
	// help changes nothing: one sandbox for all rows
	CliSandbox m_cli{ModulePlugins};

};


QTEST_GUILESS_MAIN(tst_ModuleHelp)

#include "tst_ModuleHelp.moc"
