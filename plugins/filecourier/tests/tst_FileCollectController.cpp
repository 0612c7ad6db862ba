// Where the console writes a collected file: grouped by the computer's user or name as configured, and never
// outside the output folder, whatever name the computer sends or the run is given; and how it names the folder
// a computer searched.
#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include "Computer.h"
#include "ComputerControlInterface.h"
#include "FileCollectController.h"
#include "FileCourierConfiguration.h"
#include "FileCourierPlugin.h"
#include "SandboxedTestMain.h"

namespace {

using Mode = FileCollectController::CollectedFilesGroupingMode;
using Attribute = FileCollectController::CollectedFilesGroupingAttribute;
using Attributes = QList<Attribute>;

const QString OutputDirectory = QStringLiteral("/srv/collected");

}


class tst_FileCollectController : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void outputFilePath_data()
	{
		QTest::addColumn<Mode>("mode");
		QTest::addColumn<Attributes>("attributes");
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("fullName");
		QTest::addColumn<QString>("deviceName");
		QTest::addColumn<QString>("collectionName");
		QTest::addColumn<QString>("fileName");
		// relative to the output folder; empty when refused
		QTest::addColumn<QString>("expected");

		const Attributes loginOnly{Attribute::UserLoginName, Attribute::None, Attribute::None};
		const Attributes firstAndLast{Attribute::FirstPartOfUserName, Attribute::LastPartOfUserName, Attribute::None};

		QTest::newRow("no grouping") << Mode::None << loginOnly << "ann" << "Ann Smith" << "PC01" << "" << "essay.docx"
									 << "essay.docx";
		QTest::newRow("prefix with the login name, domain stripped")
			<< Mode::PrefixFilenames << loginOnly << "SCHOOL\\ann" << "" << "PC01" << "" << "essay.docx" << "ann_essay.docx";
		QTest::newRow("prefix joins the first folder of a relative name")
			<< Mode::PrefixFilenames << loginOnly << "ann" << "" << "PC01" << "" << "sub/b.txt" << "ann_sub/b.txt";
		QTest::newRow("a Windows computer's separators")
			<< Mode::PrefixFilenames << loginOnly << "ann" << "" << "PC01" << "" << "sub\\b.txt" << "ann_sub/b.txt";
		QTest::newRow("sub-folder of first and last part")
			<< Mode::CreateSubdirectories << firstAndLast << "ann" << "Ann Marie Smith" << "PC01" << "" << "essay.docx"
			<< "Ann Marie_Smith/essay.docx";
		QTest::newRow("one-word name: empty first part")
			<< Mode::CreateSubdirectories << firstAndLast << "ann" << "Ann" << "PC01" << "" << "essay.docx" << "_Ann/essay.docx";
		QTest::newRow("no full name: no parts, no group")
			<< Mode::CreateSubdirectories << firstAndLast << "ann" << "" << "PC01" << "" << "essay.docx" << "essay.docx";
		QTest::newRow("device name without the characters files may not hold")
			<< Mode::CreateSubdirectories << Attributes{Attribute::DeviceName, Attribute::None, Attribute::None} << "ann" << ""
			<< "PC:01?" << "" << "essay.docx" << "PC01/essay.docx";
		QTest::newRow("all three, full name")
			<< Mode::PrefixFilenames << Attributes{Attribute::FullNameOfUser, Attribute::UserLoginName, Attribute::DeviceName}
			<< "ann" << "Ann Smith" << "PC01" << "" << "a.txt" << "Ann Smith_ann_PC01_a.txt";
		QTest::newRow("in the collection's folder")
			<< Mode::PrefixFilenames << loginOnly << "ann" << "" << "PC01" << "Essays" << "essay.docx" << "Essays/ann_essay.docx";

		QTest::newRow("refused: climbs out") << Mode::None << loginOnly << "ann" << "" << "PC01" << "" << "../x" << "";
		QTest::newRow("refused: climbs out with a prefix")
			<< Mode::PrefixFilenames << loginOnly << "ann" << "" << "PC01" << "" << "sub/../../x" << "";
		QTest::newRow("refused: climbs out of a sub-folder")
			<< Mode::CreateSubdirectories << loginOnly << "ann" << "" << "PC01" << "" << "../../x" << "";
		QTest::newRow("refused: Windows separators climb out") << Mode::None << loginOnly << "ann" << "" << "PC01" << ""
															   << "..\\x" << "";
		QTest::newRow("refused: absolute") << Mode::None << loginOnly << "ann" << "" << "PC01" << "" << "/etc/passwd" << "";
		QTest::newRow("refused: collection name climbs out")
			<< Mode::None << loginOnly << "ann" << "" << "PC01" << "../../x" << "essay.docx" << "";
		QTest::newRow("refused: a user named .. leaves the collection's folder")
			<< Mode::CreateSubdirectories << loginOnly << ".." << "" << "PC01" << "Essays" << "essay.docx" << "";
		QTest::newRow("refused: empty name") << Mode::None << loginOnly << "ann" << "" << "PC01" << "" << "" << "";
	}

	void outputFilePath()
	{
		QFETCH(Mode, mode);
		QFETCH(Attributes, attributes);
		QFETCH(QString, loginName);
		QFETCH(QString, fullName);
		QFETCH(QString, deviceName);
		QFETCH(QString, collectionName);
		QFETCH(QString, fileName);
		QFETCH(QString, expected);

		FileCourierPlugin plugin;
		auto& configuration = plugin.configuration();
		configuration.setCollectedFilesDestinationDirectory(OutputDirectory);
		configuration.setCollectedFilesGroupingMode(mode);
		configuration.setCollectedFilesGroupingAttribute1(attributes.at(0));
		configuration.setCollectedFilesGroupingAttribute2(attributes.at(1));
		configuration.setCollectedFilesGroupingAttribute3(attributes.at(2));
		FileCollectController controller(&plugin);
		controller.setCollectionName(collectionName);

		const auto computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), deviceName, QStringLiteral("127.0.0.1")), 0);
		computer->setUserInformation(loginName, fullName);

		if (expected.isEmpty())
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to write collected file")));
			QCOMPARE(controller.outputFilePath(computer, fileName), QString());
		}
		else
		{
			QCOMPARE(controller.outputFilePath(computer, fileName), OutputDirectory + QLatin1Char('/') + expected);
		}
	}

	// the folder a computer searched, as the teacher reads it: as the computer reported it, without the separator
	// it ends with, else as the console asked for it
	void searchedDirectory_data()
	{
		QTest::addColumn<QString>("reported");
		QTest::addColumn<QString>("requested");
		QTest::addColumn<QString>("expected");

		QTest::newRow("a Linux computer's folder") << "/home/ann/Documents/" << "" << "/home/ann/Documents";
		QTest::newRow("a Windows computer's folder") << "C:\\Users\\ann\\Documents\\" << "" << "C:\\Users\\ann\\Documents";
		QTest::newRow("the root keeps its separator") << "/" << "" << "/";
		QTest::newRow("a drive keeps its separator") << "C:\\" << "" << "C:\\";
		QTest::newRow("reported over requested") << "/home/ann/Documents/" << "Documents/" << "/home/ann/Documents";
		QTest::newRow("not reported: as requested") << "" << "Documents/" << "Documents/";
		QTest::newRow("not reported nor requested") << "" << "" << "the configured source directory";
	}

	void searchedDirectory()
	{
		QFETCH(QString, reported);
		QFETCH(QString, requested);
		QFETCH(QString, expected);

		FileCourierPlugin plugin;
		FileCollectController controller(&plugin);
		controller.setSourceDirectory(requested);
		FileCollection collection;
		collection.sourceDirectory = reported;
		QCOMPARE(controller.searchedDirectory(collection), expected);
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCollectController, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCollectController.moc"
