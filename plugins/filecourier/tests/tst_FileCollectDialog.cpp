// The collection dialog before any computer answers: the settings it hands to the controller, the run's folder it
// names and creates, the box when that folder cannot be made, and the tree of a run without computers.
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

private:
	std::unique_ptr<QTemporaryDir> m_output;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCollectDialog, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCollectDialog.moc"
