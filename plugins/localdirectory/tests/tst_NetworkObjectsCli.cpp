// The module "networkobjects" as users run it: talvo-cli with the local directory against a system
// store of its own, each case a transcript of commands with what they print and return, and the
// stored list afterwards.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include "CliSandbox.h"
#include "NetworkObject.h"

namespace {

using Type = NetworkObject::Type;

// the shell's -1
constexpr int Failure = 255;

struct Step
{
	Step(const QStringList& arguments, const QString& output = {}, const QString& error = {}, int exitCode = 0) :
		arguments(arguments),
		output(output),
		error(error),
		exitCode(exitCode)
	{
	}

	QStringList arguments;
	QString output;
	QString error;
	int exitCode;
};
using Transcript = QList<Step>;

const QString Ok = QStringLiteral("[OK]\n");
const QString Fail = QStringLiteral("[FAIL]\n");

NetworkObject location(const QString& name)
{
	return NetworkObject(Type::Location, name);
}

NetworkObject computer(const QString& name, const QString& host, const QString& mac = {}, const QUuid& parent = {})
{
	return NetworkObject(Type::Host, name, host, mac, {}, {}, parent);
}

QString uidText(const NetworkObject& object)
{
	return object.uid().toString(QUuid::WithoutBraces);
}

QString computerLine(const QString& name, const QString& host, const QString& mac = {})
{
	return QStringLiteral("\tComputer \"%1\" (host address: \"%2\" MAC address: \"%3\")\n").arg(name, host, mac);
}

QJsonArray storedList(const CliSandbox& cli)
{
	const QSettings settings(cli.systemSettingsFile(), QSettings::IniFormat);
	const auto text = settings.value(QStringLiteral("LocalDirectory/NetworkObjects")).toString();
	if (text.isEmpty())
	{
		return {};
	}
	const auto prefix = QStringLiteral("@JsonValue(");
	if (text.startsWith(prefix) == false)
	{
		return {QStringLiteral("unexpected value: ") + text};
	}
	const auto base64 = text.mid(prefix.size()).chopped(1).toLatin1();
	return QJsonDocument::fromJson(QByteArray::fromBase64(base64)).object().value(QStringLiteral("a")).toArray();
}

const QString CommandList = QStringLiteral(
	"Available commands:\n"
	"    add - Add a location or computer\n"
	"    clear - Clear all locations and computers\n"
	"    dump - Dump all or individual locations and computers\n"
	"    export - Export objects to given file\n"
	"    help - Show help for specific command\n"
	"    import - Import objects from given file\n"
	"    list - List all locations and computers\n"
	"    remove - Remove a location or computer\n");
const QString InvalidCommand = QStringLiteral("[ERROR] Invalid command given\n");
const QString ClearHelp = QStringLiteral(
	"\nUSAGE\n\n"
	"    networkobjects clear \n\n"
	"DESCRIPTION\n\n"
	"    Removes all locations and computers from the directory.\n\n");

const QString AddHelp = QStringLiteral(
	"\nUSAGE\n\n"
	"    networkobjects add <TYPE> <NAME> [<HOST ADDRESS>] [<MAC ADDRESS>] [<PARENT>]\n\n"
	"DESCRIPTION\n\n"
	"    Adds an object where TYPE can be one of \"location\" or \"computer\". PARENT can be specified by name or UUID.\n\n"
	"EXAMPLES\n\n"
	"    * Add a room:\n\n"
	"        networkobjects add location \"Room 01\"\n\n"
	"    * Add a computer to room \"Room 01\":\n\n"
	"        networkobjects add computer \"Computer 01\" pc01.school.example 11:22:33:44:55:66 \"Room 01\"\n\n");

const QString RemoveHelp = QStringLiteral(
	"\nUSAGE\n\n"
	"    networkobjects remove <OBJECT>\n\n"
	"DESCRIPTION\n\n"
	"    Removes the specified object from the directory. OBJECT can be specified by name or UUID. "
	"Removing a location will also remove all related computers.\n\n"
	"EXAMPLES\n\n"
	"    * Remove a computer by name:\n\n"
	"        networkobjects remove \"Computer 01\"\n\n"
	"    * Remove an object by UUID:\n\n"
	"        networkobjects remove 068914fc-0f87-45df-a5b9-099a2a6d9141\n\n");

const QString ImportHelp = QStringLiteral(
	"\nUSAGE\n\n"
	"    networkobjects import <FILE> [location <LOCATION>] [format <FORMAT-STRING-WITH-PLACEHOLDERS>] "
	"[regex <REGULAR-EXPRESSION-WITH-PLACEHOLDER>]\n\n"
	"DESCRIPTION\n\n"
	"    Imports objects from the specified text file using the given format string or regular expression "
	"containing one or multiple placeholders. Valid placeholders are: %location% %name% %host% %mac% %type%\n\n"
	"EXAMPLES\n\n"
	"    * Import simple CSV file to a single room:\n\n"
	"        networkobjects import computers.csv location \"Room 01\" format \"%name%;%host%;%mac%\"\n\n"
	"    * Import CSV file with location name in first column:\n\n"
	"        networkobjects import computers-with-rooms.csv format \"%location%;%name%;%mac%\"\n\n"
	"    * Import text file with with key/value pairs using regular expressions:\n\n"
	"        networkobjects import hostlist.txt location \"Room 01\" regex \"^NAME:(%name%:.*)\\s+HOST:(%host%:.*)$\"\n\n"
	"    * Import arbitrarily formatted data:\n\n"
	"        networkobjects import data.txt regex '^\"(%location%:[^\"]+)\";\"(%host%:[a-z\\d\\.]+)\".*$'\n\n");

const QString ExportHelp = QStringLiteral(
	"\nUSAGE\n\n"
	"    networkobjects export <FILE> [location <LOCATION>] [format <FORMAT-STRING-WITH-PLACEHOLDERS>]\n\n"
	"DESCRIPTION\n\n"
	"    Exports objects to the specified text file using the given format string containing one or multiple "
	"placeholders. Valid placeholders are: %location% %name% %host% %mac% %type%\n\n"
	"EXAMPLES\n\n"
	"    * Export all objects to a CSV file:\n\n"
	"        networkobjects export objects.csv format \"%type%;%name%;%host%;%mac%\"\n\n"
	"    * Export all computers in a specific location to a CSV file:\n\n"
	"        networkobjects export computers.csv location \"Room 01\" format \"%name%;%host%;%mac%\"\n\n");

// The type and name columns are as wide as their longest cell; uids, addresses and the header fix the others.
QString dumpTable(int typeWidth, int nameWidth, const QList<std::pair<NetworkObject, QString>>& rows)
{
	const auto ruler = QStringLiteral("+%1+%1+%2+%3+--------------+-------------+\n")
						   .arg(QString(38, QLatin1Char('-')), QString(typeWidth + 2, QLatin1Char('-')),
								QString(nameWidth + 2, QLatin1Char('-')));
	auto text = ruler +
				QStringLiteral("| Object UUID                          | Parent UUID                          | %1 | %2 "
							   "| Host address | MAC address |\n")
					.arg(QStringLiteral("Type").leftJustified(typeWidth), QStringLiteral("Name").leftJustified(nameWidth)) +
				ruler;
	for (const auto& [object, type] : rows)
	{
		text += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
					.arg(uidText(object), object.parentUid().toString(QUuid::WithoutBraces), type.leftJustified(typeWidth),
						 object.name().leftJustified(nameWidth), object.hostAddress().leftJustified(12),
						 object.macAddress().leftJustified(11));
	}
	return text + ruler;
}

}

Q_DECLARE_METATYPE(Transcript)


class tst_NetworkObjectsCli : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/talvo-cli")),
				 "talvo-cli has not been built");
	}

	void transcript_data()
	{
		QTest::addColumn<QJsonArray>("preset");
		QTest::addColumn<Transcript>("transcript");
		QTest::addColumn<QJsonArray>("stored");

		const auto room = location(QStringLiteral("Room 01"));
		const auto args = [](std::initializer_list<const char*> words) {
			QStringList list{QStringLiteral("networkobjects")};
			for (const auto* word : words)
			{
				list.append(QString::fromUtf8(word));
			}
			return list;
		};
		const auto roomLine = QStringLiteral("Location \"Room 01\"\n");

		QTest::newRow("two Room 01: one location, and remove takes both")
			<< QJsonArray() << Transcript{{args({"add", "location", "Room 01"}), Ok},
						  {args({"add", "location", "Room 01"}), Ok},
						  {args({"list"}), roomLine},
						  {args({"dump"}), dumpTable(8, 7, {{room, QStringLiteral("Location")}, {room, QStringLiteral("Location")}})},
						  {args({"remove", "Room 01"}), Ok},
						  {args({"list"}), {}}}
			<< QJsonArray();

		QTest::newRow("Location with a capital L")
			<< QJsonArray() << Transcript{{args({"add", "Location", "Room 01"}), Fail,
						   QStringLiteral("[ERROR] Invalid type specified. Valid values are \"location\" or \"computer\".\n"),
						   Failure}}
			<< QJsonArray();

		const auto pc1Alone = computer(QStringLiteral("PC1"), QStringLiteral("PC1"));
		QTest::newRow("PC1 alone: its name as host address, no parent")
			<< QJsonArray() << Transcript{{args({"add", "computer", "PC1"}), Ok},
						  {args({"list"}), computerLine(QStringLiteral("PC1"), QStringLiteral("PC1"))}}
			<< QJsonArray{QJsonObject{{"Type", 3}, {"Uid", pc1Alone.uid().toString()}, {"Name", "PC1"}, {"HostAddress", "PC1"}}};

		const auto pc1 = computer(QStringLiteral("pc1"), QStringLiteral("10.0.0.1"), {}, room.uid());
		const auto pc2 = computer(QStringLiteral("pc2"), QStringLiteral("10.0.0.2"), QStringLiteral("aa:bb"), room.uid());
		const auto sub = computer(QStringLiteral("sub"), QStringLiteral("10.0.0.3"), {}, pc1.uid());
		const auto roomUid = room.uid().toString().toUtf8();
		QTest::newRow("parent by name, by uid and a computer")
			<< QJsonArray() << Transcript{{args({"add", "location", "Room 01"}), Ok},
						  {args({"add", "computer", "pc1", "10.0.0.1", "", "Room 01"}), Ok},
						  {args({"add", "computer", "pc2", "10.0.0.2", "aa:bb", roomUid.constData()}), Ok},
						  {args({"add", "computer", "sub", "10.0.0.3", "", "pc1"}), Ok},
						  {args({"list"}), roomLine + computerLine(QStringLiteral("pc1"), QStringLiteral("10.0.0.1")) +
											   computerLine(QStringLiteral("sub"), QStringLiteral("10.0.0.3")) +
											   computerLine(QStringLiteral("pc2"), QStringLiteral("10.0.0.2"), QStringLiteral("aa:bb"))},
						  {args({"list", "ROOM 01"}), computerLine(QStringLiteral("pc1"), QStringLiteral("10.0.0.1")) +
														  computerLine(QStringLiteral("sub"), QStringLiteral("10.0.0.3")) +
														  computerLine(QStringLiteral("pc2"), QStringLiteral("10.0.0.2"),
																	   QStringLiteral("aa:bb"))},
						  {args({"list", "pc1"}), {}}}
			<< QJsonArray{room.toJson(), pc1.toJson(), pc2.toJson(), sub.toJson()};

		const auto stray = computer(QStringLiteral("pc9"), QStringLiteral("10.0.0.9"));
		QTest::newRow("parent that matches nothing: stored without one, with a warning")
			<< QJsonArray() << Transcript{{args({"add", "computer", "pc9", "10.0.0.9", "", "Nowhere"}), Ok,
						   QStringLiteral("[WARNING] No location or computer \"Nowhere\" found: the computer is stored "
										  "without a location.\n")},
						  {args({"list"}), computerLine(QStringLiteral("pc9"), QStringLiteral("10.0.0.9"))}}
			<< QJsonArray{stray.toJson()};

		const auto twin1 = computer(QStringLiteral("twin"), QStringLiteral("10.0.0.1"));
		const auto twin2 = computer(QStringLiteral("twin"), QStringLiteral("10.0.0.2"));
		QTest::newRow("remove of a shared name takes the first")
			<< QJsonArray() << Transcript{{args({"add", "computer", "twin", "10.0.0.1"}), Ok},
						  {args({"add", "computer", "twin", "10.0.0.2"}), Ok},
						  {args({"remove", "twin"}), Ok},
						  {args({"dump", "twin"}), dumpTable(8, 4, {{twin2, QStringLiteral("Computer")}})}}
			<< QJsonArray{twin2.toJson()};

		const auto other = location(QStringLiteral("Room 02"));
		const auto keep = computer(QStringLiteral("keep"), QStringLiteral("10.0.0.5"), {}, other.uid());
		QTest::newRow("remove of a location by uid takes its computers")
			<< QJsonArray() << Transcript{{args({"add", "location", "Room 01"}), Ok},
						  {args({"add", "location", "Room 02"}), Ok},
						  {args({"add", "computer", "pc1", "10.0.0.1", "", "Room 01"}), Ok},
						  {args({"add", "computer", "keep", "10.0.0.5", "", "Room 02"}), Ok},
						  {args({"remove", uidText(room).toUtf8().constData()}), Ok},
						  {args({"remove", "Room 01"}), Fail, QStringLiteral("[ERROR] Specified object not found.\n"), Failure}}
			<< QJsonArray{other.toJson(), keep.toJson()};

		const NetworkObject none{QJsonObject()};
		QTest::newRow("dump of nothing: two null uids and None")
			<< QJsonArray() << Transcript{{args({"dump", "nothing"}), dumpTable(4, 4, {{none, QStringLiteral("None")}})}}
			<< QJsonArray();

		QTest::newRow("clear")
			<< QJsonArray() << Transcript{{args({"add", "location", "Room 01"}), Ok},
						  {args({"clear", "ignored"}), Ok},
						  {args({"list"}), {}}}
			<< QJsonArray();

		// stored by hand: parents in a cycle, and an element without uid, which every parentless one would
		// otherwise count as its child
		const QJsonArray tangled{
			QJsonObject{{"Type", 2}, {"Uid", "{0a000000-0000-0000-0000-000000000001}"}, {"Name", "Lab"}},
			QJsonObject{{"Type", 3}, {"Uid", "{00000000-0000-0000-0000-0000000000c1}"}, {"Name", "x"},
						{"ParentUid", "{00000000-0000-0000-0000-0000000000c2}"}},
			QJsonObject{{"Type", 3}, {"Uid", "{00000000-0000-0000-0000-0000000000c2}"}, {"Name", "y"},
						{"ParentUid", "{00000000-0000-0000-0000-0000000000c1}"}},
			QJsonObject{{"Type", 3}, {"Name", "no uid"}},
			QJsonObject{{"Type", 5}, {"Uid", "{00000000-0000-0000-0000-0000000000d1}"}, {"Name", "group"},
						{"ParentUid", "{0a000000-0000-0000-0000-000000000001}"}},
			QJsonObject{{"Type", 3}, {"Uid", "{00000000-0000-0000-0000-0000000000c3}"}, {"Name", "pc"},
						{"HostAddress", "10.0.0.3"}, {"ParentUid", "{00000000-0000-0000-0000-0000000000d1}"}}};
		QTest::newRow("list of a cycle and an element without uid ends")
			<< tangled
			<< Transcript{{args({"list"}), QStringLiteral("Location \"Lab\"\n"
														  "Unclassified object \"group\" with ID \"{00000000-0000-0000-0000-0000000000d1}\"\n") +
											   computerLine(QStringLiteral("pc"), QStringLiteral("10.0.0.3")) +
											   computerLine(QStringLiteral("no uid"), {})},
						  {args({"remove", "x"}), Ok}}
			<< QJsonArray{tangled[0], tangled[3], tangled[4], tangled[5]};

		const auto notEnough = QStringLiteral("[ERROR] Not enough arguments given - use \"networkobjects help\" for more information\n");
		QTest::newRow("not enough arguments")
			<< QJsonArray() << Transcript{{args({"add", "location"}), {}, notEnough, Failure},
						  {args({"remove"}), {}, notEnough, Failure}}
			<< QJsonArray();

		QTest::newRow("help")
			<< QJsonArray() << Transcript{{args({"help", "add"}), AddHelp},
						  {args({"help", "remove"}), RemoveHelp},
						  {args({"help", "import"}), ImportHelp},
						  {args({"help", "export"}), ExportHelp},
						  {args({"help"}), CommandList},
						  {args({"help", "clear"}), ClearHelp},
						  {args({"help", "Add"}), CommandList, InvalidCommand, Failure}}
			<< QJsonArray();
	}

	void transcript()
	{
		QFETCH(QJsonArray, preset);
		QFETCH(Transcript, transcript);
		QFETCH(QJsonArray, stored);

		CliSandbox cli({QStringLiteral("linux-platform"), QStringLiteral("localdirectory")});
		QVERIFY(cli.isValid());
		if (preset.isEmpty() == false)
		{
			cli.setValue(QStringLiteral("LocalDirectory/NetworkObjects"),
						 QStringLiteral("@JsonValue(%1)").arg(QString::fromLatin1(
							 QJsonDocument(QJsonObject{{QStringLiteral("a"), preset}}).toJson(QJsonDocument::Compact).toBase64())));
		}

		for (const auto& step : std::as_const(transcript))
		{
			const auto result = cli.run(step.arguments);
			const auto command = step.arguments.join(QLatin1Char(' '));
			QVERIFY2(result.finished, qPrintable(command));
			QCOMPARE(QString::fromUtf8(result.output), step.output);
			QCOMPARE(QString::fromUtf8(result.error), step.error);
			QCOMPARE(result.exitCode, step.exitCode);
		}

		QCOMPARE(storedList(cli), stored);
	}

};


QTEST_GUILESS_MAIN(tst_NetworkObjectsCli)

#include "tst_NetworkObjectsCli.moc"
