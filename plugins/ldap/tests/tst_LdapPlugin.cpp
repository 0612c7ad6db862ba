// The ldap plugin object: its identity and the module "ldap" with its commands, run against a real slapd
// with the output they print, their results and what they store.
#include <QPluginLoader>
#include <QSettings>
#include <QTest>

#include "CommandLinePluginInterface.h"
#include "LdapPlugin.h"
#include "LdapTestServer.h"
#include "MessageRecorder.h"
#include "OutputCapture.h"
#include "PluginManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

using RunResult = CommandLinePluginInterface::RunResult;
using Settings = QVariantMap;

const QString Group = QStringLiteral("LDAP");
const Plugin::Uid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));

const QByteArray QueryHelp = "\nldap query <object type> [filter]\n\n"
							 "Query objects from configured LDAP directory where <object type> may be one\n"
							 "of \"locations\", \"computers\", \"groups\" or \"users\". You can optionally\n"
							 "specify a filter such as \"foo*\".\n\n";
const QByteArray AutoconfigureHelp = "\nldap autoconfigurebasedn <LDAP URL> [<naming context attribute name>]\n\n"
									 "Automatically configures the LDAP base DN configuration setting by querying\n"
									 "the naming context attribute from given LDAP server. The LDAP url parameter\n"
									 "needs to follow the schema:\n\n"
									 "  ldap[s]://[user[:password]@]hostname[:port]\n\n";
const QByteArray UrlError = "[ERROR] Please specify a valid LDAP url following the schema "
							"\"ldap[s]://[user[:password]@]hostname[:port]\"\n";
const QByteArray FallbackWarning = "[WARNING] No naming context attribute name given - falling back to configured value.\n";
const QByteArray BaseDnError = "[ERROR] Could not query base DN. Please check your LDAP configuration.\n";

struct Run
{
	RunResult result{RunResult::Unknown};
	QByteArray out;
	QByteArray err;
	QStringList log;
};

QByteArray lines(const QStringList& list)
{
	QByteArray text;
	for (const auto& line : list)
	{
		text += line.toUtf8() + '\n';
	}
	return text;
}

}

Q_DECLARE_METATYPE(Run)


class tst_LdapPlugin : public QObject
{
	Q_OBJECT
public:
	explicit tst_LdapPlugin(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(Group, {});
	}

	void identity()
	{
		auto* pluginInterface = TalvoCore::pluginManager().pluginInterface(LdapUid);
		QVERIFY2(pluginInterface, "the ldap plugin was not loaded");
		QObject* object = nullptr;
		for (auto* candidate : TalvoCore::pluginManager().pluginObjects())
		{
			if (qobject_cast<PluginInterface*>(candidate) == pluginInterface)
			{
				object = candidate;
			}
		}
		QVERIFY(object);

		QPluginLoader loader(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/ldap.so"));
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("io.talvo.Talvo.Plugins.Ldap"));
		QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("LdapPlugin"));

		QCOMPARE(pluginInterface->description(), QStringLiteral("LDAP/AD support for Lumeno"));
		QCOMPARE(pluginInterface->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(pluginInterface->copyright().isEmpty() == false);
		QCOMPARE(pluginInterface->flags(), Plugin::Flags(Plugin::PluginFlag::NoFlags));

		for (const auto* name : {"LdapPlugin", "PluginInterface", "CommandLinePluginInterface",
								 "io.talvo.Talvo.Plugins.PluginInterface", "io.talvo.Talvo.Plugins.CommandLinePluginInterface"})
		{
			QVERIFY2(object->qt_metacast(name), name);
		}

		auto* module = qobject_cast<CommandLinePluginInterface*>(object);
		QVERIFY(module);
		QCOMPARE(module->moduleName(), QStringLiteral("ldap"));
		QCOMPARE(module->moduleHelp(), QStringLiteral("Commands for configuring and testing LDAP/AD integration"));
		QCOMPARE(module->commandNames(),
				 QStringList({QStringLiteral("autoconfigurebasedn"), QStringLiteral("help"), QStringLiteral("query")}));
		QCOMPARE(module->helpForCommand(QStringLiteral("query")), QStringLiteral("Query objects from LDAP directory"));
		QCOMPARE(module->helpForCommand(QStringLiteral("autoconfigurebasedn")),
				 QStringLiteral("Auto-configure the base DN via naming context"));
		QCOMPARE(module->helpForCommand(QStringLiteral("help")), QStringLiteral("Show help about command"));
		QCOMPARE(module->helpForCommand(QStringLiteral("list")), QString());

		// talvo-cli finds the commands by their slots
		for (const auto* slot : {"handle_autoconfigurebasedn(QStringList)", "handle_query(QStringList)", "handle_help(QStringList)"})
		{
			const auto index = object->metaObject()->indexOfMethod(slot);
			QVERIFY2(index >= 0, slot);
			QCOMPARE(object->metaObject()->method(index).typeName(), "CommandLinePluginInterface::RunResult");
		}
	}

	void help_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("result");
		QTest::addColumn<QByteArray>("out");

		QTest::newRow("no command") << QStringList() << int(RunResult::InvalidCommand) << QByteArray();
		QTest::newRow("query") << QStringList{"query"} << int(RunResult::NoResult) << QueryHelp;
		QTest::newRow("autoconfigurebasedn") << QStringList{"autoconfigurebasedn"} << int(RunResult::NoResult)
											 << AutoconfigureHelp;
		QTest::newRow("help itself") << QStringList{"help"} << int(RunResult::InvalidCommand) << QByteArray();
		QTest::newRow("letter case counts") << QStringList{"Query"} << int(RunResult::InvalidCommand) << QByteArray();
	}

	void help()
	{
		QFETCH(QStringList, arguments);
		QFETCH(int, result);
		QFETCH(QByteArray, out);

		LdapPlugin plugin;
		const auto run = runCommand(plugin, QStringLiteral("help"), arguments);
		QCOMPARE(int(run.result), result);
		QCOMPARE(run.out, out);
		QCOMPARE(run.err, QByteArray());
	}

	void query_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("result");
		QTest::addColumn<QByteArray>("out");

		const auto person = [](const char* uid) {
			return QStringLiteral("uid=%1,ou=People,dc=talvo,dc=test").arg(QLatin1String(uid));
		};
		const auto special = QStringLiteral("uid=x*()\\5Cy,ou=People,dc=talvo,dc=test");
		const auto users = Settings{{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")}};
		const Settings none;

		QTest::newRow("users") << none << QStringList{"users"} << int(RunResult::NoResult)
							   << lines({person("bob"), person("anna"), person("alice"), person("carol"), special});
		QTest::newRow("users matching a*: the star is a wildcard") << users << QStringList{"users", "a*"}
																   << int(RunResult::NoResult) << lines({person("anna"), person("alice")});
		QTest::newRow("user with *()\\ in the name") << users << QStringList{"users", "x*()\\y"}
													 << int(RunResult::NoResult) << lines({special});
		QTest::newRow("groups") << Settings{{QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")}}
								<< QStringList{"groups", "teachers"} << int(RunResult::NoResult)
								<< lines({QStringLiteral("cn=teachers,ou=Groups,dc=talvo,dc=test")});
		QTest::newRow("computers") << Settings{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
											   {QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("cn")},
											   {QStringLiteral("RecursiveSearchOperations"), true}}
								   << QStringList{"computers", "pc3"} << int(RunResult::NoResult)
								   << lines({QStringLiteral("cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test")});
		QTest::newRow("locations by group")
			<< Settings{{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")}} << QStringList{"locations"}
			<< int(RunResult::NoResult) << lines({QStringLiteral("Room 101"), QStringLiteral("Room 102")});
		QTest::newRow("locations by container")
			<< Settings{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
						{QStringLiteral("ComputerLocationsByContainer"), true},
						{QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
						{QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")}}
			<< QStringList{"locations"} << int(RunResult::NoResult) << lines({QStringLiteral("Lab1"), QStringLiteral("Lab2")});
		QTest::newRow("locations by attribute")
			<< Settings{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
						{QStringLiteral("ComputerLocationsByAttribute"), true},
						{QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l")},
						{QStringLiteral("RecursiveSearchOperations"), true}}
			<< QStringList{"locations", "Room 102"} << int(RunResult::NoResult) << lines({QStringLiteral("Room 102")});
		QTest::newRow("object type in another letter case") << none << QStringList{"Users"} << int(RunResult::InvalidArguments)
															 << QByteArray();
		QTest::newRow("no object type") << none << QStringList() << int(RunResult::InvalidArguments) << QByteArray();
	}

	void query()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, arguments);
		QFETCH(int, result);
		QFETCH(QByteArray, out);

		configure(settings);
		LdapPlugin plugin;
		const auto run = runCommand(plugin, QStringLiteral("query"), arguments);
		QCOMPARE(int(run.result), result);
		QCOMPARE(run.out, out);
		QCOMPARE(run.err, QByteArray());
	}

	// the star stays a wildcard, what could end or open a filter of its own does not
	void queryFilterReachesServerEscaped()
	{
		configure({{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")}});
		LdapPlugin plugin;
		const auto run = runCommand(plugin, QStringLiteral("query"), {QStringLiteral("users"), QStringLiteral("a*()\\")});
		QCOMPARE(run.result, RunResult::NoResult);
		// slapd writes the hexadecimal digits in capitals
		QVERIFY2(m_slapd->log().toLower().contains("(uid=a*\\28\\29\\5c)(objectclass=inetorgperson)"),
				 m_slapd->log().right(2000).constData());
	}

	void queryFailureIsReported()
	{
		Slapd slapd(m_certificates);
		QVERIFY2(slapd.start(), slapd.error().constData());
		configure({{QStringLiteral("ServerPort"), slapd.port()}});
		LdapPlugin plugin;
		slapd.stop();

		const auto run = runCommand(plugin, QStringLiteral("query"), {QStringLiteral("users")});
		QCOMPARE(run.result, RunResult::Failed);
		QCOMPARE(run.out, QByteArray());
		QCOMPARE(run.err, QStringLiteral("[ERROR] Could not connect to the LDAP server 127.0.0.1:%1: Can't contact LDAP server\n")
							  .arg(slapd.port()).toUtf8());
		QVERIFY2(run.log.join('\n').contains(QStringLiteral("LDAP connect failed:")), qPrintable(run.log.join('\n')));
	}

	void autoconfigureBaseDn_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("result");
		QTest::addColumn<QByteArray>("out");
		QTest::addColumn<QByteArray>("err");
		QTest::addColumn<bool>("stored");

		const auto url = QStringLiteral("ldap://127.0.0.1:%1").arg(m_slapd->port());
		const auto configured = "[INFO] Configuring dc=talvo,dc=test as base DN and disabling naming context queries.\n";
		QTest::newRow("naming contexts") << QStringList{url, "namingContexts"} << int(RunResult::Successful)
										 << QByteArray(configured) << QByteArray() << true;
		QTest::newRow("bound with the URL's credentials")
			<< QStringList{QStringLiteral("ldap://%1:%2@127.0.0.1:%3").arg(RootDn, RootPassword).arg(m_slapd->port()),
						   "namingContexts"}
			<< int(RunResult::Successful) << QByteArray(configured) << QByteArray() << true;
		QTest::newRow("no naming context attribute on the server") << QStringList{url} << int(RunResult::Failed)
																   << QByteArray() << (FallbackWarning + BaseDnError) << false;
		QTest::newRow("bare host") << QStringList{"127.0.0.1"} << int(RunResult::InvalidArguments) << QByteArray() << UrlError
								   << false;
		QTest::newRow("no URL") << QStringList() << int(RunResult::InvalidArguments) << QByteArray() << UrlError << false;
		QTest::newRow("server gone") << QStringList{QStringLiteral("ldap://127.0.0.1:%1").arg(RfbTestSupport::freePort()),
													"namingContexts"}
									 << int(RunResult::Failed) << QByteArray() << BaseDnError << false;
	}

	void autoconfigureBaseDn()
	{
		QFETCH(QStringList, arguments);
		QFETCH(int, result);
		QFETCH(QByteArray, out);
		QFETCH(QByteArray, err);
		QFETCH(bool, stored);

		// what an earlier run stored
		configure({{QStringLiteral("BaseDN"), QStringLiteral("dc=old,dc=test")}, {QStringLiteral("QueryNamingContext"), true}});
		QVERIFY(TalvoCore::config().store()->flush(&TalvoCore::config()));
		const auto storeBefore = storedFile();

		LdapPlugin plugin;
		const auto run = runCommand(plugin, QStringLiteral("autoconfigurebasedn"), arguments);
		QCOMPARE(int(run.result), result);
		QCOMPARE(run.out, out);
		QCOMPARE(run.err, err);

		QSettings settings(m_environment->systemSettingsFile(), QSettings::IniFormat);
		if (stored)
		{
			QCOMPARE(settings.value(QStringLiteral("LDAP/BaseDN")).toString(), BaseDn);
			QCOMPARE(settings.value(QStringLiteral("LDAP/QueryNamingContext")).toBool(), false);
		}
		else
		{
			QCOMPARE(storedFile(), storeBefore);
			QCOMPARE(settings.value(QStringLiteral("LDAP/BaseDN")).toString(), QStringLiteral("dc=old,dc=test"));
		}

		// while debugging the URL is logged, never its password
		const auto log = run.log.join(QLatin1Char('\n'));
		QVERIFY2(log.contains(RootPassword) == false, qPrintable(log));
		if (arguments.value(0).startsWith(QLatin1String("ldap://")))
		{
			QVERIFY2(log.contains(QStringLiteral("querying the naming context of")), qPrintable(log));
		}
	}

private:
	void configure(const Settings& settings)
	{
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"), Group);
		config.setValue(QStringLiteral("ServerPort"), m_slapd->port(), Group);
		config.setValue(QStringLiteral("BaseDN"), BaseDn, Group);
		config.setValue(QStringLiteral("UserTree"), QStringLiteral("ou=People"), Group);
		config.setValue(QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)"), Group);
		for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
		{
			config.setValue(it.key(), it.value(), Group);
		}
	}

	QByteArray storedFile() const
	{
		QFile file(m_environment->systemSettingsFile());
		return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
	}

	// What talvo-cli does with a command: invoke its slot; the output is what the command printed.
	static Run runCommand(QObject& module, const QString& command, const QStringList& arguments)
	{
		Run run;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto output = captureOutput([&]() {
			QMetaObject::invokeMethod(&module, qPrintable(QStringLiteral("handle_") + command), Qt::DirectConnection,
									  Q_RETURN_ARG(CommandLinePluginInterface::RunResult, run.result),
									  Q_ARG(QStringList, arguments));
		});
		run.out = output.out;
		run.err = output.err;
		run.log = recorder.allTexts();
		return run;
	}

	ConfigurationTestEnvironment* m_environment;
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapPlugin>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Quiet,
											[](const ConfigurationTestEnvironment&) {
												// the URL of autoconfigurebasedn is logged while debugging
												qputenv("TALVO_LOG_LEVEL", "debug");
												return true;
											});
}

#include "tst_LdapPlugin.moc"
