// The module "keypairs" as administrators run it: talvo-cli with the plugin on key directories of its own,
// its outputs and exit codes as one table, and the key files each run leaves. One key pair is generated
// for the whole test; the other runs get copies of its files.
#include <QTest>

#include <grp.h>

#include <memory>

#include "CliSandbox.h"
#include "KeyPairsTestSupport.h"
#include "TestGroup.h"

using namespace KeyPairsTest;

namespace {

// the shell's -1
constexpr int Failure = 255;

const QString CommandList = QStringLiteral(
	"Available commands:\n"
	"    create - Create new authentication key pair\n"
	"    delete - Delete authentication key\n"
	"    export - Export public or private key\n"
	"    extract - Extract public key from existing private key\n"
	"    import - Import public or private key\n"
	"    list - List authentication keys\n"
	"    setaccessgroup - Set user group allowed to access a key\n");
const QString NotEnoughArguments =
	QStringLiteral("[ERROR] Not enough arguments given - use \"keypairs help\" for more information\n");
const QString InvalidName = QStringLiteral("[ERROR] Key name contains invalid characters!\n");
const QString InvalidType = QStringLiteral("[ERROR] Invalid key type specified! Please specify \"private\" or \"public\".\n");
const QString MissingKey =
	QStringLiteral("[ERROR] Specified key does not exist! Please use the \"list\" command to list all installed keys.\n");
const QString KeysExist =
	QStringLiteral("[ERROR] One or more key files already exist! Please delete them using the \"delete\" command.\n");
const QString Ok = QStringLiteral("[OK]\n");
const QString Fail = QStringLiteral("[FAIL]\n");

QString help(const char* usage, const char* description)
{
	return QStringLiteral("\n%1\n\n%2\n\n\n").arg(QString::fromUtf8(usage), QString::fromUtf8(description));
}

// root's capabilities to read and write whatever the permissions say, taken from the program run
const QStringList WithoutOverride{QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-all"),
								  QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--")};

}


class tst_KeyPairsCli : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
		if (hasOpenssl() == false)
		{
			QSKIP("the openssl program is the peer of these tests");
		}
		if (::geteuid() != 0)
		{
			QSKIP("needs root to make a group and to run without root's file access");
		}

		m_group = std::make_unique<TestGroup>();
		QVERIFY(m_group->isValid());

		m_master = makeSandbox();
		QVERIFY(m_master->isValid());
		m_created = m_master->run({QStringLiteral("keypairs"), QStringLiteral("create"), QStringLiteral("teacher")});
		m_privatePem = readFile(m_master->filePath(QStringLiteral("keys/private/teacher/key")));
		m_publicPem = readFile(m_master->filePath(QStringLiteral("keys/public/teacher/key")));
		QVERIFY2(m_privatePem.isEmpty() == false, m_created.error.constData());
		QVERIFY(m_publicPem.isEmpty() == false);

		m_pairId = pairIdOf(openssl({QStringLiteral("pkey"), QStringLiteral("-in"),
									 m_master->filePath(QStringLiteral("keys/private/teacher/key")), QStringLiteral("-pubout"),
									 QStringLiteral("-outform"), QStringLiteral("DER")}));
		QVERIFY(m_pairId.size() >= 8);
	}

	void createTwice()
	{
		const auto privateKey = m_master->filePath(QStringLiteral("keys/private/teacher/key"));
		const auto publicKey = m_master->filePath(QStringLiteral("keys/public/teacher/key"));

		QVERIFY(m_created.finished);
		QCOMPARE(QString::fromUtf8(m_created.output),
				 QStringLiteral("Creating new key pair for \"teacher\"\n"
								"[INFO] Newly created key pair has been saved to \"%1\" and \"%2\".\n")
						 .arg(privateKey, publicKey) +
					 Ok);
		QCOMPARE(QString::fromUtf8(m_created.error), QString());
		QCOMPARE(m_created.exitCode, 0);
		QCOMPARE(fileMode(privateKey), 0440);
		QCOMPARE(fileMode(publicKey), 0444);
		QCOMPARE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout")}), m_publicPem);

		const auto again = m_master->run({QStringLiteral("keypairs"), QStringLiteral("create"), QStringLiteral("teacher")});
		QVERIFY(again.finished);
		QCOMPARE(QString::fromUtf8(again.output), Fail);
		QCOMPARE(QString::fromUtf8(again.error), KeysExist);
		QCOMPARE(again.exitCode, Failure);
		QCOMPARE(readFile(privateKey), m_privatePem);
	}

	void run_data()
	{
		QTest::addColumn<QStringList>("setup");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<bool>("withoutOverride");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");
		// "path mode [group] [content]" of what the run left; mode "-" for no such file
		QTest::addColumn<QStringList>("after");

		const QStringList pair{QStringLiteral("pair")};
		const QStringList none;
		const auto args = [](std::initializer_list<const char*> list) {
			QStringList arguments{QStringLiteral("keypairs")};
			for (const auto* argument : list)
			{
				arguments.append(QString::fromUtf8(argument));
			}
			return arguments;
		};
		const auto list = [](std::initializer_list<const char*> items) {
			QStringList result;
			for (const auto* item : items)
			{
				result.append(QString::fromUtf8(item));
			}
			return result;
		};
		const auto row = [](const char* name, const QStringList& setup, const QStringList& arguments, const QString& output,
							const QString& error, int exitCode, const QStringList& after = {}, bool withoutOverride = false) {
			QTest::newRow(name) << setup << arguments << withoutOverride << output << error << exitCode << after;
		};

		// dispatch and help
		row("module alone", none, args({}), CommandList, QStringLiteral("[ERROR] No command given\n"), Failure);
		row("help create", none, args({"help", "create"}),
			help("create <NAME>", "This command creates a new authentication key pair with name <NAME> and saves private "
								  "and public key to the configured key directories. The parameter must be a name for the "
								  "key, which may only contain letters."),
			{}, 0);
		row("help delete", none, args({"help", "delete"}),
			help("delete <KEY>", "This command deletes the authentication key <KEY> from the configured key directory. "
								 "Please note that a key can't be recovered once it has been deleted."),
			{}, 0);
		row("help export", none, args({"help", "export"}),
			help("export <KEY> [<FILE>]", "This command exports the authentication key <KEY> to <FILE>. If <FILE> is not "
										  "specified a name will be constructed from name and type of <KEY>."),
			{}, 0);
		row("help extract", none, args({"help", "extract"}),
			help("extract <KEY>", "This command extracts the public key part from the private key <KEY> and saves it as "
								  "the corresponding public key. When setting up another master computer, it is therefore "
								  "sufficient to transfer the private key only. The public key can then be extracted."),
			{}, 0);
		row("help import", none, args({"help", "import"}),
			help("import <KEY> [<FILE>]", "This command imports the authentication key <KEY> from <FILE>. If <FILE> is not "
										  "specified a name will be constructed from name and type of <KEY>."),
			{}, 0);
		row("help list", none, args({"help", "list"}),
			help("list [details]", "This command lists all available authentication keys in the configured key "
								   "directory. If the option \"details\" is specified a table with key details will be "
								   "displayed instead. Some details might be missing if a key is not accessible e.g. due "
								   "to the lack of read permissions."),
			{}, 0);
		row("help setaccessgroup", none, args({"help", "setaccessgroup"}),
			help("setaccessgroup <KEY> <ACCESS GROUP>", "This command adjusts file access permissions to <KEY> such that "
														"only the user group <ACCESS GROUP> has read access to it."),
			{}, 0);
		row("help help", none, args({"help", "help"}), CommandList, {}, 0);
		row("help without command", none, args({"help"}), CommandList, {}, 0);
		row("help of an unknown command", none, args({"help", "frobnicate"}), CommandList,
			QStringLiteral("[ERROR] Invalid command given\n"), Failure);

		// names and types, on operations that generate nothing
		row("create without name", none, args({"create"}), {}, NotEnoughArguments, Failure);
		row("create teacher 1: blank in name", none, args({"create", "teacher 1"}), Fail, InvalidName, Failure);
		row("create a/b: slash in name", none, args({"create", "a/b"}), Fail, InvalidName, Failure);
		row("create with empty name", none, args({"create", ""}), Fail, InvalidName, Failure);
		row("extract room-101: a valid name", none, args({"extract", "room-101"}), Fail, MissingKey, Failure);
		row("extract teacher 1: blank in name", none, args({"extract", "teacher 1"}), Fail, InvalidName, Failure);
		row("delete teacher/Private: the type's letter case counts", pair, args({"delete", "teacher/Private"}), Fail,
			InvalidType, Failure, list({"keys/private/teacher/key 440"}));
		row("delete teacher: no type", pair, args({"delete", "teacher"}), Fail, InvalidType, Failure);

		// export
		row("export", pair, args({"export", "teacher/public"}),
			QStringLiteral("[INFO] Key \"teacher/public\" has been exported to \"teacher_public_key.pem\" successfully.\n") +
				Ok,
			{}, 0, list({"teacher_public_key.pem 444 - public"}));
		row("export private key: owner only", pair, args({"export", "teacher/private"}),
			QStringLiteral("[INFO] Key \"teacher/private\" has been exported to \"teacher_private_key.pem\" successfully.\n") +
				Ok,
			{}, 0, list({"teacher_private_key.pem 600 - private"}));
		row("export again without -f", list({"pair", "file teacher_public_key.pem old 644"}), args({"export", "teacher/public"}),
			Fail, QStringLiteral("[ERROR] File \"teacher_public_key.pem\" already exists.\n"), Failure,
			list({"teacher_public_key.pem 644 - old"}));
		row("export again with -f as second argument", list({"pair", "file teacher_public_key.pem old 644"}),
			args({"export", "teacher/public", "-f"}),
			QStringLiteral("[INFO] Key \"teacher/public\" has been exported to \"teacher_public_key.pem\" successfully.\n") +
				Ok,
			{}, 0, list({"teacher_public_key.pem 444 - public", "-f -"}));
		row("export to a file again with -f after it", list({"pair", "file out/teacher.pem old 644"}),
			args({"export", "teacher/private", "out/teacher.pem", "-f"}),
			QStringLiteral("[INFO] Key \"teacher/private\" has been exported to \"out/teacher.pem\" successfully.\n") + Ok,
			{}, 0, list({"out/teacher.pem 600 - private"}));

		// import
		row("import with a file as first argument", list({"file teacher_public_key.pem public 644"}),
			args({"import", "teacher_public_key.pem"}), {},
			QStringLiteral("[ERROR] Please specify the key name (e.g. \"teacher/public\") as the first argument.\n"
						   "[ERROR] Invalid arguments given\n"),
			Failure, list({"keys/public/teacher/key -"}));
		row("import without a file", none, args({"import", "teacher/public"}), Fail,
			QStringLiteral("[ERROR] Failed read input file. Please check your permissions.\n"), Failure);
		row("import from the exported file's name", list({"file teacher_public_key.pem public 644"}),
			args({"import", "teacher/public"}),
			QStringLiteral("[INFO] Key \"teacher/public\" has been imported successfully. Please check file permissions of "
						   "\"%ROOT%/keys/public/teacher/key\" in order to prevent unauthorized accesses.\n") +
				Ok,
			{}, 0, list({"keys/public/teacher/key 444 - public"}));
		row("import private key readable by all", list({"file teacher_private_key.pem private 666"}),
			args({"import", "teacher/private"}),
			QStringLiteral("[INFO] Key \"teacher/private\" has been imported successfully. Please check file permissions of "
						   "\"%ROOT%/keys/private/teacher/key\" in order to prevent unauthorized accesses.\n") +
				Ok,
			{}, 0, list({"keys/private/teacher/key 440 - private"}));

		// list
		row("list", pair, args({"list"}), QStringLiteral("teacher/private\nteacher/public\n"), {}, 0);
		row("list Details: the option's letter case counts", pair, args({"list", "Details"}),
			QStringLiteral("teacher/private\nteacher/public\n"), {}, 0);
		row("list without keys", none, args({"list"}), {}, {}, 0);
		row("list details", list({"pair", "file keys/private/garbage/key garbage 440", "file keys/public/locked/key public 0"}),
			args({"list", "details"}),
			QStringLiteral("+---------+---------+{RULE}+--------------+\n"
						   "| NAME    | TYPE    | {HEAD}| ACCESS GROUP |\n"
						   "+---------+---------+{RULE}+--------------+\n"
						   "| garbage | private | {UNKNOWN}| root         |\n"
						   "| locked  | public  | {NONE}| root         |\n"
						   "| teacher | private | {ID}| root         |\n"
						   "| teacher | public  | {ID}| root         |\n"
						   "+---------+---------+{RULE}+--------------+\n"),
			{}, 0, {}, true);
		row("list details without keys", none, args({"list", "details"}),
			QStringLiteral("+------+------+---------+--------------+\n"
						   "| NAME | TYPE | PAIR ID | ACCESS GROUP |\n"
						   "+------+------+---------+--------------+\n"
						   "+------+------+---------+--------------+\n"),
			{}, 0);

		// access groups
		row("setaccessgroup", pair, args({"setaccessgroup", "teacher/private", "%GROUP%"}),
			QStringLiteral("[INFO] Key \"teacher/private\" is now accessible by user group \"%GROUP%\".\n") + Ok, {}, 0,
			list({"keys/private/teacher/key 440 %GROUP% private", "keys/public/teacher/key 444 root public"}));
		row("setaccessgroup with one argument", pair, args({"setaccessgroup", "teacher/private"}), {}, NotEnoughArguments,
			Failure, list({"keys/private/teacher/key 440 root"}));
		row("setaccessgroup of an unknown group", pair, args({"setaccessgroup", "teacher/public", "no-such-group-talvo"}), Fail,
			QStringLiteral("[ERROR] Failed to set owner of key file \"%ROOT%/keys/public/teacher/key\" to "
						   "\"no-such-group-talvo\". Please check your permissions.\n"),
			Failure, list({"keys/public/teacher/key 444 root"}));

		// delete and extract
		row("delete", pair, args({"delete", "teacher/public"}), QStringLiteral("[INFO] \n") + Ok, {}, 0,
			list({"keys/public/teacher -", "keys/public/teacher/key -", "keys/private/teacher/key 440"}));
		row("delete with another file in the key's directory", list({"pair", "file keys/private/teacher/notes.txt old 644"}),
			args({"delete", "teacher/private"}), Fail,
			QStringLiteral("[ERROR] Could not remove key file directory \"%ROOT%/keys/private/teacher\"! Please check your "
						   "permissions.\n"),
			Failure, list({"keys/private/teacher/key -", "keys/private/teacher/notes.txt 644"}));
		row("delete that fails keeps the key's mode", list({"pair", "chmod keys/public/teacher 555"}),
			args({"delete", "teacher/public"}), Fail,
			QStringLiteral("[ERROR] Could not remove key file \"%ROOT%/keys/public/teacher/key\"! Please check your "
						   "permissions.\n"),
			Failure, list({"keys/public/teacher/key 444 - public"}), true);
		row("extract", list({"file keys/private/teacher/key private 440"}), args({"extract", "teacher"}),
			QStringLiteral("[INFO] \n") + Ok, {}, 0, list({"keys/public/teacher/key 444 - public"}));
		row("extract with the public key there", pair, args({"extract", "teacher"}), Fail, KeysExist, Failure);
	}

	void run()
	{
		QFETCH(QStringList, setup);
		QFETCH(QStringList, arguments);
		QFETCH(bool, withoutOverride);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);
		QFETCH(QStringList, after);

		const auto cli = makeSandbox();
		QVERIFY(cli->isValid());
		for (const auto& step : setup)
		{
			QVERIFY2(prepare(*cli, step), qPrintable(step));
		}
		for (auto& argument : arguments)
		{
			argument = filled(argument, *cli);
		}

		const auto result = cli->run(arguments, {}, withoutOverride ? WithoutOverride : QStringList());
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), filled(output, *cli));
		QCOMPARE(QString::fromUtf8(result.error), filled(error, *cli));
		QCOMPARE(result.exitCode, exitCode);

		for (const auto& entry : after)
		{
			const auto parts = filled(entry, *cli).split(QLatin1Char(' '));
			const auto file = cli->filePath(parts.value(0));
			const auto mode = parts.value(1);
			QCOMPARE(fileMode(file), mode == QLatin1String("-") ? -1 : mode.toInt(nullptr, 8));
			if (parts.value(2, QStringLiteral("-")) != QLatin1String("-"))
			{
				QCOMPARE(groupOf(file), parts[2]);
			}
			if (parts.size() > 3)
			{
				QCOMPARE(readFile(file), content(parts[3]));
			}
		}
	}

	// a key pair moves to another computer's configuration through its exported files
	void exportImportRoundTrip()
	{
		const auto other = makeSandbox();
		QVERIFY(other->isValid());

		for (const auto* type : {"private", "public"})
		{
			const auto key = QStringLiteral("teacher/%1").arg(QLatin1String(type));
			const auto file = m_master->filePath(QStringLiteral("teacher_%1_key.pem").arg(QLatin1String(type)));
			const auto exported = m_master->run({QStringLiteral("keypairs"), QStringLiteral("export"), key, file, QStringLiteral("-f")});
			QVERIFY2(exported.exitCode == 0, exported.error.constData());
			const auto imported = other->run({QStringLiteral("keypairs"), QStringLiteral("import"), key, file});
			QVERIFY2(imported.exitCode == 0, imported.error.constData());
		}

		QCOMPARE(readFile(other->filePath(QStringLiteral("keys/private/teacher/key"))), m_privatePem);
		QCOMPARE(readFile(other->filePath(QStringLiteral("keys/public/teacher/key"))), m_publicPem);
		const auto listed = other->run({QStringLiteral("keypairs"), QStringLiteral("list"), QStringLiteral("details")});
		QVERIFY(listed.finished);
		QCOMPARE(QString::fromUtf8(listed.output).count(m_pairId), 2);
	}

private:
	std::unique_ptr<CliSandbox> makeSandbox() const
	{
		auto sandbox = std::make_unique<CliSandbox>(QStringList{QStringLiteral("linux-platform"), QStringLiteral("keypairs")});
		sandbox->setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), sandbox->filePath(QStringLiteral("keys/private")));
		sandbox->setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), sandbox->filePath(QStringLiteral("keys/public")));
		return sandbox;
	}

	QByteArray content(const QString& name) const
	{
		if (name == QLatin1String("public"))
		{
			return m_publicPem;
		}
		if (name == QLatin1String("private"))
		{
			return m_privatePem;
		}
		if (name == QLatin1String("garbage"))
		{
			return "no key at all\n";
		}
		return name.toUtf8();
	}

	bool prepare(const CliSandbox& cli, const QString& step) const
	{
		const auto parts = step.split(QLatin1Char(' '));
		const auto& command = parts[0];
		if (command == QLatin1String("pair"))
		{
			return writeFile(cli.filePath(QStringLiteral("keys/private/teacher/key")), m_privatePem, 0440) &&
				   writeFile(cli.filePath(QStringLiteral("keys/public/teacher/key")), m_publicPem, 0444);
		}
		if (command == QLatin1String("file"))
		{
			return writeFile(cli.filePath(parts.value(1)), content(parts.value(2)), mode_t(parts.value(3).toInt(nullptr, 8)));
		}
		if (command == QLatin1String("chmod"))
		{
			return ::chmod(QFile::encodeName(cli.filePath(parts.value(1))).constData(), mode_t(parts.value(2).toInt(nullptr, 8))) == 0;
		}
		return false;
	}

	// the pair ID's column is as wide as the ID
	QString filled(QString text, const CliSandbox& cli) const
	{
		const auto width = int(qMax(m_pairId.size(), qsizetype(7))) + 2;
		const auto cell = [&](const QString& value) { return value.leftJustified(width - 1); };
		return text.replace(QLatin1String("%ROOT%"), cli.path())
			.replace(QLatin1String("%GROUP%"), m_group->name())
			.replace(QLatin1String("{RULE}"), QString(width, QLatin1Char('-')))
			.replace(QLatin1String("{HEAD}"), cell(QStringLiteral("PAIR ID")))
			.replace(QLatin1String("{UNKNOWN}"), cell(QStringLiteral("???")))
			.replace(QLatin1String("{NONE}"), cell(QStringLiteral("<N/A>")))
			.replace(QLatin1String("{ID}"), cell(m_pairId));
	}

	static QString groupOf(const QString& fileName)
	{
		struct stat status{};
		if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
		{
			return {};
		}
		const auto* entry = ::getgrgid(status.st_gid);
		return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
	}

	std::unique_ptr<TestGroup> m_group;
	std::unique_ptr<CliSandbox> m_master;
	CliSandbox::Result m_created;
	QByteArray m_privatePem;
	QByteArray m_publicPem;
	QString m_pairId;

};


QTEST_GUILESS_MAIN(tst_KeyPairsCli)

#include "tst_KeyPairsCli.moc"
