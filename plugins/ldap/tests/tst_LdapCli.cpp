// The module "ldap" as users run it: talvo-cli with the ldap plugin against a real slapd, its printed
// outputs and exit codes, what the server was asked and what autoconfigurebasedn leaves in the store.
#include <QTest>

#include "CliSandbox.h"
#include "LdapTestServer.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

// the shell's -1
constexpr int Failure = 255;

const QString Group = QStringLiteral("LDAP");

const QString CommandList = QStringLiteral(
	"Available commands:\n"
	"    autoconfigurebasedn - Auto-configure the base DN via naming context\n"
	"    help - Show help about command\n"
	"    query - Query objects from LDAP directory\n");
const QString QueryHelp = QStringLiteral(
	"\nldap query <object type> [filter]\n\n"
	"Query objects from configured LDAP directory where <object type> may be one\n"
	"of \"locations\", \"computers\", \"groups\" or \"users\". You can optionally\n"
	"specify a filter such as \"foo*\".\n\n");
const QString AutoconfigureHelp = QStringLiteral(
	"\nldap autoconfigurebasedn <LDAP URL> [<naming context attribute name>]\n\n"
	"Automatically configures the LDAP base DN configuration setting by querying\n"
	"the naming context attribute from given LDAP server. The LDAP url parameter\n"
	"needs to follow the schema:\n\n"
	"  ldap[s]://[user[:password]@]hostname[:port]\n\n");
const QString InvalidArguments = QStringLiteral("[ERROR] Invalid arguments given\n");
const QString UrlError = QStringLiteral(
	"[ERROR] Please specify a valid LDAP url following the schema \"ldap[s]://[user[:password]@]hostname[:port]\"\n");
const QString OldBaseDn = QStringLiteral("dc=old,dc=test");

QString lines(const QStringList& list)
{
	QString text;
	for (const auto& line : list)
	{
		text += line + QLatin1Char('\n');
	}
	return text;
}

}


class tst_LdapCli : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());

		Slapd stopped(m_certificates);
		QVERIFY2(stopped.start(), stopped.error().constData());
		m_stoppedPort = stopped.port();
		stopped.stop();
	}

	void run_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");
		// text the server's log shows for this run (lower case, as slapd writes hexadecimal digits in capitals)
		QTest::addColumn<QByteArray>("serverLog");
		// LDAP key -> what "config get" prints for it afterwards
		QTest::addColumn<Settings>("stored");

		const Settings none;
		const auto args = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
		const auto row = [&](const char* name, const Settings& settings, const QStringList& arguments, const QString& output,
							 const QString& error, int exitCode, const QByteArray& serverLog = {},
							 const Settings& stored = {}) {
			QTest::newRow(name) << settings << arguments << output << error << exitCode << serverLog << stored;
		};
		const auto person = [](const char* uid) {
			return QStringLiteral("uid=%1,ou=People,dc=talvo,dc=test").arg(QLatin1String(uid));
		};
		const auto special = QStringLiteral("uid=x*()\\5Cy,ou=People,dc=talvo,dc=test");
		const Settings loginNames{{QStringLiteral("UserLoginNameAttribute"), QStringLiteral("uid")}};
		const auto ok = QStringLiteral("[OK]\n");
		const Settings computers{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
								 {QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("cn")},
								 {QStringLiteral("RecursiveSearchOperations"), true}};

		// help and dispatch
		row("module alone", none, args("ldap"), CommandList, QStringLiteral("[ERROR] No command given\n"), Failure);
		row("help query", none, args("ldap help query"), QueryHelp, {}, 0);
		row("help autoconfigurebasedn", none, args("ldap help autoconfigurebasedn"), AutoconfigureHelp, {}, 0);
		row("help without command", none, args("ldap help"), CommandList, {}, 0);
		row("unknown command", none, args("ldap list"), CommandList, QStringLiteral("[ERROR] Invalid command given\n"),
			Failure);

		// queries: the results alone on standard output
		row("query users", none, args("ldap query users"),
			lines({person("bob"), person("anna"), person("alice"), person("carol"), special}), {}, 0);
		row("query users a*: the star is a wildcard", loginNames, args("ldap query users a*"),
			lines({person("anna"), person("alice")}), {}, 0, "(uid=a*)(objectclass=inetorgperson)");
		row("query user with *()\\ in the name: all but the star escaped", loginNames,
			{QStringLiteral("ldap"), QStringLiteral("query"), QStringLiteral("users"), QStringLiteral("x*()\\y")},
			lines({special}), {}, 0, "(uid=x*\\28\\29\\5cy)");
		row("query users *)(uid=*: no filter of its own", loginNames,
			{QStringLiteral("ldap"), QStringLiteral("query"), QStringLiteral("users"), QStringLiteral("*)(uid=*")}, {}, {},
			0, "(uid=*\\29\\28uid=*)");
		row("query users nobody: nothing found is no failure", loginNames, args("ldap query users nobody"), {}, {}, 0);
		row("query groups", {{QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")}}, args("ldap query groups teachers"),
			lines({QStringLiteral("cn=teachers,ou=Groups,dc=talvo,dc=test")}), {}, 0);
		row("query groups teach*", {{QStringLiteral("GroupTree"), QStringLiteral("ou=Groups")}},
			args("ldap query groups teach*"), lines({QStringLiteral("cn=teachers,ou=Groups,dc=talvo,dc=test")}), {}, 0,
			"(cn=teach*)");
		row("query computers", computers, args("ldap query computers pc3"),
			lines({QStringLiteral("cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test")}), {}, 0);
		row("query computers *3", computers, args("ldap query computers *3"),
			lines({QStringLiteral("cn=pc3,ou=Lab2,ou=Computers,dc=talvo,dc=test")}), {}, 0, "(cn=*3)");
		row("query locations by group", {{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")}},
			args("ldap query locations"), lines({QStringLiteral("Room 101"), QStringLiteral("Room 102")}), {}, 0);
		row("query locations *2", {{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")}},
			args("ldap query locations *2"), lines({QStringLiteral("Room 102")}), {}, 0, "(cn=*2)");
		row("query locations by container",
			{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
			 {QStringLiteral("ComputerLocationsByContainer"), true},
			 {QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
			 {QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")}},
			args("ldap query locations"), lines({QStringLiteral("Lab1"), QStringLiteral("Lab2")}), {}, 0);
		row("query locations by attribute",
			{{QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers")},
			 {QStringLiteral("ComputerLocationsByAttribute"), true},
			 {QStringLiteral("ComputerLocationAttribute"), QStringLiteral("l")},
			 {QStringLiteral("RecursiveSearchOperations"), true}},
			{QStringLiteral("ldap"), QStringLiteral("query"), QStringLiteral("locations"), QStringLiteral("Room 102")},
			lines({QStringLiteral("Room 102")}), {}, 0);
		row("query Users: the object type's letter case counts", none, args("ldap query Users"), {}, InvalidArguments,
			Failure);
		row("query without object type", none, args("ldap query"), {}, InvalidArguments, Failure);

		// a failure is no empty result: its reason on standard error, the status line alone on standard output
		const auto fail = QStringLiteral("[FAIL]\n");
		row("query of a stopped server", {{QStringLiteral("ServerPort"), m_stoppedPort}}, args("ldap query users"), fail,
			QStringLiteral("[ERROR] Could not connect to the LDAP server 127.0.0.1:%1: Can't contact LDAP server\n")
				.arg(m_stoppedPort),
			Failure);
		row("query with a failing certificate check",
			{{QStringLiteral("ConnectionSecurity"), 1}, {QStringLiteral("TLSVerifyMode"), 2},
			 {QStringLiteral("TLSCACertificateFile"), m_certificates.otherCaFile()}},
			args("ldap query users"), fail,
			QStringLiteral("[ERROR] Could not connect to the LDAP server 127.0.0.1:%1 over TLS: Connect error ((unknown error code))\n")
				.arg(m_slapd->port()),
			Failure);

		// the base DN from the server's naming context, over what an earlier run stored
		const Settings earlier{{QStringLiteral("BaseDN"), OldBaseDn}, {QStringLiteral("QueryNamingContext"), true}};
		const Settings unchanged{{QStringLiteral("BaseDN"), OldBaseDn}, {QStringLiteral("QueryNamingContext"), QStringLiteral("true")}};
		const auto url = QStringLiteral("ldap://127.0.0.1:%1").arg(m_slapd->port());
		row("autoconfigurebasedn", earlier, {QStringLiteral("ldap"), QStringLiteral("autoconfigurebasedn"), url,
											 QStringLiteral("namingContexts")},
			QStringLiteral("[INFO] Configuring dc=talvo,dc=test as base DN and disabling naming context queries.\n") + ok,
			{}, 0, {},
			{{QStringLiteral("BaseDN"), BaseDn}, {QStringLiteral("QueryNamingContext"), QStringLiteral("false")}});
		row("autoconfigurebasedn without naming context attribute", earlier,
			{QStringLiteral("ldap"), QStringLiteral("autoconfigurebasedn"), url}, QStringLiteral("[FAIL]\n"),
			QStringLiteral("[WARNING] No naming context attribute name given - falling back to configured value.\n"
						   "[ERROR] Could not query base DN. Please check your LDAP configuration.\n"),
			Failure, {}, unchanged);
		row("autoconfigurebasedn of a bare host", earlier, args("ldap autoconfigurebasedn 127.0.0.1 namingContexts"), {},
			UrlError + InvalidArguments, Failure, {}, unchanged);
		row("autoconfigurebasedn without URL", earlier, args("ldap autoconfigurebasedn"), {}, UrlError + InvalidArguments,
			Failure, {}, unchanged);
	}

	void run()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, arguments);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);
		QFETCH(QByteArray, serverLog);
		QFETCH(Settings, stored);

		CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("ldap")});
		QVERIFY(cli.isValid());
		// the machine's ldap.conf stays out
		cli.setEnvironment(QStringLiteral("LDAPNOINIT"), QStringLiteral("1"));
		Settings values{{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")},
						{QStringLiteral("ServerPort"), m_slapd->port()},
						{QStringLiteral("BaseDN"), BaseDn},
						{QStringLiteral("UserTree"), QStringLiteral("ou=People")},
						{QStringLiteral("UsersFilter"), QStringLiteral("(objectClass=inetOrgPerson)")}};
		values.insert(settings);
		for (auto it = values.constBegin(); it != values.constEnd(); ++it)
		{
			cli.setValue(Group + QLatin1Char('/') + it.key(), it.value());
		}

		const auto logBefore = m_slapd->log().size();
		const auto result = cli.run(arguments);
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), output);
		QCOMPARE(QString::fromUtf8(result.error), error);
		QCOMPARE(result.exitCode, exitCode);

		if (serverLog.isEmpty() == false)
		{
			const auto log = m_slapd->log().mid(logBefore).toLower();
			QVERIFY2(log.contains(serverLog), log.constData());
		}

		for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
		{
			const auto value = cli.run({QStringLiteral("config"), QStringLiteral("get"), Group + QLatin1Char('/') + it.key()});
			QVERIFY(value.finished);
			QCOMPARE(QString::fromUtf8(value.output), it.value().toString() + QLatin1Char('\n'));
			QCOMPARE(QString::fromUtf8(value.error), QString());
			QCOMPARE(value.exitCode, 0);
		}
	}

private:
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	int m_stoppedPort{0};

};


QTEST_GUILESS_MAIN(tst_LdapCli)

#include "tst_LdapCli.moc"
