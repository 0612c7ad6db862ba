// The collection dialog before any computer answers: the settings it hands to the controller, the run's folder it
// names and creates, the box when that folder cannot be made, and the tree of a run without computers; and what
// it tells of computers that found nothing to collect.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "FileCollectController.h"
#include "FileCollectDialog.h"
#include "FileCourierPlugin.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

namespace {

using CollectionDirectory = FileCollectController::CollectionDirectory;
using SubfolderHandling = FileCollectController::SubfolderHandling;

}


class tst_FileCollectDialog : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_output = std::make_unique<QTemporaryDir>();
		QVERIFY(m_output->isValid());
	}

	// the run's folder by the configured kind, created by Start; a name prompt cancelled or left empty starts nothing
	void runFolder_data()
	{
		QTest::addColumn<CollectionDirectory>("collectionDirectory");
		// the answer to the name prompt; null when there is none
		QTest::addColumn<QString>("name");
		// below the output folder; null when nothing is to be created
		QTest::addColumn<QString>("expected");

		QTest::newRow("the destination itself") << CollectionDirectory::DestinationDirectory << QString() << "";
		QTest::newRow("named by the teacher") << CollectionDirectory::PromptUserForName << "Essays" << "Essays";
		QTest::newRow("name prompt cancelled") << CollectionDirectory::PromptUserForName << "" << QString();
		QTest::newRow("date and time") << CollectionDirectory::DateTimeSubdirectory << QString() << "yyyyMMdd_HHmm";
	}

	void runFolder()
	{
		QFETCH(CollectionDirectory, collectionDirectory);
		QFETCH(QString, name);
		QFETCH(QString, expected);

		FileCourierPlugin plugin;
		const auto destination = m_output->filePath(QStringLiteral("collected"));
		plugin.configuration().setCollectedFilesDestinationDirectory(destination);
		plugin.configuration().setCollectionDirectory(collectionDirectory);
		FileCollectController controller(&plugin);

		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* edit = dialog->findChild<QLineEdit*>();
			if (edit)
			{
				edit->setText(name);
			}
			return name.isEmpty() == false;
		});
		FileCollectDialog dialog(&controller, nullptr);
		QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("destinationDirectoryEdit"))->text(), destination);
		const auto before = QDateTime::currentDateTime();
		dialog.accept();
		const auto after = QDateTime::currentDateTime();

		const auto prompts = answerer.takeDialogs();
		QCOMPARE(prompts.size(), collectionDirectory == CollectionDirectory::PromptUserForName ? 1 : 0);
		if (expected.isNull())
		{
			QCOMPARE(QFileInfo::exists(destination), false);
			return;
		}
		if (expected == QLatin1String("yyyyMMdd_HHmm"))
		{
			const auto first = before.toString(expected);
			const auto second = after.toString(expected);
			expected = QFileInfo::exists(destination + QLatin1Char('/') + first) ? first : second;
		}
		const auto folder = expected.isEmpty() ? destination : destination + QLatin1Char('/') + expected;
		QCOMPARE(controller.outputDirectory(), folder);
		QVERIFY(QFileInfo(folder).isDir());
		// without computers nothing starts, and the dialog stays ready
		QCOMPARE(controller.isStarted(), false);
		QVERIFY(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok) != nullptr);
	}

	void folderNotCreated()
	{
		FileCourierPlugin plugin;
		// a file where the folder should be
		const auto blocked = m_output->filePath(QStringLiteral("file"));
		QFile file(blocked);
		QVERIFY(file.open(QFile::WriteOnly));
		file.close();
		plugin.configuration().setCollectedFilesDestinationDirectory(blocked + QStringLiteral("/collected"));
		plugin.configuration().setCollectionDirectory(CollectionDirectory::DestinationDirectory);
		FileCollectController controller(&plugin);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		FileCollectDialog dialog(&controller, nullptr);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not create output directory")));
		dialog.accept();

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().title, QStringLiteral("Output directory creation failed"));
		QCOMPARE(boxes.first().icon, QMessageBox::Critical);
		QCOMPARE(boxes.first().text,
				 QStringLiteral("The output directory \"%1/collected\" does not exist and could not be created. Please check "
								"the configuration and the file permissions for the configured destination directory.")
					 .arg(blocked));
	}

	// what the fields hand to the controller on Start: an emptied field keeps the earlier value
	void settings_data()
	{
		QTest::addColumn<QString>("source");
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<int>("subfolders");
		QTest::addColumn<QString>("expectedSource");
		QTest::addColumn<QString>("expectedPattern");

		QTest::newRow("taken, trimmed") << " Documents/ " << " *.pdf " << int(SubfolderHandling::Recursive) << "Documents/"
										<< "*.pdf";
		QTest::newRow("emptied fields keep the earlier run's") << "" << "  " << int(SubfolderHandling::NonRecursive)
															   << "/earlier" << "*.odt";
	}

	void settings()
	{
		QFETCH(QString, source);
		QFETCH(QString, pattern);
		QFETCH(int, subfolders);
		QFETCH(QString, expectedSource);
		QFETCH(QString, expectedPattern);

		FileCourierPlugin plugin;
		plugin.configuration().setCollectedFilesDestinationDirectory(m_output->path());
		plugin.configuration().setCollectionDirectory(CollectionDirectory::DestinationDirectory);
		FileCollectController controller(&plugin);
		controller.setSourceDirectory(QStringLiteral("/earlier"));
		controller.setFilePattern(QStringLiteral("*.odt"));

		FileCollectDialog dialog(&controller, nullptr);
		QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("sourceDirectoryEdit"))->text(), QStringLiteral("/earlier"));
		QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("filePatternEdit"))->text(), QStringLiteral("*.odt"));
		dialog.findChild<QLineEdit*>(QStringLiteral("sourceDirectoryEdit"))->setText(source);
		dialog.findChild<QLineEdit*>(QStringLiteral("filePatternEdit"))->setText(pattern);
		dialog.findChild<QComboBox*>(QStringLiteral("subfolderHandlingComboBox"))->setCurrentIndex(subfolders);
		dialog.accept();

		QCOMPARE(controller.sourceDirectory(), expectedSource);
		QCOMPARE(controller.filePattern(), expectedPattern);
		QCOMPARE(int(controller.subfolderHandling()), subfolders);
	}

	// without a run, Cancel closes the dialog; the tree is empty
	void emptyRun()
	{
		FileCourierPlugin plugin;
		FileCollectController controller(&plugin);
		FileCollectDialog dialog(&controller, nullptr);
		const auto* model = dialog.findChild<QTreeView*>()->model();
		QCOMPARE(model->rowCount(), 0);
		QCOMPARE(model->columnCount(), 3);
		QCOMPARE(model->hasChildren(), false);
		QCOMPARE(model->index(0, 0).isValid(), false);
		QCOMPARE(dialog.windowTitle(), QStringLiteral("File transfer"));
		QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Start"));

		dialog.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		dialog.reject();
		QCOMPARE(dialog.isVisible(), false);
		QCOMPARE(dialog.result(), int(QDialog::Rejected));
	}

	// What a run that found nothing on some or all computers tells: that nothing matched, and where it looked.
	void nothingMatchedText_data()
	{
		// the computers that answered with no files
		QTest::addColumn<QStringList>("names");
		QTest::addColumn<QStringList>("folders");
		QTest::addColumn<int>("computerCount");
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<QString>("expected");

		QTest::newRow("every computer found some") << QStringList{} << QStringList{} << 2 << "" << "";
		QTest::newRow("nothing anywhere in one folder")
			<< QStringList{"ann", "bob"} << QStringList{"/srv/share", "/srv/share"} << 2 << ""
			<< "No files matched. Folder searched: /srv/share";
		QTest::newRow("nothing anywhere, a folder each, with the pattern")
			<< QStringList{"ann", "bob"} << QStringList{"/home/ann/Documents", "/home/bob/Documents"} << 2 << "*.pdf"
			<< "No files matched \"*.pdf\". Folders searched: /home/ann/Documents (ann); /home/bob/Documents (bob)";
		QTest::newRow("nothing on one of three") << QStringList{"bob"} << QStringList{"/home/bob/Documents"} << 3 << ""
												 << "No files matched on 1 of 3 computers. Folder searched: /home/bob/Documents";
		QTest::newRow("a pattern's own %2 stays as typed") << QStringList{"bob"} << QStringList{"/x"} << 2 << "%2%1.txt"
														   << "No files matched \"%2%1.txt\" on 1 of 2 computers. Folder searched: /x";
		QTest::newRow("computers sharing a folder beside another")
			<< QStringList{"ann", "bob", "cid"} << QStringList{"/srv", "/home/bob", "/srv"} << 3 << ""
			<< "No files matched. Folders searched: /srv (ann, cid); /home/bob (bob)";
		QTest::newRow("more folders than are named")
			<< QStringList{"a", "b", "c", "d", "e"} << QStringList{"/home/a", "/home/b", "/home/c", "/home/d", "/home/e"} << 5 << ""
			<< "No files matched. Folders searched: /home/a (a); /home/b (b); /home/c (c) and 2 more";
	}

	void nothingMatchedText()
	{
		QFETCH(QStringList, names);
		QFETCH(QStringList, folders);
		QFETCH(int, computerCount);
		QFETCH(QString, pattern);
		QFETCH(QString, expected);

		QList<FileCollectDialog::EmptySearch> searches;
		for (int index = 0; index < names.size(); ++index)
		{
			searches.append({names.at(index), folders.at(index)});
		}
		QCOMPARE(FileCollectDialog::nothingMatchedText(searches, computerCount, pattern), expected);
	}

private:
	std::unique_ptr<QTemporaryDir> m_output;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCollectDialog, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCollectDialog.moc"
