// Import and export of the module "networkobjects": format strings and regular expressions over small
// files, the lines they refuse, what ends up in the stored list, and the files an export leaves.
#include <QTemporaryDir>
#include <QTest>

#include "LocalDirectoryPlugin.h"
#include "LocalObjectList.h"
#include "OutputCapture.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"

namespace {

using RunResult = CommandLinePluginInterface::RunResult;
using Type = NetworkObject::Type;

// One object per text: "L name" for a location, "H name|host|mac" for a computer; a computer or
// location below another object is written after "> parent name".
QStringList describe(const QJsonArray& objects)
{
	QStringList lines;
	for (const auto& value : objects)
	{
		const NetworkObject object(value.toObject());
		auto line = object.type() == Type::Location
						? QStringLiteral("L %1").arg(object.name())
						: QStringLiteral("%1 %2|%3|%4").arg(object.type() == Type::Host ? QStringLiteral("H") : QStringLiteral("?"),
															object.name(), object.hostAddress(), object.macAddress());
		if (object.parentUid().isNull() == false)
		{
			line += QStringLiteral(" > ") + LocalObjectList::findByUid(objects, object.parentUid()).name();
		}
		// the command line's objects carry the uid of their content
		if (object.uid() != object.calculateUid())
		{
			line += QStringLiteral(" (uid not calculated)");
		}
		lines.append(line);
	}
	return lines;
}

QJsonArray objects(std::initializer_list<NetworkObject> list)
{
	QJsonArray array;
	for (const auto& object : list)
	{
		array.append(object.toJson());
	}
	return array;
}

const auto RoomOne = NetworkObject(Type::Location, QStringLiteral("Room 01"));
const auto RoomTwo = NetworkObject(Type::Location, QStringLiteral("Room 02"));
const QJsonArray Existing = objects({NetworkObject(Type::Location, QStringLiteral("Existing"))});
const QJsonArray Classroom = objects({RoomOne,
									  NetworkObject(Type::Host, QStringLiteral("pc1"), QStringLiteral("10.0.0.1"),
													QStringLiteral("aa:01"), {}, {}, RoomOne.uid()),
									  RoomTwo,
									  NetworkObject(Type::Host, QStringLiteral("%mac%"), QStringLiteral("10.0.0.2"),
													QStringLiteral("aa:02"), {}, {}, RoomTwo.uid()),
									  NetworkObject(Type::Host, QStringLiteral("pc3"), QStringLiteral("10.0.0.3"), {}, {},
													{}, RoomOne.uid()),
									  NetworkObject(Type::Host, QStringLiteral("loose"), QStringLiteral("10.0.0.4"))});

}


class tst_LocalDirectoryImportExport : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
	}

	void import_data()
	{
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("result");
		QTest::addColumn<QByteArray>("error");
		QTest::addColumn<QStringList>("stored");

		const auto existing = QStringList{"L Existing"};
		const auto row = [&](const char* name, const QByteArray& content, const QStringList& arguments, RunResult result,
							 const QByteArray& error, const QStringList& stored) {
			QTest::newRow(name) << content << arguments << int(result) << error << stored;
		};
		const QStringList simple{"location", "Room 01", "format", "%name%;%host%;%mac%"};

		row("simple CSV into one new room", "PC1;10.0.0.1;00:11:22:33:44:55\nPC2;10.0.0.2;\n", simple, RunResult::Successful, {},
			{"L Existing", "L Room 01", "H PC1|10.0.0.1|00:11:22:33:44:55 > Room 01", "H PC2|10.0.0.2| > Room 01"});
		row("surplus separators go to the first field", "a;b;c;d\n", simple, RunResult::Successful, {},
			{"L Existing", "L Room 01", "H a;b|c|d > Room 01"});
		row("a short line 3 fails and changes nothing", "a;b;c\nd;e;f\ng;h\n", simple, RunResult::Failed,
			"[ERROR] Error while parsing line 3.\n", existing);
		row("an empty line fails where a separator is needed", "a;b;c\n\nd;e;f\n", simple, RunResult::Failed,
			"[ERROR] Error while parsing line 2.\n", existing);
		row("an empty line with the name alone", "  PC 7  \n\nPC8", {"format", "%name%"}, RunResult::Successful, {},
			{"L Existing", "H PC 7|PC 7|", "H ||", "H PC8|PC8|"});
		row("CR/LF line ends are no part of a field", "pc1;10.0.0.1;m1\r\npc2;10.0.0.2;m2\r\n", simple, RunResult::Successful, {},
			{"L Existing", "L Room 01", "H pc1|10.0.0.1|m1 > Room 01", "H pc2|10.0.0.2|m2 > Room 01"});
		const QByteArray withRooms = "Room 2;pc3;10.0.0.3\n;pc2;10.0.0.2\nRoom 1;pc1;10.0.0.1\nExisting;pc4;10.0.0.4\n";
		row("a location column: rooms by name, the parentless first", withRooms, {"format", "%location%;%name%;%host%"},
			RunResult::Successful, {},
			{"L Existing", "H pc2|10.0.0.2|", "H pc4|10.0.0.4| > Existing", "L Room 1", "H pc1|10.0.0.1| > Room 1",
			 "L Room 2", "H pc3|10.0.0.3| > Room 2"});
		row("a location column under a location argument is ignored", withRooms,
			{"format", "%location%;%name%;%host%", "location", "Lab"}, RunResult::Successful, {},
			{"L Existing", "L Lab", "H pc3|10.0.0.3| > Lab", "H pc2|10.0.0.2| > Lab", "H pc1|10.0.0.1| > Lab",
			 "H pc4|10.0.0.4| > Lab"});
		row("a type column: Location makes a location, anything else a computer",
			"Location;Room X\nComputer;pcx\nRoot;pcr\nlocation;pcl\n", {"format", "%type%;%name%"}, RunResult::Successful, {},
			{"L Existing", "L Room X", "H pcx|pcx|", "H pcr|pcr|", "H pcl|pcl|"});
		row("quotes are kept", "\"pc1\";\"10.0.0.1\"\n", {"format", "%name%;%host%"}, RunResult::Successful, {},
			{"L Existing", "H \"pc1\"|\"10.0.0.1\"|"});
		row("%room% stays literal in a format", "pc1 %room% 10.0.0.1\n", {"format", "%name% %room% %host%"},
			RunResult::Successful, {}, {"L Existing", "H pc1|10.0.0.1|"});
		row("%room% literal missing from the line", "pc1 room 10.0.0.1\n", {"format", "%name% %room% %host%"},
			RunResult::Failed, "[ERROR] Error while parsing line 1.\n", existing);
		row("regular expression with key/value pairs", "NAME:pc1   HOST:10.0.0.1\nNAME:pc2 HOST:10.0.0.2\n",
			{"location", "Room 01", "regex", "^NAME:(%name%:.*)\\s+HOST:(%host%:.*)$"}, RunResult::Successful, {},
			{"L Existing", "L Room 01", "H pc1|10.0.0.1| > Room 01", "H pc2|10.0.0.2| > Room 01"});
		row("regular expression: a %room% group is counted, not used", "x=pc1=10.0.0.1\n",
			{"regex", "^(%room%:\\w+)=(%name%:\\w+)=(%host%:[\\d.]+)$"}, RunResult::Successful, {},
			{"L Existing", "H pc1|10.0.0.1|"});
		row("a format wins over a regular expression", "pc1\n", {"regex", "^(%host%:x)$", "format", "%name%"},
			RunResult::Successful, {}, {"L Existing", "H pc1|pc1|"});
		row("an existing location takes the computers", "pc1\n", {"location", "Existing", "format", "%name%"},
			RunResult::Successful, {}, {"L Existing", "H pc1|pc1| > Existing"});
		row("an unknown keyword", "pc1\n", {"Format", "%name%"}, RunResult::InvalidArguments,
			"[ERROR] Unknown argument \"Format\".\n", existing);
		row("a keyword without value", "pc1\n", {"location", "Room 01", "format"}, RunResult::NotEnoughArguments, {},
			existing);
		row("neither format nor regular expression", "pc1\n", {"location", "Room 01"}, RunResult::InvalidArguments,
			"[ERROR] No format string or regular expression specified!\n", existing);
		row("empty format and regular expression", "pc1\n", {"format", "", "regex", ""}, RunResult::InvalidArguments,
			"[ERROR] No format string or regular expression specified!\n", existing);
		row("too few arguments", "pc1\n", {"format"}, RunResult::NotEnoughArguments, {}, existing);
	}

	void import()
	{
		QFETCH(QByteArray, content);
		QFETCH(QStringList, arguments);
		QFETCH(int, result);
		QFETCH(QByteArray, error);
		QFETCH(QStringList, stored);

		m_plugin.configuration().setNetworkObjects(Existing);
		const auto fileName = writeFile(content);

		RunResult runResult{};
		const auto output = captureOutput([&]() { runResult = m_plugin.handle_import(QStringList{fileName} + arguments); });
		QCOMPARE(int(runResult), result);
		QCOMPARE(output.err, error);
		QCOMPARE(output.out, QByteArray());
		QCOMPARE(describe(m_plugin.configuration().networkObjects()), stored);

		if (runResult == RunResult::Successful)
		{
			// the same file again: the calculated uids replace themselves
			const auto before = m_plugin.configuration().networkObjects();
			captureOutput([&]() { runResult = m_plugin.handle_import(QStringList{fileName} + arguments); });
			QCOMPARE(runResult, RunResult::Successful);
			QCOMPARE(m_plugin.configuration().networkObjects(), before);
		}
	}

	void importChangedHost()
	{
		m_plugin.configuration().setNetworkObjects({});
		const QStringList format{"format", "%name%;%host%"};
		captureOutput([&]() { m_plugin.handle_import(QStringList{writeFile("pc1;10.0.0.1\n")} + format); });
		captureOutput([&]() { m_plugin.handle_import(QStringList{writeFile("pc1;10.0.0.9\n")} + format); });
		QCOMPARE(describe(m_plugin.configuration().networkObjects()), (QStringList{"H pc1|10.0.0.1|", "H pc1|10.0.0.9|"}));
	}

	void importFileErrors()
	{
		const auto missing = m_directory.filePath(QStringLiteral("missing.csv"));
		RunResult runResult{};
		auto output = captureOutput([&]() { runResult = m_plugin.handle_import({missing, "format", "%name%"}); });
		QCOMPARE(runResult, RunResult::Failed);
		QCOMPARE(output.err, QStringLiteral("[ERROR] File \"%1\" does not exist!\n").arg(missing).toUtf8());

		output = captureOutput([&]() { runResult = m_plugin.handle_import({m_directory.path(), "format", "%name%"}); });
		QCOMPARE(runResult, RunResult::Failed);
		QCOMPARE(output.err, QStringLiteral("[ERROR] Can't open file \"%1\" for reading!\n").arg(m_directory.path()).toUtf8());
	}

	void exportFile_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("result");
		QTest::addColumn<QByteArray>("error");
		QTest::addColumn<QByteArray>("file");

		const QByteArray old = "old export\r\nkept byte for byte\n";
		const auto row = [&](const char* name, const QStringList& arguments, RunResult result, const QByteArray& error,
							 const QByteArray& file) {
			QTest::newRow(name) << arguments << int(result) << error << file;
		};

		row("every computer with its type", {"format", "%type%;%name%;%host%;%mac%"}, RunResult::Successful, {},
			"Computer;pc1;10.0.0.1;aa:01\nComputer;%mac%;10.0.0.2;aa:02\nComputer;pc3;10.0.0.3;\nComputer;loose;10.0.0.4;\n");
		row("the location of each computer, empty without one", {"format", "%location%,%name%"}, RunResult::Successful, {},
			"Room 01,pc1\nRoom 02,%mac%\nRoom 01,pc3\n,loose\n");
		row("one location, named as typed", {"location", "Room 01", "format", "%location%: %name% %room%"},
			RunResult::Successful, {}, "Room 01: pc1 %room%\nRoom 01: pc3 %room%\n");
		row("a computer named %mac% stays so", {"location", "Room 02", "format", "%name%=%mac%"}, RunResult::Successful, {},
			"%mac%=aa:02\n");
		row("a location without computers gives an empty file", {"location", "loose", "format", "%name%"},
			RunResult::Successful, {}, "");
		row("unknown location keeps the old file", {"location", "Nowhere", "format", "%name%"}, RunResult::Failed,
			"[ERROR] Location \"Nowhere\" not found.\n", old);
		row("wrong keyword keeps the old file", {"regex", "%name%"}, RunResult::InvalidArguments,
			"[ERROR] Unknown argument \"regex\".\n", old);
		row("keyword without value keeps the old file", {"format", "%name%", "location"}, RunResult::NotEnoughArguments, {},
			old);
		row("empty format keeps the old file", {"location", "Room 01", "format", ""}, RunResult::InvalidArguments,
			"[ERROR] No format string specified!\n", old);
		row("no format keeps the old file", {"location", "Room 01"}, RunResult::InvalidArguments,
			"[ERROR] No format string specified!\n", old);
	}

	void exportFile()
	{
		QFETCH(QStringList, arguments);
		QFETCH(int, result);
		QFETCH(QByteArray, error);
		QFETCH(QByteArray, file);

		m_plugin.configuration().setNetworkObjects(Classroom);
		const auto fileName = writeFile("old export\r\nkept byte for byte\n");
		QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

		RunResult runResult{};
		const auto output = captureOutput([&]() { runResult = m_plugin.handle_export(QStringList{fileName} + arguments); });
		QCOMPARE(int(runResult), result);
		QCOMPARE(output.err, error);

		QFile exported(fileName);
		QVERIFY(exported.open(QFile::ReadOnly));
		QCOMPARE(exported.readAll(), file);
		if (runResult == RunResult::Successful)
		{
			QCOMPARE(exported.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
		}
		// nothing beside the file
		QCOMPARE(QDir(QFileInfo(fileName).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
		// an export changes no list
		QCOMPARE(m_plugin.configuration().networkObjects(), Classroom);
	}

	void exportUnwritable()
	{
		m_plugin.configuration().setNetworkObjects(Classroom);
		const auto fileName = m_directory.filePath(QStringLiteral("no-such-folder/export.csv"));
		RunResult runResult{};
		const auto output = captureOutput([&]() { runResult = m_plugin.handle_export({fileName, "format", "%name%"}); });
		QCOMPARE(runResult, RunResult::Failed);
		QCOMPARE(output.err, QStringLiteral("[ERROR] Can't open file \"%1\" for writing!\n").arg(fileName).toUtf8());
		QVERIFY(QFile::exists(fileName) == false);
	}

	void exportThenImport()
	{
		// an export read back by an import with the same format brings the same computers
		m_plugin.configuration().setNetworkObjects(Classroom);
		const auto fileName = writeFile({});
		const QStringList format{"format", "%location%;%name%;%host%;%mac%"};
		captureOutput([&]() { QCOMPARE(m_plugin.handle_export(QStringList{fileName} + format), RunResult::Successful); });

		m_plugin.configuration().setNetworkObjects({});
		captureOutput([&]() { QCOMPARE(m_plugin.handle_import(QStringList{fileName} + format), RunResult::Successful); });
		QCOMPARE(describe(m_plugin.configuration().networkObjects()),
				 (QStringList{"H loose|10.0.0.4|", "L Room 01", "H pc1|10.0.0.1|aa:01 > Room 01", "H pc3|10.0.0.3| > Room 01",
							  "L Room 02", "H %mac%|10.0.0.2|aa:02 > Room 02"}));
	}

private:
	// each file in a folder of its own, so that leftovers beside it show
	QString writeFile(const QByteArray& content)
	{
		const auto folder = m_directory.filePath(QString::number(++m_fileCount));
		QDir().mkpath(folder);
		QFile file(folder + QStringLiteral("/objects.csv"));
		if (file.open(QFile::WriteOnly) == false || file.write(content) != content.size())
		{
			qCritical() << "could not write" << file.fileName();
		}
		return file.fileName();
	}

	LocalDirectoryPlugin m_plugin;
	QTemporaryDir m_directory;
	int m_fileCount{0};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_LocalDirectoryImportExport>(argc, argv);
}

#include "tst_LocalDirectoryImportExport.moc"
