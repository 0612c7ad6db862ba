// The console's side of a distribution in process, without computers: the controller's runs, progress and
// errors, the feature's operations, and the dialog with its file list as the teacher sees them.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FeatureMessage.h"
#include "FileCourierController.h"
#include "FileCourierDialog.h"
#include "FileCourierPlugin.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

namespace {

using Operation = FeatureProviderInterface::Operation;
constexpr int RunTimeout = 20000;

QImage iconImage(const QVariant& icon)
{
	return icon.value<QIcon>().pixmap(16, 16).toImage();
}

}


class tst_FileCourierController : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
	}

	void init()
	{
		m_plugin = std::make_unique<FileCourierPlugin>();
	}

	void cleanup()
	{
		m_plugin.reset();
	}

	// three files of two chunks: half of the first read, half of the second file, the end
	void progress_data()
	{
		QTest::addColumn<int>("progress");

		QTest::newRow("first file half read") << 16;
		QTest::newRow("second file half read") << 49;
		QTest::newRow("after the last file") << 100;
	}

	void progress()
	{
		QFETCH(int, progress);

		const QStringList files{file(QStringLiteral("a"), 2 * FileCourierController::ChunkSize),
								file(QStringLiteral("b"), 2 * FileCourierController::ChunkSize),
								file(QStringLiteral("c"), 2 * FileCourierController::ChunkSize)};
		auto* controller = initialize(files);
		QSignalSpy progressChanged(controller, &FileCourierController::progressChanged);
		QVERIFY(run(controller));

		QList<int> values;
		for (const auto& arguments : std::as_const(progressChanged))
		{
			values.append(arguments.constFirst().toInt());
		}
		QVERIFY2(values.contains(progress), qPrintable(QDebug::toString(values)));
		QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
		QCOMPARE(values.constLast(), 100);
		QCOMPARE(controller->currentFileIndex(), 3);
	}

	// a file that cannot be opened, or that shrinks while it is read, is reported and skipped; the next one follows
	void skippedFiles_data()
	{
		QTest::addColumn<bool>("shrinks");
		QTest::addColumn<QString>("message");

		QTest::newRow("unreadable") << false << QStringLiteral("Could not open file %1 for reading. Please check your "
															 "permissions. The file will be skipped, remaining files "
															 "will still be transferred.");
		QTest::newRow("truncated while sent") << true << QStringLiteral("Could not read file %1. It will not be "
																		"transferred, remaining files will still be transferred.");
	}

	void skippedFiles()
	{
		QFETCH(bool, shrinks);
		QFETCH(QString, message);

		const auto broken = shrinks ? file(QStringLiteral("shrinking"), 4 * FileCourierController::ChunkSize)
									: m_directory.filePath(QStringLiteral("missing"));
		auto* controller = initialize({broken, file(QStringLiteral("next"), 10)});
		QSignalSpy errors(controller, &FileCourierController::errorOccurred);
		QSignalSpy progressChanged(controller, &FileCourierController::progressChanged);
		if (shrinks)
		{
			// once the first chunk went out, the rest of the file is gone
			connect(controller, &FileCourierController::progressChanged, this, [&]() {
				if (progressChanged.size() == 2)
				{
					QFile::resize(broken, FileCourierController::ChunkSize + 7);
				}
			});
		}
		QVERIFY(run(controller));

		QCOMPARE(errors.size(), 1);
		QCOMPARE(errors.constFirst().constFirst().toString(), message.arg(broken));
		QCOMPARE(controller->currentFileIndex(), 2);
	}

	void operations_data()
	{
		QTest::addColumn<QVariantMap>("arguments");
		QTest::addColumn<bool>("initialized");

		QTest::newRow("without files") << QVariantMap() << false;
		QTest::newRow("empty list") << QVariantMap{{QStringLiteral("5"), QStringList()}} << false;
		QTest::newRow("one file") << QVariantMap{{QStringLiteral("5"), QStringList{QStringLiteral("/x/y")}}} << true;
	}

	void operations()
	{
		QFETCH(QVariantMap, arguments);
		QFETCH(bool, initialized);

		const auto uid = m_plugin->distributeFilesFeature().uid();
		// Start and Stop before any Initialize do nothing
		QVERIFY(m_plugin->controlFeature(uid, Operation::Start, {}, {}));
		QVERIFY(m_plugin->controlFeature(uid, Operation::Stop, {}, {}));
		QCOMPARE(m_plugin->controlFeature(uid, Operation::Initialize, arguments, {}), initialized);
		QCOMPARE(m_plugin->distributionController() != nullptr, initialized);
		QCOMPARE(m_plugin->controlFeature(QUuid::createUuid(), Operation::Initialize, arguments, {}), false);
		QCOMPARE(m_plugin->controlFeature(uid, Operation(7), arguments, {}), false);
	}

	// files in the current folder go by their bare names; each Initialize sets or clears the destination
	void initializeArguments()
	{
		const auto uid = m_plugin->distributeFilesFeature().uid();
		const auto local = QDir::current().absoluteFilePath(QStringLiteral("here.txt"));
		QVERIFY(m_plugin->controlFeature(uid, Operation::Initialize,
										 {{QStringLiteral("5"), QStringList{local, QStringLiteral("/elsewhere/there.txt")}},
										  {QStringLiteral("11"), QStringLiteral("Desktop/")}}, {}));
		auto* controller = m_plugin->distributionController();
		QCOMPARE(controller->files(), (QStringList{QStringLiteral("here.txt"), QStringLiteral("/elsewhere/there.txt")}));
		QCOMPARE(controller->destinationDirectory(), QStringLiteral("Desktop/"));

		QVERIFY(m_plugin->controlFeature(uid, Operation::Initialize, {{QStringLiteral("5"), QStringList{local}}}, {}));
		QCOMPARE(m_plugin->distributionController(), controller);
		QCOMPARE(controller->destinationDirectory(), QString());
	}

	void startAndStop()
	{
		auto* controller = initialize({file(QStringLiteral("s"), 3 * FileCourierController::ChunkSize)});
		QSignalSpy started(controller, &FileCourierController::started);
		QSignalSpy finished(controller, &FileCourierController::finished);

		controller->stop();
		QCOMPARE(finished.size(), 1);

		controller->start();
		controller->start();
		QCOMPARE(started.size(), 1);
		QVERIFY(controller->isRunning());
		controller->stop();
		QCOMPARE(controller->isRunning(), false);
		QCOMPARE(finished.size(), 2);

		controller->setFiles({});
		controller->start();
		QCOMPARE(started.size(), 1);
		QCOMPARE(controller->isRunning(), false);
	}

	void dialogRun_data()
	{
		QTest::addColumn<QString>("destination");
		QTest::addColumn<QString>("option");
		QTest::addColumn<bool>("overwrite");
		QTest::addColumn<QString>("sentDestination");

		QTest::newRow("transfer only, configured folder") << QString() << "transferOnly" << false << QString();
		QTest::newRow("trimmed folder, open files") << QStringLiteral("  Desktop/ ") << "transferAndOpenProgram" << true
												   << QStringLiteral("Desktop/");
		QTest::newRow("open folder") << QStringLiteral("/srv/in") << "transferAndOpenFolder" << false
									 << QStringLiteral("/srv/in");
	}

	void dialogRun()
	{
		QFETCH(QString, destination);
		QFETCH(QString, option);
		QFETCH(bool, overwrite);
		QFETCH(QString, sentDestination);

		auto* controller = initialize({file(QStringLiteral("d1"), 10), file(QStringLiteral("d2"), 10)});
		FileCourierDialog dialog(controller, nullptr);
		dialog.show();

		auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
		QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Start"));
		QVERIFY(buttons->button(QDialogButtonBox::Cancel));
		auto* view = dialog.findChild<QListView*>(QStringLiteral("fileListView"));
		QCOMPARE(view->model()->rowCount(), 2);
		QCOMPARE(view->model()->index(0, 0).data().toString(), controller->files().constFirst());
		for (int row = 0; row < 2; ++row)
		{
			QCOMPARE(iconImage(view->model()->index(row, 0).data(Qt::DecorationRole)), scheduledIcon());
		}

		dialog.findChild<QLineEdit*>(QStringLiteral("destinationDirectoryEdit"))->setText(destination);
		dialog.findChild<QRadioButton*>(option)->setChecked(true);
		dialog.findChild<QCheckBox*>(QStringLiteral("overwriteExistingFiles"))->setChecked(overwrite);

		QSignalSpy finished(controller, &FileCourierController::finished);
		buttons->button(QDialogButtonBox::Ok)->click();
		QCOMPARE(controller->isRunning(), true);
		QCOMPARE(controller->destinationDirectory(), sentDestination);
		QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("optionsGroupBox"))->isEnabled(), false);
		QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Cancel);
		QCOMPARE(iconImage(view->model()->index(0, 0).data(Qt::DecorationRole)), transferringIcon());

		QVERIFY(finished.wait(RunTimeout));
		QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Close);
		QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value(), 100);
		for (int row = 0; row < 2; ++row)
		{
			QCOMPARE(iconImage(view->model()->index(row, 0).data(Qt::DecorationRole)), finishedIcon());
		}
		saveShot(dialog, QStringLiteral("filecourier-dialog.png"));
		buttons->button(QDialogButtonBox::Close)->click();
		QCOMPARE(dialog.isVisible(), false);
	}

	// closing the window while files go cancels the distribution; an unreadable file shows its box
	void dialogCancelAndError()
	{
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);

		auto* controller = initialize({m_directory.filePath(QStringLiteral("missing")),
									   file(QStringLiteral("long"), 40 * FileCourierController::ChunkSize)});
		FileCourierDialog dialog(controller, nullptr);
		dialog.show();
		QSignalSpy finished(controller, &FileCourierController::finished);
		dialog.accept();

		QList<ModalDialogAnswerer::MessageBox> boxes;
		QVERIFY(QTest::qWaitFor([&]() { boxes += answerer.takeMessageBoxes(); return boxes.isEmpty() == false; }, RunTimeout));
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.constFirst().title, QStringLiteral("File transfer error"));
		QCOMPARE(boxes.constFirst().icon, QMessageBox::Critical);
		QVERIFY(controller->isRunning());
		dialog.reject();
		QCOMPARE(controller->isRunning(), false);
		QCOMPARE(finished.size(), 1);
		QCOMPARE(dialog.isVisible(), false);
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

private:
	FileCourierController* initialize(const QStringList& files)
	{
		if (m_plugin->controlFeature(m_plugin->distributeFilesFeature().uid(), Operation::Initialize,
									 {{FeatureMessage::argumentKey(FileCourierPlugin::Argument::Files), files}}, {}) == false)
		{
			return nullptr;
		}
		return m_plugin->distributionController();
	}

	static bool run(FileCourierController* controller)
	{
		QSignalSpy finished(controller, &FileCourierController::finished);
		controller->start();
		return controller->isRunning() && finished.wait(RunTimeout) && finished.size() == 1;
	}

	QString file(const QString& name, qint64 size)
	{
		const auto path = m_directory.filePath(name);
		QFile file(path);
		if (file.open(QFile::WriteOnly | QFile::Truncate))
		{
			file.write(QByteArray(size, 'f'));
		}
		return path;
	}

	static QImage scheduledIcon()
	{
		return iconImage(QIcon(QStringLiteral(":/filecourier/file-scheduled.png")));
	}

	static QImage transferringIcon()
	{
		return iconImage(QIcon(QStringLiteral(":/filecourier/file-transferring.png")));
	}

	static QImage finishedIcon()
	{
		return iconImage(QIcon(QStringLiteral(":/filecourier/file-finished.png")));
	}

	// PNGs for a look by a person, when the run is given a folder for them
	static void saveShot(QWidget& widget, const QString& name)
	{
		const auto directory = qEnvironmentVariable("TALVO_SHOTS_DIR");
		if (directory.isEmpty() == false)
		{
			widget.grab().save(QDir(directory).filePath(name));
		}
	}

	QTemporaryDir m_directory;
	std::unique_ptr<FileCourierPlugin> m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCourierController, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCourierController.moc"
